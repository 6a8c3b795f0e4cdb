#pragma once

#include <QFont>
#include <QPointer>
#include <QRectF>
#include <memory>
#include <vector>

#include "Tirelo/session/RecoverySheet.h"

class QPaintDevice;
class QPrintDialog;
class QPrinter;
class QWidget;

namespace tirelo {

// Prints the recovery sheet on one page through the print dialog. The printer's settings (the
// one chosen, paper, orientation) carry over from one print to the next; the margins are set
// each time.
class QtRecoverySheetPrinter final : public RecoverySheetPrinter {
public:
    // Each side of the page, in points.
    static constexpr double margin = 72;

    // The dialog's object name.
    static constexpr const char* dialogName = "impressionDuCodeDeSecours";

    // `printer`: where the sheets go (a high-resolution printer when none is given).
    explicit QtRecoverySheetPrinter(QWidget* dialogParent = nullptr,
                                    std::unique_ptr<QPrinter> printer = nullptr);
    // Closes a dialog still open: nothing is printed.
    ~QtRecoverySheetPrinter() override;

    // Opens the print dialog, window-modal, and returns at once: the sheet prints once the dialog
    // is accepted; a rejected or destroyed dialog (its window closed) prints nothing. No event
    // loop runs inside this call. A dialog already open is closed first.
    void print(const RecoverySheet& sheet, std::function<void()> refused) override;
    // The dialog while it is open.
    QPrintDialog* openDialog() const { return dialog_; }

    // Sets the margins and the job's title: the text then fills the paper less the margins.
    static void prepare(QPrinter& printer);
    // Draws the sheet on a prepared printer, with no dialog. A file is written aside and renamed
    // into place; false when it was refused (a link, a folder or someone else's file under its
    // name) or could not be written, and nothing was written under its name then.
    static bool render(const RecoverySheet& sheet, QPrinter& printer);

    // One paragraph as the sheet lays it out: its font and the box of each of its lines, in the
    // device's pixels from the corner inside the margins.
    struct PlacedParagraph {
        QFont font;
        std::vector<QRectF> lines;
    };
    // The sheet laid out `width` pixels wide on `device`, as `render` draws it. The code's
    // paragraph never goes through Qt's text classes: its glyphs are found one character at a time,
    // so no string of Qt's, which Qt frees unwiped, ever holds it.
    static std::vector<PlacedParagraph> layout(const RecoverySheet& sheet, QPaintDevice& device,
                                               double width);

private:
    QWidget* dialogParent_;
    std::unique_ptr<QPrinter> printer_;
    QPointer<QPrintDialog> dialog_;
};

}  // namespace tirelo
