#include "Tirelo/shell/RecoverySheetDialogPrinter.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>

#include "Tirelo/services/QtRecoverySheetPrinter.h"

namespace tirelo {

RecoverySheetDialogPrinter::RecoverySheetDialogPrinter() = default;

RecoverySheetDialogPrinter::~RecoverySheetDialogPrinter() { delete dialog_.data(); }

void RecoverySheetDialogPrinter::print(const RecoverySheet& sheet, std::function<void()> refused) {
    if (dialog_) {
        dialog_->raise();
        return;
    }
    if (!printer_) printer_ = std::make_shared<QPrinter>(QPrinter::HighResolution);
    QtRecoverySheetPrinter::prepare(*printer_);
    auto* dialog = new QPrintDialog(printer_.get(), QApplication::activeWindow());
    dialog->setObjectName(QStringLiteral("impressionDuCodeDeSecours"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    // The sheet travels with the dialog, so the code lives no longer than it.
    auto kept = std::make_shared<RecoverySheet>(sheet);
    std::weak_ptr<QPrinter> printer = printer_;
    QObject::connect(dialog, &QDialog::accepted, dialog, [kept, printer, refused = std::move(refused)] {
        if (auto target = printer.lock();
            target && !QtRecoverySheetPrinter::render(*kept, *target) && refused)
            refused();
    });
    // Free for the next print as soon as this one is answered.
    QObject::connect(dialog, &QDialog::finished, dialog, [this] { dialog_ = nullptr; });
    dialog->open();
}

}  // namespace tirelo
