/*
 * Finds an object's change signals through its meta-object, connects them to one slot, and turns
 * the emitting signal's name back into a property name.
 */
#include "tests/support/session/SignalRecorder.h"

#include <QMetaMethod>
#include <algorithm>
#include <stdexcept>

namespace tirelo::test {

namespace {

constexpr std::string_view suffix = "Changed";

}  // namespace

SignalRecorder::SignalRecorder(QObject& observed) {
    const QMetaObject* meta = observed.metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const std::string name = method.name().toStdString();
        if (method.methodType() != QMetaMethod::Signal || method.parameterCount() != 0) continue;
        // A signal named just "Changed" is refused too: its property name would be empty.
        if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
        // Direct, so record() runs within the emission and needs no event loop.
        if (!QObject::connect(&observed, method, this, slot, Qt::DirectConnection)) {
            throw std::logic_error("cannot listen to " + name);
        }
        observable_.push_back(name.substr(0, name.size() - suffix.size()));
    }
}

int SignalRecorder::count(std::string_view property) const {
    return static_cast<int>(std::count(notified_.begin(), notified_.end(), property));
}

void SignalRecorder::record() {
    // sender() holds only while a signal runs this slot. The constructor's filter guarantees the
    // suffix cut below: "stageChanged" gives "stage".
    const std::string name = sender()->metaObject()->method(senderSignalIndex()).name().toStdString();
    notified_.push_back(name.substr(0, name.size() - suffix.size()));
}

}  // namespace tirelo::test
