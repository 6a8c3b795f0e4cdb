/*
 * Starts the real program object on test doubles and drives its window through widget object
 * names. The options are built from the fixture's fields, so a test sets the store or key
 * derivation before start(). After that, type() and click() look up the current page afresh and
 * act on it, while session() shows the resulting state. session(), window() and page() need a
 * started program.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "Tirelo/session/VaultSession.h"
#include "Tirelo/shell/MainWindow.h"
#include "Tirelo/shell/RootView.h"
#include "Tirelo/shell/TireloApp.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/session/FakeKeyCache.h"
#include "tests/support/session/SessionWaits.h"

namespace tirelo::test {

// Null for a null root as well as for no match, so a lookup on page() can be asserted once.
template <class T>
T* find(QWidget* root, const char* name) {
    return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// The composition root over a store in memory (or a file), a fake key cache, preferences in a
// temporary folder and the cheapest key derivation.
class ShellFixture : public ::testing::Test {
protected:
    ShellFixture() {
        // Process id plus test name keeps test processes running side by side out of each other's
        // files.
        folder = std::filesystem::temp_directory_path() /
                 ("tirelo-shell-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~ShellFixture() override {
        // The program goes first: its callbacks point into this fixture and its files lie in the
        // folder.
        app.reset();
        settle(10);
        std::error_code ignored;
        // The error_code overload reports failure without throwing, which would end the process
        // from a destructor.
        std::filesystem::remove_all(folder, ignored);
    }

    AppOptions options(bool inMemory = true) {
        AppOptions o;
        o.inMemory = inMemory;
        o.testRun = true;
        auto cache = keyCache;
        // Each start() gets the same cache, so what one run leaves there the next one finds.
        o.keyCacheFactory = [cache] { return cache; };
        o.preferences = SettingsPreferences::atFile((folder / "preferences.ini").string());
        o.store = store;
        o.storeFile = folder / "tirelo.sqlite";
        o.rescueFolder = folder / "Tirelo";
        o.kdfParams = kdf;
        // Read at each call, so a change to the field counts even after start().
        o.systemTrayAvailable = [this] { return trayAvailable; };
        o.quit = [this] { ++quits; };
        return o;
    }

    TireloApp& start(bool inMemory = true) {
        // The old program is destroyed before its successor opens the same folder.
        app.reset();
        QString failure;
        app = TireloApp::create(options(inMemory), &failure);
        EXPECT_TRUE(app) << failure.toStdString();
        return *app;
    }

    VaultSession& session() { return app->session(); }
    MainWindow* window() {
        auto windows = app->mainWindows();
        return windows.isEmpty() ? nullptr : windows.first();
    }
    QWidget* page() { return window() ? window()->rootView()->page() : nullptr; }

    // Types into the named field of the current page as a user would.
    void type(const char* field, const QString& text) {
        auto* edit = find<QLineEdit>(page(), field);
        ASSERT_TRUE(edit) << field;
        edit->setFocus();
        // insert() adds at the cursor, so the old text must go first.
        edit->clear();
        edit->insert(text);
    }
    void click(const char* button) {
        auto* b = find<QPushButton>(page(), button);
        ASSERT_TRUE(b) << button;
        b->click();
    }

    // Creates the vault through the first-run page of the open window.
    void createThroughFirstRun(bool withCode, const QString& password = QStringLiteral("correct horse")) {
        type("motDePasse", password);
        type("confirmation", password);
        auto* box = page()->findChild<QWidget*>(QStringLiteral("avecCodeDeSecours"));
        ASSERT_TRUE(box);
        box->setProperty("checked", withCode);
        click("creer");
        // The click returns before the vault is ready.
        ASSERT_TRUE(waitUntil([&] { return session().stage() == VaultSession::Stage::unlocked; }));
    }

    std::filesystem::path folder;
    KdfParams kdf = KdfParams::cheapest();  // for the envelopes the session makes
    std::shared_ptr<FakeKeyCache> keyCache = std::make_shared<FakeKeyCache>();
    std::unique_ptr<TireloApp> app;
    std::shared_ptr<VaultStore> store;  // the program's store when set
    bool trayAvailable = false;
    // start() does not reset it; tests that loop do.
    int quits = 0;  // the program's quit, counted rather than run
};

}  // namespace tirelo::test
