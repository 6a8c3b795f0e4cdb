#include "Tirelo/services/QtRecoverySheetPrinter.h"

#include <fcntl.h>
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

// The file a PDF printer writes, made readable by its owner alone before anything is written in
// it (the printer would create it with the umask's mode). False when it cannot be: a link, no
// regular file, someone else's file.
bool madePrivate(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat status {};
    const bool made = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return made;
}

}  // namespace

QtRecoverySheetPrinter::QtRecoverySheetPrinter(QWidget* dialogParent, std::unique_ptr<QPrinter> printer)
    : dialogParent_(dialogParent), printer_(std::move(printer)) {}

QtRecoverySheetPrinter::~QtRecoverySheetPrinter() { delete dialog_.data(); }

void QtRecoverySheetPrinter::print(const RecoverySheet& sheet) {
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
                     [printer, kept = keptSheet(sheet)] { render(*kept, *printer); });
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

void QtRecoverySheetPrinter::render(const RecoverySheet& sheet, QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() &&
        !madePrivate(printer.outputFileName()))
        return;
    QPainter painter;
    if (!painter.begin(&printer)) return;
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
    painter.end();
}

}  // namespace tirelo
