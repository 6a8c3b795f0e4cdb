#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "TireloCore/base/Bytes.h"

namespace tirelo {

// One paragraph of the printed recovery sheet, drawn in black. Sizes and spacings in points.
struct RecoverySheetParagraph {
    enum class Font { system, monospaced };
    enum class Weight { regular, semibold };

    std::string text;  // without the line feed that ends the paragraph
    Font font = Font::system;
    double pointSize = 13;
    Weight weight = Weight::regular;
    double spacingAfter = 0;  // the space below the paragraph
    // The code itself: the printer never hands its text to Qt as a string.
    bool secret = false;

    // One paragraph holds the code: every copy overwrites its text when it goes.
    ~RecoverySheetParagraph() { wipe(text); }

    friend bool operator==(const RecoverySheetParagraph&, const RecoverySheetParagraph&) = default;
};

// The one-page sheet that carries a recovery code. It holds the code in clear: it prints the
// mask, never a paragraph's text.
struct RecoverySheet {
    // Also the name of the print job.
    static constexpr std::string_view title = "Code de secours du tirelo";
    // Between the lines of every paragraph.
    static constexpr double lineSpacing = 3;

    std::vector<RecoverySheetParagraph> paragraphs;

    friend bool operator==(const RecoverySheet&, const RecoverySheet&) = default;
};

std::ostream& operator<<(std::ostream& out, const RecoverySheetParagraph& paragraph);
void PrintTo(const RecoverySheetParagraph& paragraph, std::ostream* out);
std::ostream& operator<<(std::ostream& out, const RecoverySheet& sheet);
void PrintTo(const RecoverySheet& sheet, std::ostream* out);

// Hands a sheet to the user's printer (the print dialog, then the job). Whether it printed or was
// cancelled is not reported; `refused` runs, on the main thread, when the sheet was to be saved
// as a file and nothing could be written under that name.
class RecoverySheetPrinter {
public:
    RecoverySheetPrinter() = default;
    RecoverySheetPrinter(const RecoverySheetPrinter&) = delete;
    RecoverySheetPrinter& operator=(const RecoverySheetPrinter&) = delete;
    virtual ~RecoverySheetPrinter() = default;

    virtual void print(const RecoverySheet& sheet, std::function<void()> refused) = 0;
};

}  // namespace tirelo
