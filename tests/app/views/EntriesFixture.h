#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/services/SecretClipboard.h"
#include "Tirelo/services/SystemPasteboard.h"
#include "Tirelo/session/VaultSessionAttachments.h"
#include "Tirelo/views/FichiersJoints.h"
#include "Tirelo/views/FileChooser.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {

// The file panels, answered at once by the test.
class FakeAttachmentChooser final : public FileChooser {
public:
    std::vector<std::filesystem::path> aOuvrir;  // given to the next open panel (none: cancelled)
    std::filesystem::path aEnregistrer;          // given to the next save panel (empty: cancelled)
    QString nomPropose;
    QString message;
    int ouvertures = 0;

    void chooseFilesToOpen(QWidget*, const Panel&, Answers chosen) override {
        ++ouvertures;
        QStringList paths;
        for (const std::filesystem::path& path : aOuvrir) paths << QString::fromStdString(path.string());
        chosen(paths);
    }
    void chooseFileToSave(QWidget*, const Panel& panel, Answer chosen) override {
        nomPropose = panel.proposedName;
        message = panel.title;
        chosen(QString::fromStdString(aEnregistrer.string()));
    }
    void chooseFileToOpen(QWidget*, const Panel&, Answer chosen) override { chosen(QString()); }
};

// An unlocked session with helpers to fill its vault and to reach widgets; widgets made by a
// test are deleted at its end, before the session.
class EntriesFixture : public SessionFixture {
protected:
    EntriesFixture() { unlockedSession(); }
    ~EntriesFixture() override {
        widgets_.reset();
        QApplication::processEvents();
    }

    Entry add(EntryFields fields, std::optional<Uuid> family = std::nullopt) {
        Entry made = session().vault()->createEntry(std::move(fields), family, Date(100 + ++made_));
        session().refresh();
        return made;
    }
    Family family(const std::string& name) {
        Family made = session().vault()->createFamily(name);
        session().refresh();
        return made;
    }
    std::filesystem::path file(const std::string& name, const std::string& content = "contenu") {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Attaches a file and waits for the worker that adds it.
    void attach(const std::filesystem::path& path, const Uuid& fiche, Date at) {
        bool fini = false;
        attachments::joindreUnFichier(session(), path, fiche, at, std::nullopt, [&](bool) { fini = true; });
        EXPECT_TRUE(eventually([&] { return fini; }));
    }

    // Owns `widget` until the end of the test, shown offscreen.
    template <class W>
    W* keep(W* widget) {
        widgets_.reset(widget);
        widget->show();
        return widget;
    }

    template <class W>
    static W* child(QObject* root, const QString& name) {
        W* found = root->findChild<W*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // Runs the event loop until `condition` holds, for as long as long work may take.
    template <class F>
    static bool eventually(F condition) {
        return QTest::qWaitFor(condition, test::longWorkWaitMs);
    }
    // Lets every queued redraw run.
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    static std::string symbol(const QObject* widget) {
        return widget->property("symbol").toString().toStdString();
    }

    // The program's clipboard, for the columns and cards a test builds.
    SecretClipboard presse{std::make_shared<SystemPasteboard>()};

private:
    std::unique_ptr<QWidget> widgets_;
    int made_ = 0;
};

}  // namespace tirelo::test
