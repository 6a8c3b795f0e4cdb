#include "Tirelo/services/SystemPasteboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

namespace tirelo {

namespace {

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
    auto* data = new QMimeData;
    data->setText(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    data->setData(QString::fromLatin1(passwordManagerHintType), QByteArray(passwordManagerHintValue));
    data->setData(QString::fromLatin1(concealedType), QByteArray());
    board->setMimeData(data, QClipboard::Clipboard);
    ownedAfterWrite_ = board->ownsClipboard();
}

void SystemPasteboard::clearContents() {
    // Giving the clipboard up here is no one else's copy.
    ownedAfterWrite_ = false;
    if (QClipboard* board = clipboard()) board->clear(QClipboard::Clipboard);
}

}  // namespace tirelo
