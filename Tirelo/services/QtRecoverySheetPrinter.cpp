#include "Tirelo/services/QtRecoverySheetPrinter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QMarginsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <cerrno>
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

// Draws the sheet on a prepared printer; false when the printer would not start or end its job.
bool draw(const RecoverySheet& sheet, QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    // The painter's origin is the corner of the area inside the margins.
    const QSizeF page = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    std::unique_ptr<QTextDocument> document = QtRecoverySheetPrinter::document(sheet, printer);
    document->setPageSize(page);
    const int pages = document->pageCount();
    for (int index = 0; index < pages; ++index) {
        if (index > 0) printer.newPage();
        const QRectF shown(0, index * page.height(), page.width(), page.height());
        painter.save();
        painter.fillRect(QRectF(QPointF(0, 0), page), Qt::white);
        painter.translate(0, -shown.top());
        document->drawContents(&painter, shown);
        painter.restore();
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

std::unique_ptr<QTextDocument> QtRecoverySheetPrinter::document(const RecoverySheet& sheet,
                                                                QPaintDevice& device) {
    auto document = std::make_unique<QTextDocument>();
    document->documentLayout()->setPaintDevice(&device);
    document->setDocumentMargin(0);
    // The layout takes block spacings as pixels at 96 per inch and scales them to the device;
    // the sheet gives points.
    constexpr double pixelsPerPoint = 96.0 / 72.0;
    QTextCursor cursor(document.get());
    bool first = true;
    for (const RecoverySheetParagraph& paragraph : sheet.paragraphs) {
        QTextBlockFormat block;
        block.setBottomMargin(paragraph.spacingAfter * pixelsPerPoint);
        block.setLineHeight(RecoverySheet::lineSpacing * pixelsPerPoint,
                            QTextBlockFormat::LineDistanceHeight);
        QFont font = QFontDatabase::systemFont(paragraph.font == RecoverySheetParagraph::Font::monospaced
                                                   ? QFontDatabase::FixedFont
                                                   : QFontDatabase::GeneralFont);
        font.setPointSizeF(paragraph.pointSize);
        font.setWeight(paragraph.weight == RecoverySheetParagraph::Weight::semibold ? QFont::DemiBold
                                                                                    : QFont::Normal);
        QTextCharFormat characters;
        characters.setFont(font);
        characters.setForeground(Qt::black);
        if (first) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(characters);
            first = false;
        } else {
            cursor.insertBlock(block, characters);
        }
        QString text = QString::fromStdString(paragraph.text);
        cursor.insertText(text, characters);
        // This paragraph may be the code: overwritten, unless the document took this very buffer.
        QString::DataPointer& d = text.data_ptr();
        if (d.d_ptr() && !d.isShared() && d.size)
            wipe(d.data(), static_cast<std::size_t>(d.size) * sizeof(char16_t));
    }
    return document;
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
