#include "device_auth/device_auth_plugin.h"

#include "common/method_arguments.h"

namespace marlix::plugins {

namespace {

using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

QCoro::Task<> answerAvailability(std::shared_ptr<PolkitAuthority> authority, std::unique_ptr<MethodResult> result)
{
    // Without interaction polkit only says whether it could ask: a challenge (or a standing yes)
    // means the user can be verified; anything else means they cannot be.
    const auto answer = co_await authority->checkAuthorization(QString(), false);
    result->success(EncodableValue(answer == PolkitAnswer::challenge || answer == PolkitAnswer::authorized));
}

QCoro::Task<> answerAuthentication(std::shared_ptr<PolkitAuthority> authority, QString reason,
                                   std::unique_ptr<MethodResult> result)
{
    const auto answer = co_await authority->checkAuthorization(std::move(reason), true);
    if (answer == PolkitAnswer::unavailable) {
        result->error("unavailable", "Device authentication is not available.");
        co_return;
    }
    result->success(EncodableValue(answer == PolkitAnswer::authorized));
}

} // namespace

DeviceAuthPlugin::DeviceAuthPlugin(engine::BinaryMessenger *messenger, std::shared_ptr<PolkitAuthority> authority)
    : channel_(messenger, deviceAuthChannelName)
{
    channel_.setMethodCallHandler([authority](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        if (call.method == "isAvailable") {
            auto task = answerAvailability(authority, std::move(result));
            (void)task;
        } else if (call.method == "authenticate") {
            auto reason = textArgument(call.arguments, "reason");
            if (!reason || !isValidUtf8(*reason)) {
                result->error("bad_arguments", "\"authenticate\" needs a \"reason\" text.");
                return;
            }
            auto task = answerAuthentication(authority, QString::fromStdString(*reason), std::move(result));
            (void)task;
        } else {
            result->notImplemented();
        }
    });
}

} // namespace marlix::plugins
