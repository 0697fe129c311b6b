/*
 * Checks ids before they become file names. Item ids must be short lower-case names of letters,
 * digits, dots, underscores and hyphens. User ids may also hold capitals but no dots. Neither may
 * be a Windows device name, and the require forms turn a refusal into UnsafeIdError.
 */
#include "item_ids.h"

#include <array>

namespace marlix {

namespace {

bool isAsciiAlnum(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Windows opens a device instead of a file for these names, whatever the extension.
bool isDeviceName(std::string_view name)
{
    // With no dot, find gives npos and the stem is the whole name; "com1.json" gives the stem
    // "com1".
    auto dot = name.find('.');
    auto stem = name.substr(0, dot);
    if (stem.size() != 3 && stem.size() != 4)
        return false;
    std::string lower;
    for (char c : stem)
        lower += lowerAscii(c);
    static constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    for (auto d : plain)
        if (lower == d)
            return true;
    // Only COM or LPT followed by one digit counts here, so a stem such as "com10" (length 5) was
    // already refused above.
    if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")))
        return lower[3] >= '0' && lower[3] <= '9';
    return false;
}

} // namespace

bool isSafeItemId(std::string_view id)
{
    if (id.empty() || id.size() > 128)
        return false;
    // Refuses a leading dot, underscore or hyphen; a capital first letter passes this test, but
    // the loop below refuses it.
    if (!isAsciiAlnum(id.front()) || id.back() == '.')
        return false;
    for (char c : id) {
        // Windows file names ignore letter case: "A" and "a" would share one file.
        if (c >= 'A' && c <= 'Z')
            return false;
        if (!isAsciiAlnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return !isDeviceName(id);
}

bool isSafeUserId(std::string_view uid)
{
    if (uid.empty() || uid.size() > 128)
        return false;
    for (char c : uid)
        if (!isAsciiAlnum(c) && c != '_' && c != '-')
            return false;
    return !isDeviceName(uid);
}

void requireSafeItemId(std::string_view id)
{
    if (!isSafeItemId(id))
        throw UnsafeIdError("unsafe item id");
}

void requireSafeUserId(std::string_view uid)
{
    if (!isSafeUserId(uid))
        throw UnsafeIdError("unsafe user id");
}

} // namespace marlix
