#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tirelo/services/QtRecoverySheetPrinter.h"
#include "Tirelo/session/VaultSession.h"
#include "Tirelo/session/VaultSessionMessages.h"
#include "Tirelo/session/VaultSessionRecovery.h"
#include "tests/support/session/SessionFixture.h"

namespace tirelo::test {
namespace {

namespace fs = std::filesystem;

const std::string code = "ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345";

// Fonts, printers and the print dialog need an application; the offscreen platform serves.
QApplication& application() {
    static int argc = 1;
    static char name[] = "test_app_services";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    if (!app) {
        app = new QApplication(argc, argv);
        // Destroyed once the tests are done, before the program's exit routines: Qt's own would
        // run after the printing plugins are gone.
        struct Ending final : ::testing::Environment {
            void TearDown() override { delete app; }
        };
        ::testing::AddGlobalTestEnvironment(new Ending);
    }
    return *app;
}

// A PDF printer on paper of 595 by 842 points.
std::unique_ptr<QPrinter> pdfPrinter(const fs::path& file) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(file.string()));
    printer->setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point, QString(), QPageSize::ExactMatch));
    return printer;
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

// Each paragraph in its own font, down the page: the lines of a paragraph three points apart, and
// each paragraph its spacing below the one before.
TEST_F(RecoverySheetPrinterTest, TheLayoutGivesEachParagraphItsFontAndSpacing) {
    const RecoverySheet sheet = recovery::feuilleDuCodeDeSecours(code, Date(819346380));
    auto printer = pdfPrinter(folder / "unused.pdf");
    QtRecoverySheetPrinter::prepare(*printer);
    const double width = printer->pageLayout().paintRectPixels(printer->resolution()).width();
    const double pixelsPerPoint = printer->resolution() / 72.0;
    const auto placed = QtRecoverySheetPrinter::layout(sheet, *printer, width);
    ASSERT_EQ(placed.size(), 9u);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const RecoverySheetParagraph& paragraph = sheet.paragraphs[i];
        const QFont& font = placed[i].font;
        EXPECT_EQ(font.pointSizeF(), paragraph.pointSize);
        EXPECT_EQ(font.weight() == QFont::DemiBold,
                  paragraph.weight == RecoverySheetParagraph::Weight::semibold);
        EXPECT_EQ(font.family(),
                  QFontDatabase::systemFont(paragraph.font == RecoverySheetParagraph::Font::monospaced
                                                ? QFontDatabase::FixedFont
                                                : QFontDatabase::GeneralFont)
                      .family());
        ASSERT_FALSE(placed[i].lines.empty());
        for (const QRectF& line : placed[i].lines) {
            EXPECT_GT(line.width(), 0);
            EXPECT_LE(line.right(), width);
            // A line is at least as tall as its font's size.
            EXPECT_GE(line.height(), paragraph.pointSize * pixelsPerPoint);
        }
        for (std::size_t l = 1; l < placed[i].lines.size(); ++l)
            EXPECT_NEAR(placed[i].lines[l].top() - placed[i].lines[l - 1].bottom(),
                        RecoverySheet::lineSpacing * pixelsPerPoint, pixelsPerPoint);
        if (i > 0) {
            EXPECT_NEAR(placed[i].lines.front().top() - placed[i - 1].lines.back().bottom(),
                        (RecoverySheet::lineSpacing + sheet.paragraphs[i - 1].spacingAfter) * pixelsPerPoint,
                        pixelsPerPoint);
        }
    }
    EXPECT_EQ(placed[2].lines.size(), 1u);  // the code on one line
    EXPECT_GT(placed[5].lines.size(), 1u);  // the longest instruction wraps
    // The code's glyphs are laid out one character at a time: its line is as wide as Qt's own
    // layout of the same text makes it.
    QTextLayout same(QString::fromStdString(code), placed[2].font, printer.get());
    same.beginLayout();
    QTextLine line = same.createLine();
    line.setLineWidth(width);
    same.endLayout();
    EXPECT_NEAR(placed[2].lines[0].width(), line.naturalTextWidth(), pixelsPerPoint);
    EXPECT_NEAR(placed[2].lines[0].height(), line.height(), 1);
}

// On paper too narrow for the code, the code breaks after a hyphen and reads whole, in order.
TEST_F(RecoverySheetPrinterTest, OnNarrowPaperTheCodeBreaksAfterItsHyphens) {
    const RecoverySheet sheet = recovery::feuilleDuCodeDeSecours(code, Date(819346380));
    auto printer = pdfPrinter(folder / "unused.pdf");
    const double pixelsPerPoint = printer->resolution() / 72.0;
    const double width = 160 * pixelsPerPoint;
    const auto placed = QtRecoverySheetPrinter::layout(sheet, *printer, width);
    ASSERT_EQ(placed.size(), 9u);
    EXPECT_GT(placed[2].lines.size(), 1u);
    for (const QRectF& line : placed[2].lines) EXPECT_LE(line.right(), width);

    const fs::path file = folder / "narrow.pdf";
    printer = pdfPrinter(file);
    printer->setPageSize(QPageSize(QSizeF(304, 842), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QtRecoverySheetPrinter::prepare(*printer);
    ASSERT_TRUE(QtRecoverySheetPrinter::render(sheet, *printer));
    // As laid out: pdftotext would otherwise join the lines and drop the hyphens that end them.
    const std::string extracted = run("pdftotext -layout -enc UTF-8 '" + file.string() + "' -");
    std::vector<std::string> codeLines;
    std::string line;
    for (char c : extracted + "\n") {
        if (c != '\n') {
            line += c;
            continue;
        }
        line.erase(0, line.find_first_not_of(' '));
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty() && code.find(line) != std::string::npos) codeLines.push_back(line);
        line.clear();
    }
    ASSERT_GT(codeLines.size(), 1u) << extracted;
    std::string joined;
    for (std::size_t i = 0; i < codeLines.size(); ++i) {
        if (i + 1 < codeLines.size()) {
            EXPECT_EQ(codeLines[i].back(), '-') << codeLines[i];
        }
        joined += codeLines[i];
    }
    EXPECT_EQ(joined, code);
}

// Black on white: the rendered page holds only greys, dark ones among them.
TEST_F(RecoverySheetPrinterTest, TheSheetIsBlackOnWhite) {
    const fs::path file = folder / "colours.pdf";
    {
        auto printer = pdfPrinter(file);
        QtRecoverySheetPrinter::prepare(*printer);
        ASSERT_TRUE(QtRecoverySheetPrinter::render(recovery::feuilleDuCodeDeSecours(code, Date(819346380)),
                                                   *printer));
    }
    const std::string image = run("pdftoppm -r 40 '" + file.string() + "'");  // one binary PPM
    ASSERT_EQ(image.rfind("P6", 0), 0u);
    const QImage page =
        QImage::fromData(reinterpret_cast<const uchar*>(image.data()), static_cast<int>(image.size()), "PPM");
    ASSERT_FALSE(page.isNull());
    int dark = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor pixel = page.pixelColor(x, y);
            ASSERT_TRUE(pixel.red() == pixel.green() && pixel.green() == pixel.blue()) << x << "," << y;
            if (pixel.red() < 64) ++dark;
        }
    }
    EXPECT_GT(dark, 100);
    EXPECT_EQ(page.pixelColor(0, 0), QColor(Qt::white));
}

TEST_F(RecoverySheetPrinterTest, TheSheetPrintsOnOnePageWithItsTexts) {
    const fs::path file = folder / "sheet.pdf";
    {
        auto printer = pdfPrinter(file);
        QtRecoverySheetPrinter::prepare(*printer);
        QtRecoverySheetPrinter::render(recovery::feuilleDuCodeDeSecours(code, Date(819346380)), *printer);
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

// The sheet holds the code: its PDF is readable by the user alone, whatever the umask and whatever
// file it replaces. It is written to a new file renamed into place, so nothing already under its
// name is written through: a link is refused, and a file that shares the name's contents through a
// hard link keeps them.
TEST_F(RecoverySheetPrinterTest, ThePdfIsTheUsersAloneAndNoOtherFileIsWrittenThrough) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&, const fs::path&)> plant;
        bool printed;
    };
    const std::vector<Case> cases = {
        {"nouveau", [](const fs::path&, const fs::path&) {}, true},
        {"ancien",
         [](const fs::path& file, const fs::path&) {
             std::ofstream(file) << "ancien";
             fs::permissions(file, fs::perms(0644));
         },
         true},
        {"lien", [](const fs::path& file, const fs::path& other) { fs::create_symlink(other, file); }, false},
        {"lien dur", [](const fs::path& file, const fs::path& other) { fs::create_hard_link(other, file); },
         true},
    };
    const mode_t umask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / (std::string(c.name) + ".pdf");
        const fs::path other = folder / (std::string(c.name) + " ailleurs.txt");
        std::ofstream(other) << "ailleurs";
        fs::permissions(other, fs::perms(0640));
        c.plant(file, other);
        bool printed = false;
        {
            auto printer = pdfPrinter(file);
            QtRecoverySheetPrinter::prepare(*printer);
            printed = QtRecoverySheetPrinter::render(recovery::feuilleDuCodeDeSecours(code, Date(819346380)),
                                                     *printer);
            EXPECT_EQ(printer->outputFileName().toStdString(), file.string());
        }
        EXPECT_EQ(printed, c.printed);
        if (c.printed) {
            EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
            std::ifstream in(file, std::ios::binary);
            std::string start(4, '\0');
            in.read(start.data(), 4);
            EXPECT_EQ(start, "%PDF");
        } else {
            EXPECT_TRUE(fs::is_symlink(file));
        }
        std::ifstream in(other);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ailleurs");
        EXPECT_EQ(fs::status(other).permissions() & fs::perms::all, fs::perms(0640));
    }
    ::umask(umask);
    // Nothing written aside stays behind.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string().rfind(".tirelo-", 0), 0u) << entry.path();
}

// The dialog is opened, not run: the call returns at once, and a lock, then the deletion of the
// page that asked, may come while it is open.
class PrintDialogTest : public SessionFixture {
protected:
    PrintDialogTest() { application(); }

    // A session whose printer writes `file` through a dialog over `page`.
    VaultSession& sessionPrintingTo(QWidget* page, const fs::path& file) {
        printer = std::make_shared<QtRecoverySheetPrinter>(page, pdfPrinter(file));
        recoverySheetPrinter = printer;
        VaultSession& s = unlockedSession();
        recovery::imprimerLeCodeDeSecours(s, code, Date(819346380));
        return s;
    }

    std::shared_ptr<QtRecoverySheetPrinter> printer;
};

TEST_F(PrintDialogTest, TheSessionLocksAndThePageGoesWhileTheDialogIsOpen) {
    auto* page = new QWidget;
    page->setObjectName("page");
    page->show();
    const fs::path file = folder / "never.pdf";
    VaultSession& s = sessionPrintingTo(page, file);
    QPrintDialog* dialog = printer->openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(page->findChild<QPrintDialog*>(QtRecoverySheetPrinter::dialogName), dialog);

    access::lock(s, false);
    EXPECT_EQ(s.stage(), VaultSession::Stage::locked);
    page->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(printer->openDialog(), nullptr);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(PrintDialogTest, ASheetRefusedUnderItsNameEndsInTheSessionsMessage) {
    QWidget page;
    const fs::path link = folder / "lien.pdf";
    fs::create_symlink(folder / "ailleurs.pdf", link);
    VaultSession& s = sessionPrintingTo(&page, link);
    printer->openDialog()->accept();
    EXPECT_EQ(s.errorMessage(), std::string(messages::recoverySheetNotSaved));
    EXPECT_FALSE(fs::exists(folder / "ailleurs.pdf"));
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(PrintDialogTest, AnAcceptedDialogPrintsARejectedOneDoesNot) {
    QWidget page;
    page.setObjectName("page");
    const fs::path rejected = folder / "rejected.pdf";
    sessionPrintingTo(&page, rejected);
    printer->openDialog()->reject();
    EXPECT_FALSE(fs::exists(rejected));

    const fs::path accepted = folder / "accepted.pdf";
    sessionPrintingTo(&page, accepted);
    printer->openDialog()->accept();
    EXPECT_TRUE(fs::exists(accepted));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(printer->openDialog(), nullptr);
}

}  // namespace
}  // namespace tirelo::test
