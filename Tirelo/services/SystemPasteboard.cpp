#include "Tirelo/services/SystemPasteboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

#include "TireloCore/base/Bytes.h"

namespace tirelo {

namespace {

// A secret as the clipboard holds it: one UTF-8 buffer, which every reading of it as bytes (the
// desktop's requests included) shares rather than copies, overwritten when the clipboard lets it
// go (a clear, a later copy, another program's copy, the quit).
class ConcealedMimeData final : public QMimeData {
public:
    explicit ConcealedMimeData(std::string_view value)
        : value_(value.data(), static_cast<qsizetype>(value.size())) {
        setData(QStringLiteral("text/plain"), value_);
        setData(QString::fromLatin1(SystemPasteboard::passwordManagerHintType),
                QByteArray(SystemPasteboard::passwordManagerHintValue));
        setData(QString::fromLatin1(SystemPasteboard::concealedType), QByteArray());
    }
    ~ConcealedMimeData() override {
        // In place: the copy kept under "text/plain" is this very buffer.
        if (!value_.isEmpty())
            wipe(const_cast<char*>(value_.constData()), static_cast<std::size_t>(value_.size()));
    }

private:
    QByteArray value_;
};

QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

}  // namespace

SystemPasteboard::SystemPasteboard() {
    if (QClipboard* board = clipboard()) {
        connect(board, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard) ++changes_;
        });
    }
}

std::int64_t SystemPasteboard::changeCount() {
    QClipboard* board = clipboard();
    if (ownedAfterWrite_ && board && !board->ownsClipboard()) {
        ownedAfterWrite_ = false;
        ++changes_;
    }
    return changes_;
}

void SystemPasteboard::writeConcealed(std::string_view value) {
    QClipboard* board = clipboard();
    if (!board) return;
    board->setMimeData(new ConcealedMimeData(value), QClipboard::Clipboard);
    ownedAfterWrite_ = board->ownsClipboard();
}

void SystemPasteboard::clearContents() {
    // Giving the clipboard up here is no one else's copy.
    ownedAfterWrite_ = false;
    if (QClipboard* board = clipboard()) board->clear(QClipboard::Clipboard);
}

}  // namespace tirelo
