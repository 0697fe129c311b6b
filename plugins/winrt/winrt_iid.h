#pragma once

// Interface identifiers of the Windows Runtime. Most are written down with their interface; those
// of an instantiated generic interface (an operation giving a verification result, a handler of
// that operation) are not: the runtime derives them from the instance's type signature as a
// version 5 UUID (SHA-1) under a fixed namespace. Plain text and bytes here, so the derivation is
// checked on every platform.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace marlix::winrt {

struct Iid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend bool operator==(const Iid &, const Iid &) = default;
};

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", lower case, without braces.
QByteArray iidText(const Iid &iid);
// The same form read back (braces allowed); none for anything else.
std::optional<Iid> iidFromText(std::string_view text);

// Type signatures, as the derivation reads them.
// A plain interface, a delegate or a generic's own identifier: "{iid}".
QByteArray interfaceSignature(const Iid &iid);
// "pinterface({generic};argument;...)".
QByteArray genericSignature(const Iid &generic, std::initializer_list<QByteArray> arguments);
// "enum(Full.Name;i4)" (the runtime's enumerations that are not flags are 32-bit signed).
QByteArray enumSignature(std::string_view fullName);
// "rc(Full.Name;{default interface})".
QByteArray runtimeClassSignature(std::string_view fullName, const Iid &defaultInterface);
inline constexpr const char *booleanSignature = "b1";
inline constexpr const char *stringSignature = "string";
inline constexpr const char *inspectableSignature = "cinterface(IInspectable)";

// The identifier of the generic instance whose signature is given.
Iid parameterizedIid(const QByteArray &signature);

// The generic interfaces and delegates this program instantiates.
inline constexpr Iid kAsyncOperationGeneric{0x9fc2b0bb, 0xe446, 0x44e2, {0xaa, 0x61, 0x9c, 0xab, 0x8f, 0x63, 0x6a, 0xf2}};
inline constexpr Iid kAsyncOperationCompletedHandlerGeneric{
    0xfcdcf02c, 0xe5d8, 0x4478, {0x91, 0x5a, 0x4d, 0x90, 0xb7, 0x4b, 0x83, 0xa5}};
inline constexpr Iid kVectorViewGeneric{0xbbe1fa4c, 0xb0e3, 0x4583, {0xba, 0xef, 0x1f, 0x1b, 0x2e, 0x48, 0x3e, 0x56}};

} // namespace marlix::winrt
