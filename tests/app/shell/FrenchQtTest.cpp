#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include "Tirelo/shell/Resources.h"
#include "Tirelo/views/FileChooser.h"
#include "tests/support/EventLoopWait.h"

namespace tirelo::test {
namespace {

QFileDialog* openPanel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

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
        QPointer<QFileDialog> panel = openPanel();
        ASSERT_TRUE(panel) << c.what;
        const QStringList shown = texts(panel);
        for (const QString& text : c.expected)
            EXPECT_TRUE(shown.contains(text))
                << c.what << ": " << shown.join(QStringLiteral(" | ")).toStdString();
        for (const char* english : {"&Open", "Open", "Cancel", "Look in:", "&Save", "Save"})
            EXPECT_FALSE(shown.contains(QString::fromLatin1(english))) << c.what << " " << english;
        panel->reject();
        EXPECT_TRUE(answered) << c.what;
        ASSERT_TRUE(waitUntil([&] { return !panel; }));
    }
}

TEST(FrenchQt, ThePrintDialogSpeaksFrench) {
    useFrenchForQt();
    QPrinter printer;
    QPrintDialog dialog(&printer);
    dialog.open();
    const QStringList shown = texts(&dialog);
    for (const char* french : {"Im&primer", "Annuler", "P&ropriétés"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(french)))
            << shown.join(QStringLiteral(" | ")).toStdString();
    for (const char* english : {"&Print", "Cancel", "P&roperties"})
        EXPECT_FALSE(shown.contains(QString::fromLatin1(english))) << english;
    dialog.reject();
}

}  // namespace
}  // namespace tirelo::test
