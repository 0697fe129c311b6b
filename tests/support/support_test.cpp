#include "core/async_utils.h"
#include "core/clock.h"
#include "core/secure_store.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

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

namespace {

// Ends as a coroutine frame ends: its locals go with it.
struct FrameMark {
    std::vector<std::string> &seen;
    std::string name;
    ~FrameMark() { seen.push_back(name + " gone"); }
};

QCoro::Task<> waitOn(std::shared_ptr<AsyncEvent> event, std::vector<std::string> &seen, std::string name)
{
    FrameMark mark{seen, name};
    try {
        co_await *event;
        seen.push_back(name + " resumed");
    } catch (const WaitCancelled &) {
        seen.push_back(name + " cancelled");
        throw;
    }
}

QCoro::Task<> sleepLong(std::vector<std::string> &seen)
{
    FrameMark mark{seen, "sleeper"};
    co_await timerSleeper()->sleep(std::chrono::hours(1));
    seen.push_back("sleeper woke");
}

} // namespace

// Teardown ends every frame still waiting (an event's waiter, a timer sleeper, one whose event was
// set but whose resume has not run yet): each unwinds once, and nothing resumes it after.
TEST(AsyncEvent, PendingWaitsAreEndedOnceAndTheirFramesGo)
{
    cancelPendingWaits();
    std::vector<std::string> seen;
    auto never = std::make_shared<AsyncEvent>();
    auto setLate = std::make_shared<AsyncEvent>();
    detach(waitOn(never, seen, "waiter"));
    detach(waitOn(setLate, seen, "set"));
    detach(sleepLong(seen));
    EXPECT_EQ(pendingWaitCount(), 3u);
    setLate->set(); // its resume is posted, not run

    EXPECT_EQ(cancelPendingWaits(), 3u);
    EXPECT_EQ(pendingWaitCount(), 0u);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"set cancelled", "set gone", "sleeper gone", "waiter cancelled",
                                              "waiter gone"}));

    never->set();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 5u);
}

// A sleeper's timer still wakes it.
TEST(AsyncEvent, ATimerSleeperWakesAfterItsTime)
{
    bool woke = false;
    detach([](bool &flag) -> QCoro::Task<> {
        co_await timerSleeper()->sleep(std::chrono::milliseconds(20));
        flag = true;
    }(woke));
    EXPECT_FALSE(woke);
    ASSERT_TRUE(marlix::test::processEventsUntil([&] { return woke; }));
    EXPECT_EQ(pendingWaitCount(), 0u);
}

namespace {

// Tells a copy from a move: the source of a move is marked.
struct Tracked {
    std::string text;
    bool movedFrom = false;

    explicit Tracked(std::string t) : text(std::move(t)) {}
    Tracked(const Tracked &other) : text(other.text) {}
    Tracked(Tracked &&other) noexcept : text(std::move(other.text)) { other.movedFrom = true; }
    Tracked &operator=(const Tracked &other)
    {
        text = other.text;
        return *this;
    }
    Tracked &operator=(Tracked &&other) noexcept
    {
        text = std::move(other.text);
        other.movedFrom = true;
        return *this;
    }
};

struct TrackedHolder {
    Tracked value{"kept"};
    const Tracked fixed{"fixed"};

    QCoro::Task<Tracked> sameType() { co_return value; }
    QCoro::Task<std::optional<Tracked>> otherType() { co_return value; }
    QCoro::Task<std::optional<Tracked>> constValue() { co_return fixed; }
    QCoro::Task<std::optional<Tracked>> explicitCopy() { co_return std::optional<Tracked>(value); }
};

} // namespace

// QCoro's return_value takes a forwarding reference and moves from it, so `co_return x;` empties
// any non-const x that outlives the coroutine (a member, a map entry, something behind a pointer),
// whatever the task's type. Product code co_returns explicit copies of such values; should this
// test start failing, a newer QCoro copies lvalues and those copies are merely redundant.
TEST(QCoroTask, CoReturnMovesFromANonConstLvalueAndCopiesAConstOne)
{
    {
        TrackedHolder holder;
        EXPECT_EQ(runTask(holder.sameType()).text, "kept");
        EXPECT_TRUE(holder.value.movedFrom) << "same task type";
    }
    {
        TrackedHolder holder;
        EXPECT_EQ(runTask(holder.otherType())->text, "kept");
        EXPECT_TRUE(holder.value.movedFrom) << "converted to the task's type";
    }
    {
        TrackedHolder holder;
        EXPECT_EQ(runTask(holder.constValue())->text, "fixed");
        EXPECT_FALSE(holder.fixed.movedFrom);
        EXPECT_EQ(holder.fixed.text, "fixed");
    }
    {
        TrackedHolder holder;
        EXPECT_EQ(runTask(holder.explicitCopy())->text, "kept");
        EXPECT_FALSE(holder.value.movedFrom);
        EXPECT_EQ(holder.value.text, "kept");
    }
}
