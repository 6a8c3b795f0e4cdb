#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tirelo {

// Outcomes of the key cache's lower layers, as keychain status codes. The Linux outcomes map
// onto them as follows (the key cache treats each code as the original keychain would):
//
//   success            0       done
//   itemNotFound       -25300  no item with this service and account
//   duplicateItem      -25299  an add found the item already there (the Secret Service
//                              replaces on add, so only a fake store answers it)
//   authFailed         -25293  the finger did not match, or fprintd (polkit) refused the check
//   userCanceled       -128    the fingerprint check was cancelled or timed out, or the keyring's
//                              unlock prompt was dismissed (the item stayed locked)
//   notAvailable       -25291  no Secret Service (or no session bus), no fingerprint reader,
//                              no enrolled finger
//   internalComponent  -2070   any other failure of D-Bus, the Secret Service or fprintd
namespace keychainStatus {
constexpr std::int32_t success = 0;
constexpr std::int32_t itemNotFound = -25300;
constexpr std::int32_t duplicateItem = -25299;
constexpr std::int32_t authFailed = -25293;
constexpr std::int32_t userCanceled = -128;
constexpr std::int32_t notAvailable = -25291;
constexpr std::int32_t internalComponent = -2070;
}  // namespace keychainStatus

// Bytes of a secret, wiped when destroyed.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() { wipe(); }

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    void wipe() noexcept;
    std::vector<std::uint8_t> bytes_;
};

// One generic secret by service and account in the user's secret store. Its calls block; the
// key cache makes them on a thread of its own.
class SecretStore {
public:
    SecretStore() = default;
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;
    virtual ~SecretStore() = default;

    // Reaches the store and opens a session on it; false when none answers. Touches no item.
    virtual bool connect() = 0;
    // Adds the item; the store may unlock its collection first (its own prompt).
    virtual std::int32_t add(const std::string& service, const std::string& account,
                             std::span<const std::uint8_t> secret) = 0;
    // Removes every matching item, unlocking first when the collection is locked.
    virtual std::int32_t remove(const std::string& service, const std::string& account) = 0;
    // Whether the item exists, locked or not, without any prompt.
    virtual std::int32_t find(const std::string& service, const std::string& account) = 0;
    // The item's secret, unlocking first when needed; success with nothing when the item holds
    // no secret.
    virtual std::int32_t read(const std::string& service, const std::string& account,
                              std::optional<SecretBytes>& secret) = 0;
    // Ends the call under way, from any thread, and every later one: for a store that is going.
    virtual void cancel() {}
};

}  // namespace tirelo
