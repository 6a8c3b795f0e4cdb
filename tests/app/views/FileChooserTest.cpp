/*
 * Opens the file panel of DialogFileChooser under a French default locale, gathers the texts it
 * shows and searches them for a list of English words. The fixture sets the locale and Qt's French
 * translation before the test body runs, and takes both away afterwards. The test fills a
 * temporary folder with one subfolder and one small file, waits for the panel to list it, then
 * works from a snapshot of strings. A QPointer holds the panel, because it is deleted after being
 * rejected.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <memory>

#include "Tirelo/views/FileChooser.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/widgets/OpenPanel.h"

namespace tirelo::test {
namespace {

// Every text the panel shows: labels, buttons, pickers, and each view's headers and cells.
QStringList shownTexts(QWidget* panel) {
    QStringList out;
    for (auto* label : panel->findChildren<QLabel*>())
        if (label->isVisible()) out << label->text();
    for (auto* button : panel->findChildren<QAbstractButton*>())
        if (button->isVisible()) out << button->text();
    for (auto* box : panel->findChildren<QComboBox*>())
        if (box->isVisible()) out << box->currentText();
    for (auto* view : panel->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model()) continue;
        const QAbstractItemModel& model = *view->model();
        // Counting columns and rows from the view's root limits the cells to the folder on
        // display, not the whole tree of the model.
        const QModelIndex root = view->rootIndex();
        for (int column = 0; column < model.columnCount(root); ++column) {
            out << model.headerData(column, Qt::Horizontal).toString();
            for (int row = 0; row < model.rowCount(root); ++row)
                out << model.index(row, column, root).data().toString();
        }
    }
    return out;
}

// As the program starts: French by default, with Qt's own French texts.
class FileChooserTest : public ::testing::Test {
protected:
    FileChooserTest() {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        if (translator_.load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                             QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&translator_);
    }
    ~FileChooserTest() override {
        QCoreApplication::removeTranslator(&translator_);
        QLocale::setDefault(before_);
    }

private:
    // Default construction copies the default locale of that moment; as members are built before
    // the constructor body, this is the one in force before French is set.
    QLocale before_;
    QTranslator translator_;
};

// Whatever the environment's locale (a CTest entry runs this under LANG=C), the panel's sizes,
// dates, folder type and column titles are French; the caller's sentence is in the panel, under a
// short title.
TEST_F(FileChooserTest, ThePanelShowsNoEnglishWhateverTheEnvironment) {
    // Under LC_ALL=C this confirms that Qt really sees a non-French system, so the French texts
    // below cannot come from the machine's own settings.
    if (qEnvironmentVariable("LC_ALL") == QStringLiteral("C")) {
        ASSERT_EQ(QLocale::system().language(), QLocale::C);
    }
    QTemporaryDir temporary;
    const QDir folder(temporary.path());
    ASSERT_TRUE(folder.mkdir(QStringLiteral("Relevés")));
    QFile file(folder.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 35 bytes stay under one kilobyte, so the size column reads "35 octets" and shows the unit in
    // full.
    file.write(QByteArray(35, 'a'));
    file.close();

    const QString message = QStringLiteral(
        "Choisissez le tableau qui contient vos mots de passe (classeur Excel .xlsx, ou fichier .csv).");
    DialogFileChooser chooser;
    chooser.chooseFileToOpen(nullptr, {.title = message}, [](const QString&) {});
    QPointer<QFileDialog> panel = openPanel();
    ASSERT_TRUE(panel);
    panel->setViewMode(QFileDialog::Detail);
    panel->setDirectory(folder);
    // Qt lists a folder in the background, so the rows appear only after the event loop has run
    // for a while.
    ASSERT_TRUE(waitUntil([&] { return shownTexts(panel).contains(QStringLiteral("notes.txt")); }));

    const QStringList shown = shownTexts(panel);
    const QString all = shown.join(QStringLiteral(" | "));
    EXPECT_TRUE(shown.contains(QStringLiteral("Dossier"))) << all.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("35 octets"))) << all.toStdString();
    // "Type" is French too.
    const char* english[] = {"Folder",  "bytes",         "KB",       "MB",        "Name",
                             "Size",    "Date Modified", "Look in",  "File name", "Files of type",
                             "Open",    "Cancel",        "Computer", "AM",        "PM",
                             "January", "December",      "Jan",      "Dec",       "Monday",
                             "Sunday",  "Mon",           "Tue",      "Wed",       "Thu",
                             "Fri",     "Sat",           "Sun"};
    for (const char* word : english) {
        // Word boundaries and letter case both count: "Mon" does not match inside "Monday", which
        // is why short and long day names are listed separately.
        const QRegularExpression whole(QStringLiteral("\\b%1\\b").arg(QString::fromLatin1(word)));
        EXPECT_FALSE(all.contains(whole)) << word << " in " << all.toStdString();
    }

    auto* shownMessage = panel->findChild<QLabel*>(QStringLiteral("messageDuPanneau"));
    ASSERT_TRUE(shownMessage);
    EXPECT_EQ(shownMessage->text(), message);
    EXPECT_TRUE(shownMessage->isVisible());
    EXPECT_GE(shownMessage->height(), shownMessage->heightForWidth(shownMessage->width()));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Ouvrir un fichier"));
    panel->reject();
    // The pointer turns null when the panel is destroyed; waiting for it here keeps the panel from
    // outliving the chooser and the temporary folder.
    ASSERT_TRUE(waitUntil([&] { return !panel; }));
}

}  // namespace
}  // namespace tirelo::test
