#pragma once

#include <QObject>
#include <cstdint>
#include <string_view>

#include "Tirelo/services/PasteboardWriting.h"

namespace tirelo {

// The desktop's clipboard through QClipboard, never the primary selection. Must be used on the
// main thread, while the QGuiApplication lives.
class SystemPasteboard final : public QObject, public PasteboardWriting {
    Q_OBJECT
public:
    // The marker clipboard managers (Klipper, CopyQ, ...) honour: a value under this type is not
    // kept in their history, nor restored after a clear.
    static constexpr const char* passwordManagerHintType = "x-kde-passwordManagerHint";
    static constexpr const char* passwordManagerHintValue = "secret";
    // The same marker under its other name, offered as well.
    static constexpr const char* concealedType = "org.nspasteboard.ConcealedType";

    SystemPasteboard();

    std::int64_t changeCount() override;
    void writeConcealed(std::string_view value) override;
    void clearContents() override;

private:
    std::int64_t changes_ = 0;
    // Whether the platform said it owned the clipboard right after the last write: a later loss
    // of ownership is then another program's copy, even when no change was announced.
    bool ownedAfterWrite_ = false;
};

}  // namespace tirelo
