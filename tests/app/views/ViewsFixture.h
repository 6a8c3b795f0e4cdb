#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>

#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/services/SystemPasteboard.h"
#include "Tirelo/views/ViewKit.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {

// An unlocked session with helpers to fill its vault; widgets made by a test are deleted at its
// end, before the session.
class ViewsFixture : public SessionFixture {
protected:
    ViewsFixture() { unlockedSession(); }
    ~ViewsFixture() override {
        widgets_.reset();
        QApplication::processEvents();
    }

    // A new entry with that label (and family), the lists reloaded.
    Entry add(const std::string& subject, std::optional<Uuid> family = std::nullopt) {
        Entry made =
            session().vault()->createEntry({{EntryField::subject, subject}}, family, Date(100 + ++made_));
        session().refresh();
        return made;
    }
    Family family(const std::string& name) {
        Family made = session().vault()->createFamily(name);
        session().refresh();
        return made;
    }

    // Owns `widget` until the end of the test, shown offscreen.
    template <class W>
    W* keep(W* widget) {
        widgets_.reset(widget);
        widget->resize(1000, 700);
        widget->show();
        return widget;
    }

    template <class W>
    static W* child(QObject* root, const char* name) {
        W* found = root->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Runs the event loop until `condition` holds, for as long as long work may take.
    template <class F>
    static bool eventually(F condition) {
        return QTest::qWaitFor(condition, test::longWorkWaitMs);
    }

    static std::string symbol(const QObject* widget) {
        return widget->property("symbol").toString().toStdString();
    }
    static std::string text(const QString& value) { return value.toStdString(); }

    // The program's clipboard, for the columns and windows a test builds.
    SecretClipboard presse{std::make_shared<SystemPasteboard>()};

private:
    std::unique_ptr<QWidget> widgets_;
    int made_ = 0;
};

}  // namespace tirelo::test
