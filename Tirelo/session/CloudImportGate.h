#pragma once

#include <QFuture>
#include <chrono>

namespace tirelo {

// Knows whether a copy of the vault may still arrive on this machine from the user's cloud
// storage. The program passes none; the session still honours one that is given.
class CloudImportGate {
public:
    CloudImportGate() = default;
    CloudImportGate(const CloudImportGate&) = delete;
    CloudImportGate& operator=(const CloudImportGate&) = delete;
    virtual ~CloudImportGate() = default;

    // A cloud copy of the vault may still arrive.
    virtual bool isActive() const = 0;
    // Waits at most `timeout`; true while an import is still under way, false once it settled.
    virtual QFuture<bool> waitForImport(std::chrono::milliseconds timeout) = 0;
};

}  // namespace tirelo
