/*
 * Walks the Tab key round two windows, then takes pictures of each control reached, with and
 * without the focus, to prove that the mark can be seen. The test first builds the chain of
 * focused widgets from a named starting control, checks the expected names against their places in
 * it, then goes through the chain again for the pictures. The comparison counts pixels that differ
 * strongly, so a faint change of shade is not enough.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/views/EntriesWindow.h"
#include "Tirelo/views/settings/SettingsView.h"
#include "tests/app/views/EntriesFixture.h"

namespace tirelo::test {
namespace {

// How many pixels two pictures differ by, each by a clearly visible amount.
int clearlyDifferentPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            // The largest channel gap decides: (200, 200, 200) against (200, 150, 200) gives 50
            // and counts, while a gap of 47 does not.
            const int delta = std::max({std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                        std::abs(p.blue() - q.blue())});
            if (delta >= 48) ++count;
        }
    return count;
}

class FocusTest : public EntriesFixture {};

// Tab walks each window as it is laid out (in the main window, the toolbar first), and wherever
// the focus stands, it shows: the control and what closely surrounds it (a frame may carry the
// mark) look clearly different with the focus on it and on a control far from it.
TEST_F(FocusTest, TabFollowsTheScreenAndTheFocusShowsOnEveryControl) {
    family("Banques");
    for (const char* subject : {"Banque", "Courriel", "Impôts"}) add({{EntryField::subject, subject}});
    QApplication::setCursorFlashTime(0);  // a caret that stays: it alone does not count as shown
    struct Case {
        const char* what;
        std::function<QWidget*()> make;
        const char* first;
        std::vector<const char*> order;
    };
    const Case cases[] = {
        {"main window",
         [&]() -> QWidget* { return new EntriesWindow(session(), presse, {}); },
         "analyse",
         {"analyse", "verrouiller", "nouveauSecret", "listeDesFamilles", "reglages", "filtre", "tri",
          "listeDesCartes"}},
        {"settings",
         [&]() -> QWidget* {
             return new SettingsView(session(), new QWidget, std::make_shared<FakeAttachmentChooser>(), {});
         },
         "onglets",
         {}},
    };
    for (const Case& c : cases) {
        QWidget* w = keep(c.make());
        w->resize(w->sizeHint().expandedTo(QSize(1000, 600)));
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w, test::longWorkWaitMs)) << c.what;
        QWidget* first = w->findChild<QWidget*>(QString::fromLatin1(c.first));
        // The tab bar takes the focus for its tab widget, so the return to the start is recognised
        // only if first is the bar.
        if (auto* tabs = w->findChild<QTabWidget*>(QString::fromLatin1(c.first))) first = tabs->tabBar();
        ASSERT_TRUE(first) << c.what;
        first->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> chain;
        // The walk ends when the focus comes back to first or is lost; the limit of 40 stops a
        // cycle that never returns there.
        for (QWidget* at = first; at && chain.size() < 40;) {
            chain.push_back(at);
            QTest::keyClick(at, Qt::Key_Tab);
            at = QApplication::focusWidget();
            if (at == first) break;
        }
        ASSERT_GE(chain.size(), 3u) << c.what;

        std::vector<int> places;
        for (const char* name : c.order) {
            const auto found = std::find_if(chain.begin(), chain.end(), [&](QWidget* x) {
                return x->objectName() == QLatin1String(name);
            });
            EXPECT_NE(found, chain.end()) << c.what << ": " << name << " is not in the tab chain";
            // A missing name gets the place chain.size(), after every real one. Only relative
            // order is checked, so other controls may stand in between.
            places.push_back(int(found - chain.begin()));
        }
        EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << c.what;

        for (std::size_t i = 0; i < chain.size(); ++i) {
            QWidget* widget = chain[i];
            // The area is in window coordinates, 16 pixels wider on each side and cut at the
            // window's edge: a 100x30 control at (5, 10) gives 121x56 from (0, 0).
            const QRect around = QRect(widget->mapTo(w, QPoint(0, 0)), widget->size())
                                     .adjusted(-16, -16, 16, 16)
                                     .intersected(w->rect());
            widget->setFocus(Qt::TabFocusReason);
            const QImage focused = w->grab(around).toImage();
            (i < chain.size() / 2 ? chain.back() : first)->setFocus(Qt::TabFocusReason);
            // The focus has moved to the far end of the chain: with 8 controls, index 3 sends it
            // to the last one and index 4 to the first.
            const QImage unfocused = w->grab(around).toImage();
            EXPECT_GE(clearlyDifferentPixels(focused, unfocused), 40)
                << c.what << ": " << widget->objectName().toStdString() << " "
                << widget->metaObject()->className();
        }
    }
}

}  // namespace
}  // namespace tirelo::test
