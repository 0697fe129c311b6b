#pragma once

// Reading a clipboard text block safely: the block's size bounds the read, whether or not a
// NUL ends the text inside it.

#include <cstddef>
#include <string_view>

namespace marlix::runner {

// The text in a block of `blockBytes` bytes: up to its first NUL, or the whole block when none
// is there (an odd last byte is not part of it).
std::u16string_view boundedClipboardText(const char16_t *block, std::size_t blockBytes);

} // namespace marlix::runner
