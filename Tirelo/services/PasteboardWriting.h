#pragma once

#include <cstdint>
#include <string_view>

namespace tirelo {

// The clipboard as the secret clipboard needs it.
class PasteboardWriting {
public:
    PasteboardWriting() = default;
    PasteboardWriting(const PasteboardWriting&) = delete;
    PasteboardWriting& operator=(const PasteboardWriting&) = delete;
    virtual ~PasteboardWriting() = default;

    // Grows with every change of the clipboard's contents, by this program or another.
    virtual std::int64_t changeCount() = 0;
    // Puts `value` on the clipboard as plain text, marked for clipboard managers as a secret.
    virtual void writeConcealed(std::string_view value) = 0;
    virtual void clearContents() = 0;
};

}  // namespace tirelo
