/*
 * Walks through a first run using the widgets, then restarts the program on the same folder to
 * check that what was entered was stored. The first half creates the vault, prints the recovery
 * code, makes a family and saves three entries, waiting on session state or visible widgets
 * between steps because the program answers through the event loop. The second half unlocks with
 * the same password and compares the listed cards, the passwords and the attachment with what was
 * typed.
 */
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <fstream>

#include "TireloCore/vault/Vault.h"
#include "tests/app/journeys/JourneyFixture.h"

namespace tirelo::test {
namespace {

using Stage = VaultSession::Stage;
namespace fs = std::filesystem;

class FirstRunJourney : public JourneyFixture {
protected:
};

// First run with a recovery code printed to a PDF file, three secrets (one in free text), a
// family and an attached file, all through the widgets; after a quit and a restart, everything
// is there.
TEST_F(FirstRunJourney, CreatePrintAddQuitStartUnlockFindEverything) {
    start();
    const QString password = QStringLiteral("Mot de passe du premier jour");
    ASSERT_TRUE(waitForPage("firstRunView"));
    typeInto(page(), "motDePasse", password);
    typeInto(page(), "confirmation", password);
    auto* withCode = visible<QAbstractButton>(page(), "avecCodeDeSecours");
    ASSERT_TRUE(withCode);
    // A click toggles the box, so it is clicked only when the code is not already asked for.
    if (!withCode->isChecked()) withCode->click();
    clickOn(page(), "creer");
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }));
    QLabel* codeLine = waitFor<QLabel>("code");
    ASSERT_TRUE(codeLine);
    QString code = codeLine->text();
    code.detach();  // a copy of its own: the card overwrites the code it showed when it goes

    // Printed to a file through the print dialog.
    clickOn(window(), "imprimer");
    QPrintDialog* print = nullptr;
    // The print dialog may be a top-level widget or a child of the window, so each poll looks in
    // both places. The loops assign print even for a hidden dialog, so it is set back to null
    // before the poll fails.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if ((print = qobject_cast<QPrintDialog*>(top)) && print->isVisible()) return true;
        for (auto* child : window()->findChildren<QPrintDialog*>())
            if ((print = child)->isVisible()) return true;
        print = nullptr;
        return false;
    }));
    const fs::path pdf = folder / "code-de-secours.pdf";
    auto* fileName = print->findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_TRUE(fileName) << "no file name box";
    fileName->setText(QString::fromStdString(pdf.string()));
    print->printer()->setOutputFileName(QString::fromStdString(pdf.string()));
    accept(print);
    // The file can exist before anything is written to it, so an empty one does not end the wait.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; }));
    QProcess pdftotext;
    // The "-" argument sends the extracted text to standard output, where it is read below. The
    // test needs pdftotext on the path: if it cannot start, waitForFinished() returns false and
    // the test stops here.
    pdftotext.start(QStringLiteral("pdftotext"), {QString::fromStdString(pdf.string()), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(longWorkWaitMs));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(code)) << text.toStdString();
    clickOn(window(), "jAiImprime");

    // A family from the sidebar.
    clickOn(page(), "nouvelleFamille");
    auto* named = waitFor<QInputDialog>("alerteDeCreation");
    ASSERT_TRUE(named);
    auto* nameBox = named->findChild<QLineEdit*>();
    ASSERT_TRUE(nameBox);
    QTest::keyClicks(nameBox, QStringLiteral("Maison"));
    accept(named);
    ASSERT_TRUE(waitUntil([&] { return session().families().size() == 1; }));

    // Two secrets in fields, the first with a file attached and the family.
    const fs::path attached = folder / "Documents" / "contrat.txt";
    fs::create_directories(attached.parent_path());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the open panel gets to it.
    std::ofstream(attached) << "Contrat de la box, numero 4242\n";
    QDialog* editor = newEntryEditor();
    ASSERT_TRUE(editor);
    switchTo(editor, false);
    typeField(editor, "subject", QStringLiteral("Box internet"));
    typeField(editor, "login", QStringLiteral("admin"));
    typeField(editor, "password", QStringLiteral("Bx3-Ty8mNq"));
    chooseFamily(editor, "Maison");
    clickOn(editor, "ajouter");
    auto* panel = waitFor<QFileDialog>("panneauDOuverture");
    ASSERT_TRUE(panel);
    panel->selectFile(QString::fromStdString(attached.string()));
    accept(panel);
    // The file's row must show in the editor before save(), otherwise the entry could be saved
    // without its attachment.
    ASSERT_TRUE(waitUntil([&] { return visible<QWidget>(editor, "ligneDeFichier") != nullptr; }))
        << session().errorMessage().value_or("");
    save(editor);

    editor = newEntryEditor();
    ASSERT_TRUE(editor);
    switchTo(editor, false);
    typeField(editor, "subject", QStringLiteral("Banque"));
    typeField(editor, "login", QStringLiteral("camille"));
    typeField(editor, "password", QStringLiteral("Tb7-qLm2xR"));
    save(editor);

    // The third in free text: address, login and password a line each.
    editor = newEntryEditor();
    ASSERT_TRUE(editor);
    typeField(editor, "subject", QStringLiteral("Messagerie"));
    switchTo(editor, true);
    auto* free = visible<QPlainTextEdit>(editor, "texteLibre");
    ASSERT_TRUE(free);
    free->setFocus();
    // Return follows each line, the last included, so the text ends with a line break. The entry's
    // password is later expected to be the third line alone, "Msg-Vq7rT2k".
    for (const QString& line : {QStringLiteral("https://courriel.exemple.fr"),
                                QStringLiteral("camille@exemple.fr"), QStringLiteral("Msg-Vq7rT2k")}) {
        QTest::keyClicks(free, line);
        QTest::keyClick(free, Qt::Key_Return);
    }
    save(editor);

    quit();
    // The folder stays in place until the fixture is destroyed, so this start opens the store file
    // the first run wrote, and the unlock page is expected instead of the first-run page.
    start();
    unlockWith(password);
    ASSERT_TRUE(waitUntil([&] { return session().stage() == Stage::unlocked; }))
        << session().errorMessage().value_or("");
    ASSERT_TRUE(waitForPage("entriesWindow"));
    showAllFamilies();
    // An empty family name stands for an entry filed in no family: only "Box internet" was put in
    // "Maison". The map is keyed by title, so two cards with the same title would count as one.
    EXPECT_EQ(listedCards(), (std::map<std::string, std::string>{
                                 {"Banque", ""}, {"Box internet", "Maison"}, {"Messagerie", ""}}));
    EXPECT_EQ(passwordOf("Box internet"), "Bx3-Ty8mNq");
    EXPECT_EQ(passwordOf("Banque"), "Tb7-qLm2xR");
    EXPECT_EQ(passwordOf("Messagerie"), "Msg-Vq7rT2k");
    const auto box = idOf("Box internet");
    ASSERT_TRUE(box && session().vault());
    const auto files = session().vault()->attachments(*box);
    // A fatal check, so files[0] is never read from an empty list.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename, "contrat.txt");
}

}  // namespace
}  // namespace tirelo::test
