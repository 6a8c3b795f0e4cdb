// What a secret field or the editor's free text holds never reaches the desktop's primary
// selection, whatever selects it. Needs a platform with a primary selection: the ctest entry
// app_views_primary_selection runs these under Xvfb; offscreen they are skipped.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <functional>
#include <memory>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/views/EditeurDeFiche.h"
#include "Tirelo/views/TypedSecret.h"
#include "tests/app/views/EntriesFixture.h"

namespace tirelo::test {
namespace {

const QString secret = QStringLiteral("Qz7kW-selection-secrete");

QClipboard& bureau() { return *QGuiApplication::clipboard(); }

// The ways a user selects text: keyboard, double and triple click, a drag.
struct Gesture {
    const char* name;
    std::function<void(QWidget*)> select;
};

QPoint middleOfFirstLine(QWidget*) { return QPoint(20, 10); }

const std::vector<Gesture>& gestures() {
    static const std::vector<Gesture> all = {
        {"Ctrl+A", [](QWidget* w) { QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier); }},
        {"Maj+Début",
         [](QWidget* w) {
             QTest::keyClick(w, Qt::Key_End, Qt::ControlModifier);
             QTest::keyClick(w, Qt::Key_Home, Qt::ShiftModifier);
         }},
        {"double clic", [](QWidget* w) { QTest::mouseDClick(w, Qt::LeftButton, {}, middleOfFirstLine(w)); }},
        {"triple clic",
         [](QWidget* w) {
             QTest::mouseDClick(w, Qt::LeftButton, {}, middleOfFirstLine(w));
             QTest::mouseClick(w, Qt::LeftButton, {}, middleOfFirstLine(w));
         }},
        {"glisser",
         [](QWidget* w) {
             QTest::mousePress(w, Qt::LeftButton, {}, QPoint(4, 12));
             QTest::mouseMove(w, QPoint(w->width() - 4, 12));
             QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() - 4, 12));
         }},
    };
    return all;
}

// Nothing selected (a press inside a selection would start a drag), then the gesture: keys go to
// the field, the mouse to a text edit's viewport.
void selectWith(const Gesture& gesture, QWidget* field) {
    field->setFocus();
    QWidget* target = field;
    if (auto* edit = qobject_cast<QPlainTextEdit*>(field)) {
        edit->moveCursor(QTextCursor::End);
        if (gesture.name[0] != 'C' && gesture.name[0] != 'M') target = edit->viewport();
    } else if (auto* line = qobject_cast<QLineEdit*>(field)) {
        line->deselect();
    }
    gesture.select(target);
    QApplication::processEvents();
}

// What the primary selection holds now.
QString selection() { return bureau().text(QClipboard::Selection); }
const QString untouched = QStringLiteral("rien");

class PrimarySelectionTest : public EntriesFixture {
protected:
    void SetUp() override {
        if (!bureau().supportsSelection()) GTEST_SKIP() << "no primary selection here (run under Xvfb)";
    }

    static bool selectionHoldsTheSecret() { return selection().contains(secret); }

    // No gesture on `field`, which holds the secret, puts any of its text in the selection: it
    // keeps what it had, or is emptied.
    static void expectNoGestureLeaks(QWidget* field, const char* what) {
        for (const Gesture& gesture : gestures()) {
            bureau().setText(untouched, QClipboard::Selection);
            selectWith(gesture, field);
            const QString held = selection();
            EXPECT_TRUE(held.isEmpty() || held == untouched) << what << ", " << gesture.name;
        }
    }
};

// The control: a plain text edit does put its selection there, so the checks below can fail.
TEST_F(PrimarySelectionTest, APlainTextEditWouldLeakWhatIsSelected) {
    auto* edit = keep(new QPlainTextEdit);
    edit->setPlainText(QStringLiteral("Mot de passe : ") + secret);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(edit));
    for (const Gesture& gesture : gestures()) {
        bureau().setText(untouched, QClipboard::Selection);
        selectWith(gesture, edit);
        const QString held = selection();
        EXPECT_FALSE(held.isEmpty() || held == untouched) << gesture.name;
    }
}

TEST_F(PrimarySelectionTest, TheFreeTextNeitherWhileTypedNorAfterTheSaveAndTheLock) {
    drafts::nouvelleFiche(session());
    EditeurDeFiche::Services services;
    auto* e = keep(new EditeurDeFiche(session(), services));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
    auto* texte = child<QPlainTextEdit>(e, "texteLibre");
    ASSERT_TRUE(session().brouillon()->modeTexteActif());
    texte->setFocus();
    QTest::keyClicks(texte, QStringLiteral("Mot de passe : ") + secret);
    expectNoGestureLeaks(texte, "texte libre");

    // Copying on purpose still copies.
    QTest::keyClick(texte, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(texte, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(bureau().text(QClipboard::Clipboard).contains(secret));
    bureau().clear(QClipboard::Clipboard);

    QTest::keyClick(texte, Qt::Key_A, Qt::ControlModifier);
    child<QPushButton>(e, "enregistrer")->click();
    ASSERT_EQ(session().brouillon(), nullptr);
    ASSERT_EQ(session().fiches().size(), 1u);
    EXPECT_FALSE(selectionHoldsTheSecret());
    access::lock(session(), true);
    settle();
    EXPECT_FALSE(selectionHoldsTheSecret());
}

TEST_F(PrimarySelectionTest, NoSecretFieldMaskedOrShown) {
    drafts::nouvelleFiche(session());
    session().brouillon()->setModeTexteActif(false);
    EditeurDeFiche::Services services;
    auto* e = keep(new EditeurDeFiche(session(), services));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
    auto* motDePasse = child<QLineEdit>(e, "champ_password");
    motDePasse->setFocus();
    QTest::keyClicks(motDePasse, secret);
    expectNoGestureLeaks(motDePasse, "mot de passe masqué");
    child<QToolButton>(e, "oeil")->click();
    ASSERT_EQ(motDePasse->echoMode(), QLineEdit::Normal);
    expectNoGestureLeaks(motDePasse, "mot de passe révélé");

    // The fields of the access screens and panes, the shown recovery code among them.
    for (const bool shown : {false, true}) {
        QWidget page;
        QLineEdit* field = views::secureField(QStringLiteral("code"), QString(), &page, shown);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        field->setText(secret);
        expectNoGestureLeaks(field, shown ? "champ en clair" : "champ masqué");
    }
}

}  // namespace
}  // namespace tirelo::test
