#pragma once

#include <memory>

#include "Tirelo/session/RecoverySheet.h"

class QPaintDevice;
class QPrinter;
class QTextDocument;
class QWidget;

namespace tirelo {

// Prints the recovery sheet on one page through the print dialog. The printer's settings (the
// one chosen, paper, orientation) carry over from one print to the next; the margins are set
// each time.
class QtRecoverySheetPrinter final : public RecoverySheetPrinter {
public:
    // Each side of the page, in points.
    static constexpr double margin = 72;

    explicit QtRecoverySheetPrinter(QWidget* dialogParent = nullptr);
    ~QtRecoverySheetPrinter() override;

    // Shows the print dialog (modal) and prints unless it is cancelled.
    void print(const RecoverySheet& sheet) override;

    // Sets the margins and the job's title: the text then fills the paper less the margins.
    static void prepare(QPrinter& printer);
    // Draws the sheet on a prepared printer, with no dialog.
    static void render(const RecoverySheet& sheet, QPrinter& printer);
    // The sheet as a document laid out for `device`.
    static std::unique_ptr<QTextDocument> document(const RecoverySheet& sheet, QPaintDevice& device);

private:
    QWidget* dialogParent_;
    std::unique_ptr<QPrinter> printer_;
};

}  // namespace tirelo
