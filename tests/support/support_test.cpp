#include "core/async_utils.h"
#include "core/secure_store.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace marlix;
using marlix::test::runTask;

namespace {

QCoro::Task<int> failingTask()
{
    co_await QCoro::Task<>([]() -> QCoro::Task<> { co_return; }());
    throw std::runtime_error("failed on purpose");
}

QCoro::Task<> failingVoidTask()
{
    throw std::logic_error("void failure");
    co_return;
}

QCoro::Task<std::string> valueTask()
{
    co_return std::string("value");
}

} // namespace

TEST(RunTask, GivesTheValueAndRethrowsFailures)
{
    EXPECT_EQ(runTask(valueTask()), "value");
    EXPECT_THROW(runTask(failingTask()), std::runtime_error);
    EXPECT_THROW(runTask(failingVoidTask()), std::logic_error);
}

TEST(InMemorySecureStore, ReadsDoNotConsumeTheStoredValue)
{
    InMemorySecureStore store;
    runTask(store.write("marlix_language", "fr"));
    EXPECT_EQ(runTask(store.read("marlix_language")), std::optional<std::string>("fr"));
    EXPECT_EQ(runTask(store.read("marlix_language")), std::optional<std::string>("fr"));
    EXPECT_EQ(runTask(store.read("missing")), std::nullopt);
    runTask(store.remove("marlix_language"));
    EXPECT_EQ(runTask(store.read("marlix_language")), std::nullopt);

    store.setFailReads(true);
    EXPECT_THROW(runTask(store.read("x")), SecureStoreError);
    store.setFailWrites(true);
    EXPECT_THROW(runTask(store.write("x", "y")), SecureStoreError);
}

TEST(AsyncEvent, WaitersResumeLaterAndAnEventAlreadySetDoesNotWait)
{
    auto event = std::make_shared<AsyncEvent>();
    bool resumed = false;
    detach([](std::shared_ptr<AsyncEvent> e, bool &flag) -> QCoro::Task<> {
        co_await *e;
        flag = true;
    }(event, resumed));
    EXPECT_FALSE(resumed);
    event->set();
    EXPECT_FALSE(resumed); // never inside set()
    ASSERT_TRUE(marlix::test::processEventsUntil([&] { return resumed; }));
    runTask(awaitEvent(event)); // already set: returns at once
}
