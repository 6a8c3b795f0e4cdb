/*
 * Checks the French texts of Qt's file and print dialogs, and how DialogFileChooser sets up its
 * panels and reports the choice. The file tests are table driven: an entry's lambda opens one kind
 * of panel, then a common loop finds that panel, inspects it, ends it and waits for its deletion.
 * Results come back through callbacks, not from the opening call. Because openPanel() is not told
 * which panel to find, the previous one has to be gone before the next opens.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "Tirelo/shell/Resources.h"
#include "Tirelo/views/FileChooser.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/widgets/OpenPanel.h"

namespace tirelo::test {
namespace {

// Collects button texts, then non-empty label texts, from the whole widget tree. A widget counts
// as visible only when its ancestors are shown too, so the dialog must be open first. Mnemonic
// ampersands are kept: a button reads "&Ouvrir", not "Ouvrir".
QStringList texts(QWidget* root) {
    QStringList out;
    for (auto* button : root->findChildren<QPushButton*>())
        if (button->isVisible()) out << button->text();
    for (auto* label : root->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) out << label->text();
    return out;
}

// Under offscreen the panels are Qt's own widgets, as on a desktop without a portal.
TEST(FrenchQt, TheFilePanelsSpeakFrench) {
    // Comes before any dialog is built, since the widgets take their texts as they are created.
    useFrenchForQt();
    DialogFileChooser chooser;
    struct Case {
        const char* what;
        std::function<void(FileChooser::Answer)> open;
        QStringList expected;
    };
    const Case cases[] = {
        {"open",
         [&](auto answer) {
             chooser.chooseFileToOpen(nullptr, {.nameFilter = QStringLiteral("Tableaux (*.csv)")}, answer);
         },
         {QStringLiteral("&Ouvrir"), QStringLiteral("Annuler"), QStringLiteral("Voir dans :")}},
        {"save",
         [&](auto answer) {
             // Designated initialisers must follow the order in which Panel declares its fields;
             // those left out keep their defaults.
             chooser.chooseFileToSave(nullptr,
                                      {.nameFilter = QStringLiteral("Sauvegardes (*.tirelo)"),
                                       .proposedName = QStringLiteral("a.tirelo"),
                                       .defaultSuffix = QStringLiteral("tirelo")},
                                      answer);
         },
         {QStringLiteral("&Enregistrer"), QStringLiteral("Annuler")}},
    };
    for (const Case& c : cases) {
        bool answered = false;
        c.open([&](const QString&) { answered = true; });
        // The QPointer turns null when the panel is destroyed, which the wait at the end of the
        // loop relies on; a raw pointer would dangle.
        QPointer<QFileDialog> panel = openPanel();
        ASSERT_TRUE(panel) << c.what;
        const QStringList shown = texts(panel);
        for (const QString& text : c.expected)
            EXPECT_TRUE(shown.contains(text))
                << c.what << ": " << shown.join(QStringLiteral(" | ")).toStdString();
        // Lists forms with and without the ampersand because contains() compares whole strings:
        // "&Open" would not be found by looking for "Open".
        for (const char* english : {"&Open", "Open", "Cancel", "Look in:", "&Save", "Save"})
            EXPECT_FALSE(shown.contains(QString::fromLatin1(english))) << c.what << " " << english;
        // The callback is expected to have run by the time reject() returns, so the flag is read
        // at once; only the deletion is left to the event loop.
        panel->reject();
        EXPECT_TRUE(answered) << c.what;
        ASSERT_TRUE(waitUntil([&] { return !panel; }));
    }
}

// Each kind of panel shows what its caller describes, window-modal over the caller's window, and
// answers once: the file chosen, or nothing when cancelled.
TEST(DialogFileChooser, EachPanelShowsWhatItIsGivenAndAnswersOnce) {
    useFrenchForQt();
    QWidget owner;
    owner.show();
    // Filled by position: object name, message, name filter, accept label, proposed name, default
    // suffix. The checks below read the same fields back.
    const FileChooser::Panel panel{
        QStringLiteral("unPanneau"), QStringLiteral("Un message"), QStringLiteral("Sauvegardes (*.tirelo)"),
        QStringLiteral("Choisir"),   QStringLiteral("a.tirelo"),   QStringLiteral("tirelo")};
    QTemporaryDir temporary;
    const QDir folder(temporary.path());
    // Creates an empty file, closed again when the temporary QFile dies. The opening modes accept
    // only files that exist.
    QFile(folder.filePath(QStringLiteral("a.tirelo"))).open(QIODevice::WriteOnly);
    DialogFileChooser chooser;
    struct Case {
        const char* what;
        std::function<void(std::function<void(const QStringList&)>)> open;
        QFileDialog::AcceptMode accept;
        QFileDialog::FileMode mode;
        const char* title;
    };
    // Adapts a single-path answer to the list form, so one comparison serves the three kinds: a
    // path becomes a list of one, and the empty path of a cancelled panel becomes an empty list.
    const auto one = [](std::function<void(const QStringList&)> answer) {
        return [answer](const QString& path) { answer(path.isEmpty() ? QStringList() : QStringList{path}); };
    };
    const Case cases[] = {
        {"save", [&](auto answer) { chooser.chooseFileToSave(&owner, panel, one(answer)); },
         QFileDialog::AcceptSave, QFileDialog::AnyFile, "Enregistrer un fichier"},
        {"open", [&](auto answer) { chooser.chooseFileToOpen(&owner, panel, one(answer)); },
         QFileDialog::AcceptOpen, QFileDialog::ExistingFile, "Ouvrir un fichier"},
        {"open several", [&](auto answer) { chooser.chooseFilesToOpen(&owner, panel, answer); },
         QFileDialog::AcceptOpen, QFileDialog::ExistingFiles, "Ouvrir des fichiers"},
    };
    for (const Case& c : cases) {
        for (const bool accept : {true, false}) {
            // Keeps each answer instead of a flag, so that a missing or repeated one changes the
            // size of the vector.
            std::vector<QStringList> answers;
            c.open([&](const QStringList& paths) { answers.push_back(paths); });
            QPointer<QFileDialog> shown = openPanel();
            ASSERT_TRUE(shown) << c.what;
            EXPECT_EQ(shown->parentWidget(), &owner) << c.what;
            EXPECT_EQ(shown->windowModality(), Qt::WindowModal) << c.what;
            EXPECT_EQ(shown->objectName(), panel.objectName) << c.what;
            // A short title; the caller's message inside the panel.
            EXPECT_EQ(shown->windowTitle(), QString::fromUtf8(c.title)) << c.what;
            auto* message = shown->findChild<QLabel*>(QStringLiteral("messageDuPanneau"));
            ASSERT_TRUE(message) << c.what;
            EXPECT_EQ(message->text(), panel.title) << c.what;
            EXPECT_EQ(shown->nameFilters(), QStringList{panel.nameFilter}) << c.what;
            EXPECT_EQ(shown->labelText(QFileDialog::Accept), panel.acceptLabel) << c.what;
            EXPECT_EQ(shown->defaultSuffix(), panel.defaultSuffix) << c.what;
            EXPECT_EQ(shown->acceptMode(), c.accept) << c.what;
            EXPECT_EQ(shown->fileMode(), c.mode) << c.what;
            // Only a saving panel preselects the proposed name; the folder before it is left open,
            // hence the test on the ending.
            if (c.accept == QFileDialog::AcceptSave) {
                EXPECT_TRUE(shown->selectedFiles().value(0).endsWith(QStringLiteral("/a.tirelo"))) << c.what;
            }
            // An existing file to open, a new one to write.
            const QString file =
                folder.filePath(c.accept == QFileDialog::AcceptSave ? QStringLiteral("b.tirelo")
                                                                    : QStringLiteral("a.tirelo"));
            if (accept) {
                shown->selectFile(file);
                // accept() is protected in QFileDialog, so it is invoked by name, directly and not
                // queued. Saving uses b.tirelo, which does not exist; an existing file would bring
                // up Qt's overwrite question, which blocks until answered.
                QMetaObject::invokeMethod(shown, "accept", Qt::DirectConnection);
            } else {
                shown->reject();
            }
            // Waiting for the deletion before comparing also counts a second answer sent while the
            // panel closes.
            ASSERT_TRUE(waitUntil([&] { return !shown; })) << c.what;
            // Exactly one answer is expected either way. Accepting gives one list holding the
            // file; cancelling gives one empty list, which differs from no answer at all.
            EXPECT_EQ(answers, std::vector<QStringList>{accept ? QStringList{file} : QStringList()})
                << c.what;
        }
    }
}

TEST(FrenchQt, ThePrintDialogSpeaksFrench) {
    useFrenchForQt();
    // Declared before the dialog, which keeps a pointer to it, so that it is destroyed after it.
    QPrinter printer;
    QPrintDialog dialog(&printer);
    // open() shows the dialog and returns, so its texts can be read while it is visible; exec()
    // would block here.
    dialog.open();
    const QStringList shown = texts(&dialog);
    // Read as UTF-8 because of the accents in "P&ropriétés"; the English texts below are plain
    // ASCII.
    for (const char* french : {"Im&primer", "Annuler", "P&ropriétés"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(french)))
            << shown.join(QStringLiteral(" | ")).toStdString();
    for (const char* english : {"&Print", "Cancel", "P&roperties"})
        EXPECT_FALSE(shown.contains(QString::fromLatin1(english))) << english;
    dialog.reject();
}

}  // namespace
}  // namespace tirelo::test
