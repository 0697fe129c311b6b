#include "engine/method_channel.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace marlix::engine;
using marlix::test::processEventsUntil;
using marlix::test::runTask;

TEST(MethodChannel, UnknownChannelAnswersNotImplemented)
{
    BinaryMessenger messenger;
    MethodChannel channel(&messenger, "marlix_note/reminder_alarm");
    auto reply = runTask(channel.call("canScheduleExactAlarms"));
    EXPECT_TRUE(reply.isNotImplemented());
}

TEST(MethodChannel, HandlerAndReplyRunLaterNeverInsideTheCall)
{
    BinaryMessenger messenger;
    MethodChannel server(&messenger, "test/echo");
    bool handlerRan = false;
    server.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        handlerRan = true;
        result->success(call.arguments);
    });
    MethodChannel client(&messenger, "test/echo");
    std::optional<MethodReply> got;
    client.invokeMethod("echo", EncodableValue("hi"), [&](MethodReply reply) { got = std::move(reply); });
    EXPECT_FALSE(handlerRan);
    EXPECT_FALSE(got.has_value());
    ASSERT_TRUE(processEventsUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(handlerRan);
    EXPECT_EQ(got->value, EncodableValue("hi"));
}

TEST(MethodChannel, RepliesArriveInCallOrder)
{
    BinaryMessenger messenger;
    MethodChannel server(&messenger, "test/order");
    server.setMethodCallHandler([](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        result->success(call.arguments);
    });
    MethodChannel client(&messenger, "test/order");
    std::vector<std::int64_t> order;
    for (int i = 0; i < 20; ++i)
        client.invokeMethod("n", EncodableValue(i), [&](MethodReply reply) { order.push_back(*reply.value.asInt()); });
    ASSERT_TRUE(processEventsUntil([&] { return order.size() == 20; }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(MethodChannel, ErrorsAndUnansweredCalls)
{
    BinaryMessenger messenger;
    MethodChannel server(&messenger, "test/errors");
    std::unique_ptr<MethodResult> kept;
    server.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        if (call.method == "fail")
            result->error("boom", "It broke", EncodableValue("details"));
        else if (call.method == "keep")
            kept = std::move(result);
        // "drop": the result goes away unanswered.
    });
    MethodChannel client(&messenger, "test/errors");

    auto failed = runTask(client.call("fail"));
    ASSERT_TRUE(failed.isError());
    EXPECT_EQ(failed.errorCode, "boom");
    EXPECT_EQ(failed.errorMessage, "It broke");

    EXPECT_TRUE(runTask(client.call("drop")).isNotImplemented());

    // A kept result answers when its owner gets round to it, and only once.
    std::optional<MethodReply> later;
    client.invokeMethod("keep", {}, [&](MethodReply reply) { later = std::move(reply); });
    ASSERT_TRUE(processEventsUntil([&] { return kept != nullptr; }));
    kept->success(EncodableValue(true));
    kept->error("again");
    kept.reset();
    ASSERT_TRUE(processEventsUntil([&] { return later.has_value(); }));
    EXPECT_TRUE(later->isSuccess());
}

TEST(MethodChannel, MalformedCallIsAnsweredWithAnErrorAndNeverReachesTheHandler)
{
    BinaryMessenger messenger;
    MethodChannel server(&messenger, "test/malformed");
    bool reached = false;
    server.setMethodCallHandler([&](const MethodCall &, std::unique_ptr<MethodResult> result) {
        reached = true;
        result->success();
    });
    std::optional<QByteArray> raw;
    messenger.send("test/malformed", QByteArray("\x07\x09" "abc", 5), [&](const QByteArray &reply) { raw = reply; });
    ASSERT_TRUE(processEventsUntil([&] { return raw.has_value(); }));
    EXPECT_FALSE(reached);
    auto reply = StandardMethodCodec::instance().decodeReply(*raw);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode, "malformed_call");
}

TEST(MethodChannel, DestroyingTheServingChannelStopsServing)
{
    BinaryMessenger messenger;
    {
        MethodChannel server(&messenger, "test/gone");
        server.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> result) { result->success(); });
        EXPECT_TRUE(messenger.hasHandler("test/gone"));
    }
    EXPECT_FALSE(messenger.hasHandler("test/gone"));
    MethodChannel client(&messenger, "test/gone");
    EXPECT_TRUE(runTask(client.call("x")).isNotImplemented());
}

TEST(MethodChannel, AChannelThatOutlivesItsMessengerDoesNothingAndAnswersNotImplemented)
{
    auto messenger = std::make_unique<BinaryMessenger>();
    auto server = std::make_unique<MethodChannel>(messenger.get(), "test/outlived");
    server->setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> result) { result->success(); });
    MethodChannel client(messenger.get(), "test/outlived");
    ASSERT_TRUE(runTask(client.call("before")).isSuccess());

    messenger.reset();
    EXPECT_EQ(client.messenger(), nullptr);
    // Every step below touched the freed messenger before.
    EXPECT_TRUE(runTask(client.call("after")).isNotImplemented());
    std::optional<MethodReply> sent;
    client.invokeMethod("sent", {}, [&](MethodReply reply) { sent = std::move(reply); });
    EXPECT_FALSE(sent.has_value()) << "answered inside the call";
    ASSERT_TRUE(processEventsUntil([&] { return sent.has_value(); }));
    EXPECT_TRUE(sent->isNotImplemented());
    client.setMethodCallHandler([](const MethodCall &, std::unique_ptr<MethodResult> result) { result->success(); });
    server.reset();
}
