#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tirelo/session/Clock.h"
#include "Tirelo/session/EntriesListModel.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/shell/MainWindow.h"
#include "Tirelo/shell/RootView.h"
#include "Tirelo/shell/TireloApp.h"
#include "Tirelo/views/CarteDeFiche.h"
#include "Tirelo/views/FileChooser.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo::test {

// The system's clock, moved on by the test instead of waiting out a delay.
class MovableClock final : public Clock {
public:
    Date now() const override { return Date::now().addingSeconds(offset_.load()); }
    void advance(double seconds) { offset_.store(offset_.load() + seconds); }

private:
    std::atomic<double> offset_{0};
};

// The open and save panels: answers at once with the path the test set; with none set, the
// desktop's panel opens and the journey drives it as its user would.
class AnsweringFileChooser final : public FileChooser {
public:
    QString answer;
    void chooseFileToSave(QWidget* parent, const Panel& panel, Answer chosen) override {
        if (answer.isEmpty()) return panels_.chooseFileToSave(parent, panel, std::move(chosen));
        chosen(answer);
    }
    void chooseFileToOpen(QWidget* parent, const Panel& panel, Answer chosen) override {
        if (answer.isEmpty()) return panels_.chooseFileToOpen(parent, panel, std::move(chosen));
        chosen(answer);
    }
    void chooseFilesToOpen(QWidget* parent, const Panel& panel, Answers chosen) override {
        if (answer.isEmpty()) return panels_.chooseFilesToOpen(parent, panel, std::move(chosen));
        chosen({answer});
    }

private:
    DialogFileChooser panels_;
};

// The program as its user meets it: the shipped composition root (the real key cache on the
// test's private bus, the real pasteboard), its files in a folder of the test's own, kept across
// a quit so the next start finds them.
class JourneyFixture : public ::testing::Test {
protected:
    JourneyFixture() {
        folder = std::filesystem::temp_directory_path() /
                 ("tirelo-journey-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "data" / "Tirelo");
        std::filesystem::create_directories(folder / "config");
    }
    ~JourneyFixture() override {
        app.reset();
        settle(10);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path storeFile() const { return folder / "data" / "Tirelo" / "tirelo.sqlite"; }
    std::filesystem::path rescueFolder() const { return folder / "data" / "Tirelo" / "Secours"; }

    // How long a copied secret stays; a journey may shorten it before it starts the program.
    std::chrono::nanoseconds clipboardClearDelay = SecretClipboard::defaultClearDelay;

    AppOptions options() {
        AppOptions o;
        o.testRun = true;  // the update controller stays asleep
        o.preferences = SettingsPreferences::atFile((folder / "config" / "preferences.ini").string());
        o.storeFile = storeFile();
        o.rescueFolder = rescueFolder();
        o.kdfParams = KdfParams::cheapest();
        o.clock = clock;
        o.idleLockCheckSeconds = 0.05;
        o.clipboardClearDelay = clipboardClearDelay;
        o.fileChooser = chooser;
        return o;
    }

    // Starts the program: the root, then its window, as main does.
    void start() {
        app.reset();
        settle(10);
        QString failure;
        app = TireloApp::create(options(), &failure);
        ASSERT_TRUE(app) << failure.toStdString();
        app->showMainWindow();
        ASSERT_TRUE(waitUntil([&] { return page() != nullptr; }));
    }

    // Quits through the program's own command, then lets the root go as main does.
    void quit() {
        ASSERT_TRUE(app);
        app->quitAction()->trigger();
        QApplication::exec();
        app.reset();
        settle(10);
    }

    VaultSession& session() { return app->session(); }
    MainWindow* window() {
        const auto windows = app->mainWindows();
        return windows.isEmpty() ? nullptr : windows.first();
    }
    QWidget* page() { return window() ? window()->rootView()->page() : nullptr; }
    QString pageName() { return page() ? page()->objectName() : QString(); }
    bool waitForPage(const char* name) {
        return waitUntil([&] { return pageName() == QLatin1String(name); });
    }

    // The one visible widget of that name under `root`.
    template <class T>
    T* visible(QWidget* root, const char* name) {
        if (!root) return nullptr;
        for (T* widget : root->findChildren<T*>(QString::fromLatin1(name)))
            if (widget->isVisible()) return widget;
        return nullptr;
    }

    // Keys typed into the named field, as a user types them.
    void typeInto(QWidget* root, const char* field, const QString& text) {
        auto* edit = visible<QLineEdit>(root, field);
        ASSERT_TRUE(edit) << field;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Letters beyond ASCII go as the text of a key event, as an input method sends them.
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(edit, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        ASSERT_EQ(edit->text(), text) << field;
    }
    void clickOn(QWidget* root, const char* name) {
        auto* button = visible<QAbstractButton>(root, name);
        ASSERT_TRUE(button) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The settings window through the family bar's button, on the tab of that title.
    QWidget* openSettingsOn(const QString& tab) {
        auto* button = visible<QAbstractButton>(page(), "reglages");
        if (!button) return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        QWidget* settings = app->settingsWindow();
        if (!settings || !waitUntil([&] { return settings->isVisible(); })) return nullptr;
        auto* tabs = settings->findChild<QTabWidget*>(QStringLiteral("onglets"));
        if (!tabs) return nullptr;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == tab) {
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
                return tabs->currentIndex() == i ? tabs->currentWidget() : nullptr;
            }
        return nullptr;
    }

    // First run: the password twice, with or without a recovery code; the code shown, if any.
    std::optional<QString> createVault(const QString& password, bool withCode) {
        EXPECT_TRUE(waitForPage("firstRunView")) << pageName().toStdString();
        typeInto(page(), "motDePasse", password);
        typeInto(page(), "confirmation", password);
        auto* box = visible<QAbstractButton>(page(), "avecCodeDeSecours");
        EXPECT_TRUE(box);
        if (box && box->isChecked() != withCode) box->click();
        EXPECT_EQ(box && box->isChecked(), withCode);
        clickOn(page(), "creer");
        EXPECT_TRUE(waitUntil([&] { return session().stage() == VaultSession::Stage::unlocked; }));
        if (!withCode) return std::nullopt;
        QLabel* code = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (code = visible<QLabel>(window(), "code")) != nullptr; }));
        if (!code) return std::nullopt;
        QString shown = code->text();
        shown.detach();  // a copy of its own: the card overwrites the code it showed when it goes
        clickOn(window(), "jAiImprime");
        EXPECT_TRUE(waitUntil([&] { return !visible<QLabel>(window(), "code"); }));
        return shown;
    }

    void unlockWith(const QString& password) {
        ASSERT_TRUE(waitForPage("unlockView")) << pageName().toStdString();
        typeInto(page(), "motDePasse", password);
        clickOn(page(), "deverrouiller");
    }

    // Saves a secret through the editor: "Nouveau secret", or the card's pencil when the label
    // is already listed; in fields mode, then filed into `family` (made from the sidebar first).
    void saveThroughEditor(const std::string& subject, const std::string& login, const std::string& password,
                           std::optional<std::string> family = {}) {
        if (family && !familyID(*family)) {
            // The sidebar opens one naming alert at a time: the last one may still be going.
            QInputDialog* named = nullptr;
            for (QDeadlineTimer deadline(longWorkWaitMs); !named && !deadline.hasExpired();) {
                clickOn(page(), "nouvelleFamille");
                named = waitFor<QInputDialog>("alerteDeCreation", 500);
            }
            ASSERT_TRUE(named);
            auto* nameBox = named->findChild<QLineEdit*>();
            ASSERT_TRUE(nameBox);
            QTest::keyClicks(nameBox, QString::fromStdString(*family));
            accept(named);
            ASSERT_TRUE(waitUntil([&] { return familyID(*family).has_value(); }));
            showAllFamilies();
        }
        QDialog* editor = nullptr;
        if (idOf(subject)) {
            QWidget* card = cardOf(subject);
            ASSERT_TRUE(card) << subject;
            auto* pencil = card->findChild<QAbstractButton*>(QStringLiteral("modifier"));
            ASSERT_TRUE(pencil);
            pencil->click();  // shown on hover, which offscreen windows never get
            editor = waitFor<QDialog>("editeurDeFiche");
        } else {
            editor = newEntryEditor();
        }
        ASSERT_TRUE(editor) << subject;
        switchTo(editor, false);
        typeField(editor, "subject", QString::fromStdString(subject));
        typeField(editor, "login", QString::fromStdString(login));
        typeField(editor, "password", QString::fromStdString(password));
        if (family) chooseFamily(editor, *family);
        save(editor);
        showAllFamilies();
    }

    std::optional<Uuid> familyID(const std::string& name) {
        for (const Family& f : session().families())
            if (f.name == name) return f.id;
        return std::nullopt;
    }

    // The shown card of that label.
    QWidget* cardOf(const std::string& subject) {
        const auto id = idOf(subject);
        if (!id) return nullptr;
        QWidget* found = nullptr;
        waitUntil([&] {
            for (CarteDeFiche* card : page()->findChildren<CarteDeFiche*>(QStringLiteral("carteDeFiche")))
                if (card->isVisible() && card->ficheID() == *id) return (found = card) != nullptr;
            return false;
        });
        return found;
    }

    template <class T>
    T* anyVisible(const char* name) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String(name) && top->isVisible())
                if (auto* found = qobject_cast<T*>(top)) return found;
            if (T* found = visible<T>(top, name)) return found;
        }
        return nullptr;
    }
    template <class T>
    T* waitFor(const char* name, int ms = longWorkWaitMs) {
        T* found = nullptr;
        waitUntil([&] { return (found = anyVisible<T>(name)) != nullptr; }, ms);
        return found;
    }
    // A dialog's button of that role, clicked.
    void accept(QWidget* dialog, QDialogButtonBox::ButtonRole role = QDialogButtonBox::AcceptRole) {
        auto* box = dialog->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(box);
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == role) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        FAIL() << "no button";
    }
    // A line of the editor, as typed.
    void typeField(QDialog* editor, const char* field, const QString& text) {
        typeInto(editor, (std::string("champ_") + field).c_str(), text);
    }
    // The editor's family menu, as opened, then the item of that family.
    void chooseFamily(QDialog* editor, const std::string& name) {
        auto* button = visible<QToolButton>(editor, "famille");
        ASSERT_TRUE(button && button->menu());
        Q_EMIT button->menu()->aboutToShow();
        std::optional<Uuid> id;
        for (const Family& f : session().families())
            if (f.name == name) id = f.id;
        ASSERT_TRUE(id) << name;
        auto* item = button->menu()->findChild<QAction*>(QStringLiteral("famille_") +
                                                         QString::fromStdString(id->uuidString()));
        ASSERT_TRUE(item) << name;
        item->trigger();
    }
    QDialog* newEntryEditor() {
        auto* nouveau = visible<QAbstractButton>(page(), "nouveauSecret");
        if (!nouveau) return nullptr;
        QTest::mouseClick(nouveau, Qt::LeftButton);
        return waitFor<QDialog>("editeurDeFiche");
    }
    // The editor's mode button, when the other mode is shown.
    void switchTo(QDialog* editor, bool freeText) {
        if ((visible<QPlainTextEdit>(editor, "texteLibre") != nullptr) != freeText) clickOn(editor, "mode");
        ASSERT_TRUE(waitUntil(
            [&] { return (visible<QPlainTextEdit>(editor, "texteLibre") != nullptr) == freeText; }));
    }
    void save(QDialog* editor) {
        clickOn(editor, "enregistrer");
        ASSERT_TRUE(waitUntil([&] { return !editor->isVisible() && !session().brouillon(); }))
            << session().errorMessage().value_or("");
    }
    // The sidebar's first row: every entry, whatever its family.
    void showAllFamilies() {
        auto* families = visible<QListView>(page(), "listeDesFamilles");
        ASSERT_TRUE(families);
        QTest::mouseClick(families->viewport(), Qt::LeftButton, {},
                          families->visualRect(families->model()->index(0, 0)).center());
        ASSERT_TRUE(waitUntil([&] { return session().choixDeFamille() == ChoixDeFamille::toutes(); }));
    }

    std::optional<Uuid> idOf(const std::string& subject) {
        for (const Entry& e : session().fiches())
            if (e.value(EntryField::subject) == subject) return e.id();
        return std::nullopt;
    }

    // What the secrets column lists: title -> family name.
    std::map<std::string, std::string> listedCards() {
        std::map<std::string, std::string> cards;
        QListView* list = nullptr;
        waitUntil([&] { return (list = visible<QListView>(page(), "listeDesCartes")) != nullptr; });
        if (!list || !list->model()) {
            ADD_FAILURE() << "no list; " << session().fiches().size() << " entries";
            return cards;
        }
        const QAbstractItemModel& model = *list->model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row, 0);
            cards[index.data(EntriesListModel::TitleRole).toString().toStdString()] =
                index.data(EntriesListModel::FamilyNameRole).toString().toStdString();
        }
        return cards;
    }

    std::string passwordOf(const std::string& subject) {
        const auto id = idOf(subject);
        if (!id) return {};
        const auto entry = session().fiche(*id);
        return entry ? entry->value(EntryField::password) : std::string();
    }

    std::vector<std::filesystem::path> safetyCopies() const {
        std::vector<std::filesystem::path> copies;
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(rescueFolder(), ignored))
            copies.push_back(item.path());
        return copies;
    }

    std::filesystem::path folder;
    std::shared_ptr<MovableClock> clock = std::make_shared<MovableClock>();
    std::shared_ptr<AnsweringFileChooser> chooser = std::make_shared<AnsweringFileChooser>();
    std::unique_ptr<TireloApp> app;
};

}  // namespace tirelo::test
