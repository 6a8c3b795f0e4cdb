#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

namespace tirelo {

// One program per user: the first start owns the name "org.velmo.tirelo" on the session bus;
// a later start asks it to show its main window instead of opening the vault a second time.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velmo.tirelo.Instance")

public:
    static constexpr const char* serviceName = "org.velmo.tirelo";
    static constexpr const char* objectPath = "/org/velmo/tirelo";
    static constexpr const char* interfaceName = "org.velmo.tirelo.Instance";

    enum class Claim { first, another, noBus };

    explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);
    ~SingleInstance() override;

    // A running program answers from its event loop at once; one that does not answer within
    // this is taken as hung, so that a start never waits long without a window.
    static constexpr int answerTimeoutMs = 1500;

    // Takes the name; `another` when a running program holds it. The bus gives the name to one
    // start only, and a program that holds it keeps it until it ends.
    Claim claim();
    // Asks the running program to show its main window; true once it answered.
    static bool askRunningInstance(QDBusConnection bus, int timeoutMs = answerTimeoutMs);

    // What a request runs.
    void setOnShowMainWindow(std::function<void()> action) { onShow_ = std::move(action); }

public Q_SLOTS:
    Q_SCRIPTABLE void ShowMainWindow();

private:
    QDBusConnection bus_;
    std::function<void()> onShow_;
    bool registered_ = false;
};

}  // namespace tirelo
