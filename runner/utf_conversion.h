#pragma once

// The two text conversions of the runner's native side. Pure functions.

#include <string>
#include <string_view>

namespace marlix::runner {

// UTF-16 to UTF-8. A null or empty text gives an empty text; a text that is not valid UTF-16
// (an unpaired surrogate) also gives an empty text, never a partly converted one.
std::string utf8FromUtf16(const char16_t *text);
std::string utf8FromUtf16(std::u16string_view text);

// UTF-8 to UTF-16. Never fails: each invalid byte sequence becomes one U+FFFD (the maximal
// subpart rule, as Windows and the Unicode standard recommend).
std::u16string utf16FromUtf8(std::string_view text);

} // namespace marlix::runner
