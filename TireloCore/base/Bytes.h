#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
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

// An allocator whose blocks are overwritten before they are freed: a buffer of secrets that grows
// leaves nothing readable in the blocks it outgrew.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* block, std::size_t n) noexcept {
        wipe(block, n * sizeof(T));
        std::allocator<T>().deallocate(block, n);
    }
    template <class U>
    friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) {
        return true;
    }
};

// Text being built out of secrets: every buffer it takes is overwritten when freed. A short one sits
// inside the string itself, which its owner wipes where it lies.
using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
template <class T>
using WipedVector = std::vector<T, WipingAllocator<T>>;

// Overwrites every text of the list, then frees them all; a list that grows through pushWiped
// leaves no copy behind either.
void wipe(std::vector<std::string>& texts);
// Appends `item`, growing the list into a larger block first where it is full, with `wipeLeft`
// overwriting what the moves left in the old one (the short texts that sit inside strings).
template <class T, class WipeLeft>
void pushWiped(std::vector<T>& items, T&& item, WipeLeft wipeLeft) {
    if (items.size() == items.capacity()) {
        std::vector<T> larger;
        larger.reserve(items.empty() ? 4 : 2 * items.size());
        for (T& kept : items) larger.push_back(std::move(kept));
        for (T& left : items) wipeLeft(left);
        items = std::move(larger);
    }
    items.push_back(std::move(item));
}
inline void pushWiped(std::vector<std::string>& texts, std::string&& text) {
    pushWiped(texts, std::move(text), [](std::string& left) { wipe(left); });
}
// Gives the list the room of exactly its size, the same way.
void shrinkWiped(std::vector<std::string>& texts);

// Overwrites `value` (a text, bytes, a list of texts) when the scope ends, however it ends.
template <class T>
class WipedAtExit {
public:
    explicit WipedAtExit(T& value) : value_(value) {}
    WipedAtExit(const WipedAtExit&) = delete;
    WipedAtExit& operator=(const WipedAtExit&) = delete;
    ~WipedAtExit() { wipe(value_); }

private:
    T& value_;
};

// Overwrites the stack below the caller, where the calls it made left their locals (a decoder's
// buffers, a library's short strings): after work over many secrets.
void scrubStack();

namespace detail {
template <class Work>
[[gnu::noinline]] decltype(auto) inFramesOfItsOwn(Work& work) {
    return work();
}
}  // namespace detail

// Runs `work` in frames of its own, then overwrites the stack they used, however it ends: a
// worker's thread lives on (a pool's, or a stack the system keeps for the next thread) with what
// the work's locals held.
template <class Work>
decltype(auto) inScrubbedFrames(Work&& work) {
    struct Scrubbed {
        ~Scrubbed() { scrubStack(); }
    } scrubbed;
    return detail::inFramesOfItsOwn(work);
}

// The text shown wherever a secret would be printed.
inline constexpr std::string_view secretMask =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

}  // namespace tirelo
