#include "Tirelo/services/QtRecoverySheetPrinter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "TireloCore/base/AtomicFile.h"
#include "TireloCore/base/Bytes.h"

namespace tirelo {

namespace {

// The sheet holds the code in clear: its texts are overwritten when the last holder lets go.
std::shared_ptr<const RecoverySheet> keptSheet(const RecoverySheet& sheet) {
    return std::shared_ptr<const RecoverySheet>(new RecoverySheet(sheet), [](RecoverySheet* kept) {
        for (RecoverySheetParagraph& paragraph : kept->paragraphs) wipe(paragraph.text);
        delete kept;
    });
}

// Whether the sheet may take `target`: a name where nothing stands, or a regular file of the user's,
// which the rename replaces. A link, a folder or someone else's file refuses it.
bool replaceable(const std::filesystem::path& target) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0) return errno == ENOENT;
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

QFont fontOf(const RecoverySheetParagraph& paragraph, QPaintDevice& device) {
    QFont font = QFontDatabase::systemFont(paragraph.font == RecoverySheetParagraph::Font::monospaced
                                               ? QFontDatabase::FixedFont
                                               : QFontDatabase::GeneralFont);
    font.setPointSizeF(paragraph.pointSize);
    font.setWeight(paragraph.weight == RecoverySheetParagraph::Weight::semibold ? QFont::DemiBold
                                                                                : QFont::Normal);
    return QFont(font, &device);
}

// The next character of UTF-8 `text` from `at`, as one or two UTF-16 units in `units`; their
// count. A byte that starts no character stands for U+FFFD.
int nextCharacter(const std::string& text, std::size_t& at, QChar (&units)[2]) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const int length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
    char32_t point = 0xFFFD;
    if (length == 1) {
        point = lead;
    } else if (length > 1 && at + length <= text.size()) {
        char32_t value = lead & (0x7F >> length);
        bool whole = true;
        for (int i = 1; i < length; ++i) {
            whole = whole && (byte(at + i) & 0xC0) == 0x80;
            value = value << 6 | (byte(at + i) & 0x3F);
        }
        if (whole && value <= 0x10FFFF) point = value;
    }
    at += length > 0 && at + length <= text.size() ? length : 1;
    if (point < 0x10000) {
        units[0] = QChar(static_cast<char16_t>(point));
        return 1;
    }
    units[0] = QChar(QChar::highSurrogate(point));
    units[1] = QChar(QChar::lowSurrogate(point));
    return 2;
}

// One paragraph laid out, with what draws its lines.
struct Laid {
    QtRecoverySheetPrinter::PlacedParagraph placed;
    double ascent = 0;
    // A paragraph that holds no secret: Qt lays its text out.
    std::unique_ptr<QTextLayout> text;
    // The code: the font's glyphs, each placed on its line's baseline, and the first glyph of
    // each line.
    QRawFont raw;
    std::vector<quint32> glyphs;
    std::vector<QPointF> positions;
    std::vector<std::size_t> lineStarts;

    Laid() = default;
    Laid(Laid&&) = default;
    ~Laid() {
        if (!glyphs.empty()) wipe(glyphs.data(), glyphs.size() * sizeof(quint32));
        if (!positions.empty()) wipe(positions.data(), positions.size() * sizeof(QPointF));
    }

    void draw(QPainter& painter, std::size_t line, const QPointF& offset) const {
        if (text) {
            text->lineAt(static_cast<int>(line)).draw(&painter, offset);
            return;
        }
        const std::size_t first = lineStarts[line];
        const std::size_t end = line + 1 < lineStarts.size() ? lineStarts[line + 1] : glyphs.size();
        if (first == end) return;
        QGlyphRun run;
        run.setRawFont(raw);
        run.setRawData(glyphs.data() + first, positions.data() + first, static_cast<int>(end - first));
        const QRectF& box = placed.lines[line];
        painter.drawGlyphRun(offset + QPointF(box.left(), box.top() + ascent), run);
    }
};

// The code's glyphs, one character at a time, broken into lines after a hyphen or a space where
// the width runs out (anywhere when a line has neither).
void layCode(Laid& laid, const std::string& text, double width) {
    laid.raw = QRawFont::fromFont(laid.placed.font);
    std::vector<bool> breakAfter;
    for (std::size_t at = 0; at < text.size();) {
        QChar units[2];
        const int count = nextCharacter(text, at, units);
        quint32 found[2] = {0, 0};
        int glyphs = 2;
        if (!laid.raw.glyphIndexesForChars(units, count, found, &glyphs)) glyphs = 0;
        const bool breaks = units[0] == u'-' || units[0] == u' ';
        for (int i = 0; i < glyphs; ++i) {
            laid.glyphs.push_back(found[i]);
            breakAfter.push_back(breaks && i == glyphs - 1);
        }
        wipe(units, sizeof units);
        wipe(found, sizeof found);
    }
    std::vector<QPointF> advances(laid.glyphs.size());
    if (!laid.glyphs.empty())
        laid.raw.advancesForGlyphIndexes(laid.glyphs.data(), advances.data(),
                                         static_cast<int>(advances.size()));
    laid.positions.resize(laid.glyphs.size());
    laid.lineStarts.push_back(0);
    double x = 0;
    std::size_t lastBreak = 0;  // the glyph a line may start at, past the line's start when one was seen
    for (std::size_t i = 0; i < laid.glyphs.size(); ++i) {
        const std::size_t start = laid.lineStarts.back();
        if (x + advances[i].x() > width && i > start) {
            const std::size_t cut = lastBreak > start ? lastBreak : i;
            laid.lineStarts.push_back(cut);
            const double shift = laid.positions[cut].x();
            for (std::size_t j = cut; j < i; ++j) laid.positions[j].rx() -= shift;
            x -= shift;
        }
        laid.positions[i] = QPointF(x, 0);
        x += advances[i].x();
        if (breakAfter[i]) lastBreak = i + 1;
    }
}

// The sheet laid out top to bottom. Between the lines of a paragraph, and after each one, the
// spacings are given in points.
std::vector<Laid> laidOut(const RecoverySheet& sheet, QPaintDevice& device, double width) {
    const double pixelsPerPoint = device.logicalDpiY() / 72.0;
    const double lineSpacing = RecoverySheet::lineSpacing * pixelsPerPoint;
    std::vector<Laid> paragraphs;
    double y = 0;
    for (const RecoverySheetParagraph& paragraph : sheet.paragraphs) {
        Laid& laid = paragraphs.emplace_back();
        laid.placed.font = fontOf(paragraph, device);
        if (paragraph.secret) {
            layCode(laid, paragraph.text, width);
            laid.ascent = laid.raw.ascent();
            const double height = std::ceil(laid.raw.ascent() + laid.raw.descent());
            const double step = std::ceil(laid.raw.ascent() + laid.raw.descent() + laid.raw.leading());
            for (std::size_t line = 0; line < laid.lineStarts.size(); ++line) {
                const std::size_t end =
                    line + 1 < laid.lineStarts.size() ? laid.lineStarts[line + 1] : laid.glyphs.size();
                double right = 0;
                if (end > laid.lineStarts[line]) {
                    const quint32 last = laid.glyphs[end - 1];
                    QPointF advance;
                    laid.raw.advancesForGlyphIndexes(&last, &advance, 1);
                    right = laid.positions[end - 1].x() + advance.x();
                }
                laid.placed.lines.emplace_back(0, y, right, height);
                y += step + lineSpacing;
            }
        } else {
            laid.text = std::make_unique<QTextLayout>(QString::fromStdString(paragraph.text),
                                                      laid.placed.font, &device);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            laid.text->setTextOption(option);
            laid.text->beginLayout();
            for (QTextLine line = laid.text->createLine(); line.isValid(); line = laid.text->createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, y));
                laid.placed.lines.emplace_back(0, y, line.naturalTextWidth(), line.height());
                y += std::ceil(line.ascent() + line.descent() + line.leading()) + lineSpacing;
            }
            laid.text->endLayout();
        }
        y += paragraph.spacingAfter * pixelsPerPoint;
    }
    return paragraphs;
}

// Draws the sheet on a prepared printer, black on white; false when the printer would not start
// or end its job. A line that would cross the bottom of the page begins the next one.
bool draw(const RecoverySheet& sheet, QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    // The painter's origin is the corner of the area inside the margins.
    const QSizeF page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    const std::vector<Laid> paragraphs = laidOut(sheet, printer, page.width());
    painter.fillRect(QRectF(QPointF(0, 0), page), Qt::white);
    painter.setPen(Qt::black);
    double top = 0;
    for (const Laid& paragraph : paragraphs) {
        for (std::size_t line = 0; line < paragraph.placed.lines.size(); ++line) {
            const QRectF& box = paragraph.placed.lines[line];
            if (box.bottom() - top > page.height() && box.top() > top) {
                printer.newPage();
                top = box.top();
                painter.fillRect(QRectF(QPointF(0, 0), page), Qt::white);
            }
            paragraph.draw(painter, line, QPointF(0, -top));
        }
    }
    return painter.end();
}

}  // namespace

QtRecoverySheetPrinter::QtRecoverySheetPrinter(QWidget* dialogParent, std::unique_ptr<QPrinter> printer)
    : dialogParent_(dialogParent), printer_(std::move(printer)) {}

QtRecoverySheetPrinter::~QtRecoverySheetPrinter() { delete dialog_.data(); }

void QtRecoverySheetPrinter::print(const RecoverySheet& sheet, std::function<void()> refused) {
    delete dialog_.data();
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    prepare(*printer_);
    // Opened, not run: a lock firing meanwhile may delete the page that asked, and the dialog
    // (its child) with it, without a loop of this call still running on the stack.
    auto* dialog = new QPrintDialog(printer_.get(), dialogParent_);
    dialog->setObjectName(dialogName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QPrinter* printer = printer_.get();
    QObject::connect(dialog, &QDialog::accepted, dialog,
                     [printer, kept = keptSheet(sheet), refused = std::move(refused)] {
                         if (!render(*kept, *printer) && refused) refused();
                     });
    dialog_ = dialog;
    dialog->open();
}

void QtRecoverySheetPrinter::prepare(QPrinter& printer) {
    printer.setFullPage(false);
    printer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Point);
    printer.setDocName(QString::fromUtf8(RecoverySheet::title.data(), RecoverySheet::title.size()));
}

std::vector<QtRecoverySheetPrinter::PlacedParagraph> QtRecoverySheetPrinter::layout(
    const RecoverySheet& sheet, QPaintDevice& device, double width) {
    std::vector<PlacedParagraph> placed;
    for (Laid& paragraph : laidOut(sheet, device, width)) placed.push_back(std::move(paragraph.placed));
    return placed;
}

bool QtRecoverySheetPrinter::render(const RecoverySheet& sheet, QPrinter& printer) {
    const QString fileName = printer.outputFileName();
    if (fileName.isEmpty()) {
        draw(sheet, printer);  // the print system reports on its jobs
        return true;
    }
    // The sheet holds the code: it is written to a new file of the user's alone (0600, created
    // exclusively) in the same folder, then renamed into place. Nothing already under the name,
    // nor any other file it is a link to, is ever written through.
    std::error_code failed;
    const std::filesystem::path target =
        std::filesystem::absolute(std::filesystem::path(QFile::encodeName(fileName).toStdString()), failed);
    if (failed || !replaceable(target)) return false;
    try {
        AtomicFile::TemporaryFile file(target.parent_path());
        printer.setOutputFileName(QFile::decodeName(QByteArray::fromStdString(file.path())));
        const bool drawn = draw(sheet, printer);
        printer.setOutputFileName(fileName);
        return drawn && replaceable(target) && file.commit(target, true) == AtomicFile::Outcome::written;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace tirelo
