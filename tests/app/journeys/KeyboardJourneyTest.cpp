#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/journeys/JourneyFixture.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;

// Every key goes to the widget that has the focus, as the keyboard sends it.
class KeyboardJourney : public JourneyFixture {
protected:
    static QString focused() {
        QWidget* at = QApplication::focusWidget();
        return at ? at->objectName() : QString();
    }
    // With no control focused, the key goes to the active window, as Qt delivers it.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* at =
            QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_TRUE(at) << "no active window";
        QTest::keyClick(at, key, modifiers);
    }
    static void type(const QString& text) {
        QWidget* at = QApplication::focusWidget();
        ASSERT_TRUE(at) << "no focus";
        QTest::keyClicks(at, text);
    }
    // Tab until the control of that name has the focus; the names met on the way.
    std::vector<std::string> tabTo(const char* name) {
        std::vector<std::string> met;
        for (int i = 0; i < 40 && focused() != QLatin1String(name); ++i) {
            met.push_back(focused().toStdString());
            press(Qt::Key_Tab);
        }
        std::string path;
        for (const std::string& step : met) path += step + " ";
        EXPECT_EQ(focused().toStdString(), name) << "after " << path;
        return met;
    }
    // "Nouveau secret", the label (Return would save here), then the free text a new entry opens
    // on, where Return is a new line and Ctrl+Return saves.
    void addByKeyboard(const QString& subject, const QString& login, const QString& password) {
        tabTo("nouveauSecret");
        press(Qt::Key_Space);
        QPointer<QDialog> editor = waitFor<QDialog>("editeurDeFiche");
        ASSERT_TRUE(editor);
        ASSERT_TRUE(waitUntil([&] { return focused() == QStringLiteral("champ_subject"); }))
            << focused().toStdString();
        type(subject);
        tabTo("texteLibre");
        type(QStringLiteral("Login : ") + login);
        press(Qt::Key_Return);
        type(QStringLiteral("Mot de passe : ") + password);
        press(Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(waitUntil([&] { return !session().brouillon() && idOf(subject.toStdString()); }))
            << session().errorMessage().value_or("");
        ASSERT_TRUE(waitUntil([&] { return !editor || !editor->isVisible(); }));
        settle(50);
        // As the desktop does once a dialog is gone (offscreen has no window manager).
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), test::longWorkWaitMs));
    }
};

TEST_F(KeyboardJourney, CreateAddSearchCopyLockAndUnlockWithTheKeyboardOnly) {
    start();
    ASSERT_TRUE(waitForPage("firstRunView"));
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), test::longWorkWaitMs));
    const QString password = QStringLiteral("Mot de passe du tirelo");

    // Created without a recovery code.
    ASSERT_TRUE(waitUntil([&] { return focused() == QStringLiteral("motDePasse"); }))
        << focused().toStdString();
    type(password);
    tabTo("confirmation");
    type(password);
    tabTo("avecCodeDeSecours");
    press(Qt::Key_Space);
    tabTo("creer");
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }))
        << session().errorMessage().value_or("");
    ASSERT_TRUE(waitForPage("entriesWindow"));

    addByKeyboard(QStringLiteral("Banque"), QStringLiteral("camille"), QStringLiteral("Tb7-qLm2xR"));
    addByKeyboard(QStringLiteral("Courriel"), QStringLiteral("camille@exemple.fr"),
                  QStringLiteral("Kp4-wZn8"));

    // The toolbar comes before the list in the tab order.
    tabTo("analyse");
    const std::vector<std::string> toList = tabTo("listeDesCartes");
    for (const char* before : {"verrouiller", "nouveauSecret", "filtre"})
        EXPECT_NE(std::find(toList.begin(), toList.end(), before), toList.end()) << before;

    // Searched, the card unfolded, its password copied.
    tabTo("filtre");
    type(QStringLiteral("Ban"));
    ASSERT_TRUE(waitUntil([&] { return listedCards().size() == 1u && listedCards().count("Banque"); }));
    tabTo("listeDesCartes");
    press(Qt::Key_Return);
    // Its rows, drawn on the next turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return visible<QAbstractButton>(page(), "copier_password") != nullptr; }));
    tabTo("copier_password");
    press(Qt::Key_Space);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Tb7-qLm2xR"));

    // Locked from the toolbar, opened again with the password and Return.
    tabTo("verrouiller");
    press(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::locked; }));
    ASSERT_TRUE(waitForPage("unlockView"));
    ASSERT_TRUE(waitUntil([&] { return focused() == QStringLiteral("motDePasse"); }))
        << focused().toStdString();
    type(password);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }))
        << session().errorMessage().value_or("");
    ASSERT_TRUE(waitForPage("entriesWindow"));
    EXPECT_EQ(passwordOf("Courriel"), "Kp4-wZn8");
}

}  // namespace
}  // namespace tirelo::test
