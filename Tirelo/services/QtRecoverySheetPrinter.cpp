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

namespace tirelo {

QtRecoverySheetPrinter::QtRecoverySheetPrinter(QWidget* dialogParent) : dialogParent_(dialogParent) {}

QtRecoverySheetPrinter::~QtRecoverySheetPrinter() = default;

void QtRecoverySheetPrinter::print(const RecoverySheet& sheet) {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    prepare(*printer_);
    QPrintDialog dialog(printer_.get(), dialogParent_);
    if (dialog.exec() != QDialog::Accepted) return;
    render(sheet, *printer_);
}

void QtRecoverySheetPrinter::prepare(QPrinter& printer) {
    printer.setFullPage(false);
    printer.setPageMargins(QMarginsF(margin, margin, margin, margin), QPageLayout::Point);
    printer.setDocName(QString::fromUtf8(RecoverySheet::title.data(), RecoverySheet::title.size()));
}

std::unique_ptr<QTextDocument> QtRecoverySheetPrinter::document(const RecoverySheet& sheet, QPaintDevice& device) {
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
        block.setLineHeight(RecoverySheet::lineSpacing * pixelsPerPoint, QTextBlockFormat::LineDistanceHeight);
        QFont font = QFontDatabase::systemFont(paragraph.font == RecoverySheetParagraph::Font::monospaced
                                                   ? QFontDatabase::FixedFont
                                                   : QFontDatabase::GeneralFont);
        font.setPointSizeF(paragraph.pointSize);
        font.setWeight(paragraph.weight == RecoverySheetParagraph::Weight::semibold ? QFont::DemiBold : QFont::Normal);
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
