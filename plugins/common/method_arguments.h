#pragma once

// Reading the arguments of a plug-in method call.

#include "engine/encodable_value.h"

#include <optional>
#include <string>

namespace marlix::plugins {

// The text under `key` when the arguments are a map holding a text there.
inline std::optional<std::string> textArgument(const engine::EncodableValue &arguments, const std::string &key)
{
    const auto *value = arguments.find(key);
    if (!value)
        return std::nullopt;
    if (const auto *text = value->getIf<std::string>())
        return *text;
    return std::nullopt;
}

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(const std::string &text);

} // namespace marlix::plugins
