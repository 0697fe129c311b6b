#include "platform/clipboard_text.h"

namespace marlix::runner {

std::u16string_view boundedClipboardText(const char16_t *block, std::size_t blockBytes)
{
    if (!block)
        return {};
    const std::u16string_view whole(block, blockBytes / sizeof(char16_t));
    const auto end = whole.find(u'\0');
    return end == std::u16string_view::npos ? whole : whole.substr(0, end);
}

} // namespace marlix::runner
