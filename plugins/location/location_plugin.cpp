#include "location/location_plugin.h"

namespace marlix::plugins {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

const char *codeOf(PositionFailure failure)
{
    switch (failure) {
    case PositionFailure::serviceDisabled:
        return "service_disabled";
    case PositionFailure::permissionDenied:
        return "permission_denied";
    case PositionFailure::timeout:
        return "timeout";
    case PositionFailure::unavailable:
        break;
    }
    return "unavailable";
}

QCoro::Task<> answerPosition(std::shared_ptr<PositionProvider> provider, std::chrono::milliseconds limit,
                             std::unique_ptr<MethodResult> result)
{
    PositionOutcome outcome;
    try {
        outcome = co_await provider->currentPosition(limit);
    } catch (const std::exception &error) {
        result->error("unavailable", error.what());
        co_return;
    }
    if (!outcome.fix) {
        result->error(codeOf(outcome.failure), "No position.");
        co_return;
    }
    EncodableMap position{
        {EncodableValue("latitude"), EncodableValue(outcome.fix->latitude)},
        {EncodableValue("longitude"), EncodableValue(outcome.fix->longitude)},
        {EncodableValue("accuracy"),
         outcome.fix->accuracyMetres ? EncodableValue(*outcome.fix->accuracyMetres) : EncodableValue()},
        {EncodableValue("timestamp"), EncodableValue(static_cast<std::int64_t>(outcome.fix->timestampMs))},
    };
    result->success(EncodableValue(std::move(position)));
}

} // namespace

LocationPlugin::LocationPlugin(engine::BinaryMessenger *messenger, std::shared_ptr<PositionProvider> provider)
    : channel_(messenger, locationChannelName)
{
    channel_.setMethodCallHandler([provider](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        if (call.method != "currentPosition") {
            result->notImplemented();
            return;
        }
        auto limit = defaultPositionLimit;
        if (const auto *value = call.arguments.find("timeLimitMs")) {
            auto ms = value->asInt();
            if (!ms || *ms <= 0) {
                result->error("bad_arguments", "\"timeLimitMs\" must be a positive integer.");
                return;
            }
            limit = std::min(std::chrono::milliseconds(*ms), longestPositionLimit);
        }
        auto task = answerPosition(provider, limit, std::move(result));
        (void)task;
    });
}

} // namespace marlix::plugins
