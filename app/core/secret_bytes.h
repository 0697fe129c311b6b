#pragma once

// Bytes of a key, password or token. The buffer is zeroed when it goes away and has no stream or
// debug output, so a secret is never printed by accident.

#include <QByteArray>
#include <QString>

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marlix {

class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size) : bytes_(size, 0) {}
    SecretBytes(const std::uint8_t *data, std::size_t size) : bytes_(data, data + size) {}
    explicit SecretBytes(std::string_view text)
        : bytes_(reinterpret_cast<const std::uint8_t *>(text.data()),
                 reinterpret_cast<const std::uint8_t *>(text.data()) + text.size())
    {
    }
    SecretBytes(const SecretBytes &other) : bytes_(other.bytes_) {}
    SecretBytes(SecretBytes &&other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    SecretBytes &operator=(const SecretBytes &other)
    {
        if (this != &other) {
            wipe();
            bytes_ = other.bytes_;
        }
        return *this;
    }
    SecretBytes &operator=(SecretBytes &&other) noexcept
    {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }
    ~SecretBytes() { wipe(); }

    std::uint8_t *data() { return bytes_.data(); }
    const std::uint8_t *data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }

    // Constant-time comparison.
    bool operator==(const SecretBytes &other) const
    {
        return bytes_.size() == other.bytes_.size()
            && (bytes_.empty() || CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0);
    }

    void wipe()
    {
        if (!bytes_.empty())
            OPENSSL_cleanse(bytes_.data(), bytes_.size());
        bytes_.clear();
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Zeroes memory before it is freed, so a string or vector on it leaves no copy of a secret behind,
// even where it grew and moved.
template<typename T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template<typename U>
    WipingAllocator(const WipingAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
    void deallocate(T *p, std::size_t n) noexcept
    {
        OPENSSL_cleanse(p, n * sizeof(T));
        std::allocator<T>{}.deallocate(p, n);
    }

    template<typename U>
    bool operator==(const WipingAllocator<U> &) const noexcept
    {
        return true;
    }
};

// The text of a secret (a derived password secret): its buffers are wiped when freed. Texts too
// short for a buffer of their own live in the object itself: wipe them with wipeText.
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Zeroes the text's bytes and empties it.
template<typename Text>
void wipeText(Text &text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// Zeroes the bytes when this array is their only holder and gives true; bytes shared with another
// array belong to that holder too and are left as they are.
inline bool wipeIfUnshared(QByteArray &bytes)
{
    if (bytes.isEmpty() || !bytes.isDetached())
        return false;
    OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return true;
}

// The same for a text: its whole buffer (room before and after the characters too) is zeroed when
// this string is its only holder. Gives whether it was.
inline bool wipeIfUnshared(QString &text)
{
    auto &d = text.data_ptr();
    if (d.isShared() || d.constAllocatedCapacity() == 0)
        return false;
    OPENSSL_cleanse(d.data() - d.freeSpaceAtBegin(), static_cast<std::size_t>(d.constAllocatedCapacity()) * sizeof(char16_t));
    return true;
}

} // namespace marlix
