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
