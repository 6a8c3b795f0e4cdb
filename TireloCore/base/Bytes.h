#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tirelo {

// Plain bytes: sealed boxes, salts, attachment contents as stored.
using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string stringOf(std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Bytes that hold a secret: wiped when destroyed, masked when printed. The size is fixed at
// construction so the buffer never reallocates and leaves no unwiped copy behind.
class SecureBytes {
public:
    SecureBytes() = default;
    explicit SecureBytes(std::size_t size);
    explicit SecureBytes(std::span<const std::uint8_t> bytes);
    explicit SecureBytes(std::string_view text);
    // Takes the buffer over as it is (no copy): what it holds is wiped when this value is.
    static SecureBytes adopt(Bytes&& bytes) noexcept;
    SecureBytes(const SecureBytes& other);
    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(const SecureBytes& other);
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    ~SecureBytes();

    std::size_t size() const { return data_.size(); }
    bool empty() const { return data_.empty(); }
    std::uint8_t* data() { return data_.data(); }
    const std::uint8_t* data() const { return data_.data(); }
    std::span<std::uint8_t> span() { return data_; }
    std::span<const std::uint8_t> span() const { return data_; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_.data()), data_.size()}; }

    // Wipes the content and leaves the value empty.
    void clear();

    // Constant-time comparison of the content.
    friend bool operator==(const SecureBytes& a, const SecureBytes& b);

private:
    std::vector<std::uint8_t> data_;
};

std::ostream& operator<<(std::ostream& out, const SecureBytes&);
void PrintTo(const SecureBytes&, std::ostream* out);

// Wipes a buffer that held a secret (a password copy, a derived key).
void wipe(void* data, std::size_t size);
void wipe(std::string& text);
void wipe(Bytes& bytes);

// The text shown wherever a secret would be printed.
inline constexpr std::string_view secretMask =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

}  // namespace tirelo
