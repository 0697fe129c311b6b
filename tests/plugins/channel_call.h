#pragma once

// Calling a plug-in's channel from a test, as the application module would.

#include "engine/method_channel.h"
#include "support/run_task.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace marlix::test {

inline engine::MethodReply callMethod(engine::BinaryMessenger &messenger, const std::string &channel,
                                      const std::string &method, engine::EncodableValue arguments = {})
{
    engine::MethodChannel client(&messenger, channel);
    return runTask(client.call(method, std::move(arguments)));
}

inline engine::EncodableValue mapOf(std::initializer_list<std::pair<const char *, engine::EncodableValue>> entries)
{
    engine::EncodableMap map;
    for (const auto &[key, value] : entries)
        map.emplace(engine::EncodableValue(key), value);
    return engine::EncodableValue(std::move(map));
}

} // namespace marlix::test
