#pragma once

// Fixed keys of the crypto targets: the right one, under which the seeds were sealed, and a wrong
// one that differs in a single bit. Nothing may ever open under the wrong one.

#include "core/secret_bytes.h"

#include <QByteArray>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace marlix::fuzz {

inline SecretBytes rightKey()
{
    std::uint8_t bytes[32];
    for (int i = 0; i < 32; ++i)
        bytes[i] = static_cast<std::uint8_t>(0x11 * (i % 15) + 3);
    return SecretBytes(bytes, 32);
}

inline SecretBytes wrongKey()
{
    SecretBytes key = rightKey();
    key.data()[31] ^= 0x01;
    return key;
}

inline QByteArray fixedNonce()
{
    return QByteArray("fuzz-nonce12", 12);
}

// Seeds are written by the targets themselves: run any target binary with MARLIX_FUZZ_SEEDS set to
// a folder and it writes its seeds there and exits.
inline const char *seedFolder()
{
    return std::getenv("MARLIX_FUZZ_SEEDS");
}

inline void writeSeed(const char *name, std::string_view bytes)
{
    const std::filesystem::path folder(seedFolder());
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace marlix::fuzz
