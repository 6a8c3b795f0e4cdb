#pragma once

#include <QPointer>
#include <memory>

#include "Tirelo/session/RecoverySheet.h"

class QPrinter;
#include <QPrintDialog>
class QWidget;

namespace tirelo {

// Prints the recovery sheet through a print dialog opened without a nested event loop: a lock
// may fire while it is open, and nothing is deleted under a running loop. The printer's choices
// carry over from one print to the next.
class RecoverySheetDialogPrinter final : public RecoverySheetPrinter {
public:
    RecoverySheetDialogPrinter();
    ~RecoverySheetDialogPrinter() override;

    // Opens the dialog over the active window and returns; the sheet prints once it is accepted.
    void print(const RecoverySheet& sheet, std::function<void()> refused) override;
    // The dialog while it is open.
    QPrintDialog* dialog() const { return dialog_; }
    // The printer the dialog sets up; made on the first print.
    QPrinter* printer() const { return printer_.get(); }

private:
    std::shared_ptr<QPrinter> printer_;
    QPointer<QPrintDialog> dialog_;
};

}  // namespace tirelo
