#include "winrt/winrt_iid.h"

#include <QCryptographicHash>

namespace marlix::winrt {

namespace {

// The namespace of the derivation: 11f47ad5-7b73-42c0-abae-878b1e16adee, in its byte order.
constexpr std::array<std::uint8_t, 16> kNamespace{0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                                  0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QByteArray iidText(const Iid &iid)
{
    QByteArray bytes;
    bytes.reserve(16);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((iid.data1 >> shift) & 0xff));
    bytes.append(char(iid.data2 >> 8)).append(char(iid.data2 & 0xff));
    bytes.append(char(iid.data3 >> 8)).append(char(iid.data3 & 0xff));
    for (auto b : iid.data4)
        bytes.append(char(b));
    const QByteArray hex = bytes.toHex();
    return hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' + hex.mid(20);
}

std::optional<Iid> iidFromText(std::string_view text)
{
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[n++] = std::uint8_t(high * 16 + low);
        i += 2;
    }
    Iid iid;
    iid.data1 = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
    iid.data2 = std::uint16_t(bytes[4] << 8 | bytes[5]);
    iid.data3 = std::uint16_t(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        iid.data4[i] = bytes[8 + i];
    return iid;
}

QByteArray interfaceSignature(const Iid &iid)
{
    return '{' + iidText(iid) + '}';
}

QByteArray genericSignature(const Iid &generic, std::initializer_list<QByteArray> arguments)
{
    QByteArray signature = "pinterface(" + interfaceSignature(generic);
    for (const auto &argument : arguments)
        signature += ';' + argument;
    return signature + ')';
}

QByteArray enumSignature(std::string_view fullName)
{
    return "enum(" + QByteArray(fullName.data(), qsizetype(fullName.size())) + ";i4)";
}

QByteArray runtimeClassSignature(std::string_view fullName, const Iid &defaultInterface)
{
    return "rc(" + QByteArray(fullName.data(), qsizetype(fullName.size())) + ';' + interfaceSignature(defaultInterface) +
           ')';
}

Iid parameterizedIid(const QByteArray &signature)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(kNamespace.data()), qsizetype(kNamespace.size())));
    hash.addData(signature);
    const QByteArray digest = hash.result();
    auto byte = [&](int i) { return std::uint8_t(digest[i]); };
    Iid iid;
    iid.data1 = std::uint32_t(byte(0)) << 24 | std::uint32_t(byte(1)) << 16 | std::uint32_t(byte(2)) << 8 | byte(3);
    iid.data2 = std::uint16_t(byte(4) << 8 | byte(5));
    // Version 5 (name-based, SHA-1) and the standard variant.
    iid.data3 = std::uint16_t(((byte(6) << 8 | byte(7)) & 0x0fff) | 0x5000);
    iid.data4[0] = std::uint8_t((byte(8) & 0x3f) | 0x80);
    for (int i = 1; i < 8; ++i)
        iid.data4[i] = byte(8 + i);
    return iid;
}

} // namespace marlix::winrt
