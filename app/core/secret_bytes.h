#pragma once

// Bytes of a key, password or token. The buffer is zeroed when it goes away and has no stream or
// debug output, so a secret is never printed by accident.

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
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

} // namespace marlix
