#include "Tirelo/services/QtRecoverySheetPrinter.h"

#include <QAbstractTextDocumentLayout>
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
        cursor.insertText(QString::fromStdString(paragraph.text), characters);
    }
    return document;
}

void QtRecoverySheetPrinter::render(const RecoverySheet& sheet, QPrinter& printer) {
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
