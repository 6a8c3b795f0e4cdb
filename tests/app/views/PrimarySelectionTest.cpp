// What a secret field or the editor's free text holds never reaches the desktop's primary
// selection, whatever selects it, and what is copied out of them by hand reaches the clipboard
// only marked and for the clipboard's delay. The primary selection needs a platform that has one:
// the ctest entry app_views_primary_selection runs these under Xvfb; offscreen those are skipped.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <memory>

#include "Tirelo/session/BrouillonDeFiche.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "Tirelo/views/EditeurDeFiche.h"
#include "Tirelo/views/PasswordGeneratorView.h"
#include "Tirelo/views/TypedSecret.h"
#include "Tirelo/views/access/CodeDeSecours.h"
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(edit, test::longWorkWaitMs));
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
    services.presse = &presse;
    auto* e = keep(new EditeurDeFiche(session(), services));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e, test::longWorkWaitMs));
    auto* texte = child<QPlainTextEdit>(e, "texteLibre");
    ASSERT_TRUE(session().brouillon()->modeTexteActif());
    texte->setFocus();
    QTest::keyClicks(texte, QStringLiteral("Mot de passe : ") + secret);
    expectNoGestureLeaks(texte, "texte libre");

    // Copying on purpose still copies, marked as a secret.
    QTest::keyClick(texte, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(texte, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(bureau().text(QClipboard::Clipboard).contains(secret));
    EXPECT_TRUE(bureau().mimeData(QClipboard::Clipboard)->hasFormat(SystemPasteboard::concealedType));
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e, test::longWorkWaitMs));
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, test::longWorkWaitMs));
        field->setText(secret);
        expectNoGestureLeaks(field, shown ? "champ en clair" : "champ masqué");
    }
}

// --- Copies by hand ------------------------------------------------------------------------------

using namespace std::chrono_literals;

// The ways a user copies or cuts a selection by hand: the keys, the field's menu.
struct HandCopy {
    const char* name;
    bool cut;
    bool menu;
    std::function<void(QWidget*)> run;
};

// Opens the field's menu as the menu key does and runs its action named `action`, if it has one.
void fromTheMenu(QWidget* field, const char* action) {
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field, &event);
    for (QMenu* menu : field->findChildren<QMenu*>()) {
        if (QAction* item = menu->findChild<QAction*>(QString::fromLatin1(action))) item->trigger();
        menu->close();
    }
    QApplication::processEvents();
}

const std::vector<HandCopy>& handCopies() {
    static const std::vector<HandCopy> all = {
        {"Ctrl+C", false, false, [](QWidget* w) { QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier); }},
        {"Ctrl+Inser", false, false,
         [](QWidget* w) { QTest::keyClick(w, Qt::Key_Insert, Qt::ControlModifier); }},
        {"Ctrl+X", true, false, [](QWidget* w) { QTest::keyClick(w, Qt::Key_X, Qt::ControlModifier); }},
        {"Maj+Suppr", true, false, [](QWidget* w) { QTest::keyClick(w, Qt::Key_Delete, Qt::ShiftModifier); }},
        {"menu Copier", false, true, [](QWidget* w) { fromTheMenu(w, "edit-copy"); }},
        {"menu Couper", true, true, [](QWidget* w) { fromTheMenu(w, "edit-cut"); }},
    };
    return all;
}

class HandCopyTest : public EntriesFixture {
protected:
    HandCopyTest() { presse.setClearDelay(150ms); }

    // Each way of copying out of `field` (which `fill` fills with the secret and selects whole):
    // the clipboard holds the secret marked for clipboard managers, or, where `copies` is false
    // or the field has no menu to copy from, keeps what it had; a cut takes the text out of the
    // field; then the delay clears it.
    void expectEveryHandCopyMarked(QWidget* field, const std::function<void()>& fill,
                                   const std::function<QString()> held, bool copies, const char* what) {
        for (const HandCopy& copy : handCopies()) {
            SCOPED_TRACE(std::string(what) + ", " + copy.name);
            bureau().setText(untouched, QClipboard::Clipboard);
            fill();
            field->setFocus();
            copy.run(field);
            const QMimeData* data = bureau().mimeData(QClipboard::Clipboard);
            ASSERT_NE(data, nullptr);
            if (!copies || (copy.menu && field->contextMenuPolicy() == Qt::NoContextMenu)) {
                EXPECT_EQ(data->text(), untouched);
                EXPECT_EQ(presse.pendingCount(), 0u);
                continue;
            }
            EXPECT_TRUE(data->text().contains(secret));
            EXPECT_EQ(data->data(SystemPasteboard::passwordManagerHintType), "secret");
            EXPECT_TRUE(data->hasFormat(SystemPasteboard::concealedType));
            EXPECT_EQ(presse.pendingCount(), 1u);
            EXPECT_EQ(held().contains(secret), !copy.cut);
            EXPECT_TRUE(eventually([] { return bureau().text(QClipboard::Clipboard).isEmpty(); }));
            EXPECT_EQ(presse.pendingCount(), 0u);
        }
    }
};

TEST_F(HandCopyTest, TheFreeTextAndTheShownPasswordGoThroughTheSecretClipboard) {
    drafts::nouvelleFiche(session());
    EditeurDeFiche::Services services;
    services.presse = &presse;
    auto* e = keep(new EditeurDeFiche(session(), services));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e, test::longWorkWaitMs));
    auto* texte = child<QPlainTextEdit>(e, "texteLibre");
    ASSERT_TRUE(session().brouillon()->modeTexteActif());
    expectEveryHandCopyMarked(
        texte,
        [&] {
            texte->setPlainText(QStringLiteral("Login : marie\nMot de passe : ") + secret);
            texte->selectAll();
        },
        [&] { return texte->toPlainText(); }, true, "texte libre");
    // What was copied is the text as shown, line break included.
    texte->setPlainText(QStringLiteral("Login : marie\nMot de passe : ") + secret);
    texte->selectAll();
    QTest::keyClick(texte, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(bureau().text(QClipboard::Clipboard),
              QStringLiteral("Login : marie\nMot de passe : ") + secret);
    presse.clearPendingNow();

    child<QToolButton>(e, "mode")->click();
    ASSERT_FALSE(session().brouillon()->modeTexteActif());
    auto* motDePasse = child<QLineEdit>(e, "champ_password");
    const auto fill = [&] {
        motDePasse->setText(secret);
        motDePasse->selectAll();
    };
    // Masked, nothing is copied; shown, every copy is marked.
    expectEveryHandCopyMarked(
        motDePasse, fill, [&] { return motDePasse->text(); }, false, "masqué");
    child<QToolButton>(e, "oeil")->click();
    ASSERT_EQ(motDePasse->echoMode(), QLineEdit::Normal);
    expectEveryHandCopyMarked(
        motDePasse, fill, [&] { return motDePasse->text(); }, true, "révélé");
}

TEST_F(HandCopyTest, TheRecoveryCodeTypedAndTheGeneratedValueToo) {
    ASSERT_TRUE(now::creerLeCodeDeSecours(session(), password, false));
    auto* ouverture = keep(new OuvertureParCodeDeSecours(session(), presse, [] {}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ouverture, test::longWorkWaitMs));
    auto* code = child<QLineEdit>(ouverture, "code");
    ASSERT_TRUE(code->isVisible());
    expectEveryHandCopyMarked(
        code,
        [&] {
            code->setText(secret);
            code->selectAll();
        },
        [&] { return code->text(); }, true, "code de secours");

    // The generated value is copied by its button only.
    auto* generateur =
        keep(new PasswordGeneratorView(session(), presse, PasswordGeneratorPurpose::copyToClipboard, [] {}));
    auto* valeur = child<QTextEdit>(generateur, "valeur");
    expectEveryHandCopyMarked(
        valeur, [&] { QTest::keyClick(valeur, Qt::Key_A, Qt::ControlModifier); },
        [&] { return valeur->toPlainText(); }, false, "valeur générée");
}

}  // namespace
}  // namespace tirelo::test
