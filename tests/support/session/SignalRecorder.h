#pragma once

#include <QObject>
#include <string>
#include <string_view>
#include <vector>

namespace tirelo::test {

// Listens to every change signal of an observable object ("xChanged" for property x, its own
// and its subclasses' but not QObject's) and keeps the names of the properties that notified,
// in order.
class SignalRecorder final : public QObject {
    Q_OBJECT

public:
    explicit SignalRecorder(QObject& observed);

    const std::vector<std::string>& notified() const { return notified_; }
    int count(std::string_view property) const;
    void clear() { notified_.clear(); }

    // The properties that the recorder listens to, in declaration order.
    const std::vector<std::string>& observable() const { return observable_; }

private Q_SLOTS:
    void record();

private:
    std::vector<std::string> notified_;
    std::vector<std::string> observable_;
};

}  // namespace tirelo::test
