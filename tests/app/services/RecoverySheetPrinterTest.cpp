#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/services/QtRecoverySheetPrinter.h"
#include "Tirelo/session/VaultSession.h"

namespace tirelo::test {
namespace {

namespace fs = std::filesystem;

const std::string code = "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345";

// Fonts and printers need a GUI application; the offscreen platform serves.
QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "test_app_services";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// The output of a command, or nothing when it could not run.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer{};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    pclose(pipe);
    return output;
}

class RecoverySheetPrinterTest : public ::testing::Test {
protected:
    RecoverySheetPrinterTest() {
        application();
        folder = fs::temp_directory_path() / ("tirelo-sheet-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    ~RecoverySheetPrinterTest() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A PDF printer on paper of 595 by 842 points.
    std::unique_ptr<QPrinter> pdfPrinter(const fs::path& file) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(file.string()));
        printer->setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point, QString(), QPageSize::ExactMatch));
        return printer;
    }

    fs::path folder;
};

TEST_F(RecoverySheetPrinterTest, TheTextAreaIsThePaperLessOneInchEachSide) {
    auto printer = pdfPrinter(folder / "margins.pdf");
    QtRecoverySheetPrinter::prepare(*printer);
    const QRectF area = printer->pageLayout().paintRect(QPageLayout::Point);
    EXPECT_NEAR(area.width(), 451, 0.5);
    EXPECT_NEAR(area.height(), 698, 0.5);
    EXPECT_NEAR(area.left(), 72, 0.5);
    EXPECT_NEAR(area.top(), 72, 0.5);
    EXPECT_EQ(printer->docName(), "Code de secours du tirelo");
}

TEST_F(RecoverySheetPrinterTest, TheDocumentCarriesEachParagraphsFont) {
    const RecoverySheet sheet = VaultSession::feuilleDuCodeDeSecours(code, Date(819346380));
    auto printer = pdfPrinter(folder / "unused.pdf");
    const auto document = QtRecoverySheetPrinter::document(sheet, *printer);
    ASSERT_EQ(document->blockCount(), 9);
    QTextBlock block = document->begin();
    for (const RecoverySheetParagraph& paragraph : sheet.paragraphs) {
        SCOPED_TRACE(paragraph.pointSize);
        EXPECT_EQ(block.text().toStdString(), paragraph.text);
        const QFont font = block.charFormat().font();
        EXPECT_EQ(font.pointSizeF(), paragraph.pointSize);
        EXPECT_EQ(font.weight() == QFont::DemiBold,
                  paragraph.weight == RecoverySheetParagraph::Weight::semibold);
        EXPECT_EQ(block.charFormat().foreground().color(), QColor(Qt::black));
        block = block.next();
    }
    EXPECT_EQ(document->begin().next().next().charFormat().font().family(),
              QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

TEST_F(RecoverySheetPrinterTest, TheSheetPrintsOnOnePageWithItsTexts) {
    const fs::path file = folder / "sheet.pdf";
    {
        auto printer = pdfPrinter(file);
        QtRecoverySheetPrinter::prepare(*printer);
        QtRecoverySheetPrinter::render(VaultSession::feuilleDuCodeDeSecours(code, Date(819346380)), *printer);
    }
    ASSERT_TRUE(fs::exists(file));
    const std::string extracted = run("pdftotext -enc UTF-8 '" + file.string() + "' -");
    EXPECT_EQ(std::count(extracted.begin(), extracted.end(), '\f'), 1);  // one page
    // Long paragraphs wrap: compare with every run of white space as one space.
    std::string text;
    for (char c : extracted) {
        const bool space = c == ' ' || c == '\n' || c == '\f';
        if (!space)
            text += c;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    for (const std::string& expected : std::vector<std::string>{
             "Code de secours du tirelo",
             "Créé le 19 décembre 2026 à 05:13",
             code,
             "Sept groupes de quatre caractères. Ni 0, ni 1, ni I, ni O.",
             "Ce code ouvre le tirelo si le mot de passe est oublié.",
             "Pour s'en servir : à l'écran de déverrouillage, choisir « Mot de passe oublié ? », recopier le "
             "code, "
             "puis choisir un nouveau mot de passe.",
             "Ranger cette feuille hors de l'ordinateur, avec les papiers importants.",
             "Qui détient cette feuille et cet ordinateur peut ouvrir le tirelo.",
             "Feuille perdue : créer un nouveau code dans les réglages du tirelo. L'ancien cesse alors "
             "d'ouvrir.",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
    }
    EXPECT_LT(text.find("Code de secours"), text.find(code));
    EXPECT_LT(text.find(code), text.find("L'ancien cesse"));
}

}  // namespace
}  // namespace tirelo::test
