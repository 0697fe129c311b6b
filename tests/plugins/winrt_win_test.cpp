// The Windows Runtime layer: reference counts, runtime strings, activation, and operations awaited
// as tasks (completed, failed, cancelled, over their time limit, and answered after the awaiting
// side has gone).
#include "fake_winrt.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QThread>

#include <coroutine>
#include <thread>

using namespace marlix;
using namespace marlix::winrt;
using marlix::test::FakeActivation;
using marlix::test::FakeOperation;
using marlix::test::runTask;

namespace {

struct ThingName {
    static constexpr const char *name = "Marlix.Test.Thing";
};
struct ModeName {
    static constexpr const char *name = "Marlix.Test.Mode";
};

struct ITestThing : IInspectable {
    static const Iid &iid()
    {
        static constexpr Iid value{0x6d1f4a35, 0x1b3c, 0x4e7a, {0x9c, 0x52, 0x0a, 0x4b, 0x77, 0x10, 0x2e, 0x61}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE get_Number(INT32 *value) = 0;
};

class FakeThing final : public ComObject<ITestThing> {
public:
    explicit FakeThing(INT32 number) : number_(number) {}
    HRESULT STDMETHODCALLTYPE get_Number(INT32 *value) override
    {
        *value = number_;
        return S_OK;
    }

private:
    INT32 number_;
};

using ModeResult = EnumResult<ModeName>;
using ThingResult = ClassResult<ITestThing, ThingName>;

template<typename Traits>
ComPtr<IAsyncOperation<Traits>> asOperation(const ComPtr<FakeOperation<Traits>> &fake)
{
    return ComPtr<IAsyncOperation<Traits>>::share(fake.get());
}

// Processes posted events until none are left for a moment.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A coroutine that owns its frame: destroying it ends the coroutine where it waits.
struct OwnedCoroutine {
    struct promise_type {
        OwnedCoroutine get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
    ~OwnedCoroutine()
    {
        if (handle)
            handle.destroy();
    }
};

OwnedCoroutine waitFor(std::shared_ptr<detail::CompletionState> state, bool &resumed)
{
    co_await detail::CompletionAwaiter(state);
    resumed = true;
}

} // namespace

TEST(WinRtLayer, ComPtrCountsEveryReferenceItHolds)
{
    auto thing = makeComObject<FakeThing>(7);
    EXPECT_EQ(thing->referenceCount(), 1u);
    {
        ComPtr<FakeThing> copy = thing;
        EXPECT_EQ(thing->referenceCount(), 2u);
        ComPtr<FakeThing> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(thing->referenceCount(), 2u);
        auto asInterface = thing.as<ITestThing>();
        auto asInspectable = thing.as<IInspectable>(kIInspectable);
        EXPECT_TRUE(asInterface && asInspectable);
        EXPECT_EQ(thing->referenceCount(), 4u);
        // Interfaces it does not have give nothing and hold nothing.
        EXPECT_FALSE(thing.as<IAsyncInfo>());
        EXPECT_FALSE(thing.as<IInspectable>(kIAgileObject));
        EXPECT_EQ(thing->referenceCount(), 4u);
        ComPtr<ITestThing> out;
        asInterface->QueryInterface(guidOf(ITestThing::iid()), out.putVoid());
        out.put(); // an out parameter drops what it held
        EXPECT_EQ(thing->referenceCount(), 4u);
    }
    EXPECT_EQ(thing->referenceCount(), 1u);
}

TEST(WinRtLayer, RuntimeStringsKeepTheirText)
{
    const QString texts[] = {QString(), QStringLiteral("Unlock Marlix Note"), QStringLiteral("افتح الملاحظة"),
                             QString::fromUtf16(u"a\u0000b", 3)};
    for (const auto &text : texts) {
        HString string(text);
        EXPECT_EQ(string.toQString(), text);
        HString moved = std::move(string);
        EXPECT_EQ(moved.toQString(), text);
        EXPECT_EQ(string.get(), nullptr);
    }
    EXPECT_EQ(HString::text(nullptr), QString());
}

TEST(WinRtLayer, ActivationGivesTheFactoryOrItsError)
{
    FakeActivation activation;
    auto thing = makeComObject<FakeThing>(3);
    activation.add(L"Marlix.Test.Thing", thing.as<IInspectable>(kIInspectable));
    {
        auto factory = activationFactory<ITestThing>(activation.source(), L"Marlix.Test.Thing");
        INT32 number = 0;
        factory->get_Number(&number);
        EXPECT_EQ(number, 3);
    }
    try {
        activationFactory<ITestThing>(activation.source(), L"Marlix.Test.Missing");
        ADD_FAILURE() << "a missing class was activated";
    } catch (const WinRtError &error) {
        EXPECT_EQ(error.code(), REGDB_E_CLASSNOTREG);
    }
    // The class is there but has not the interface asked for.
    EXPECT_THROW(activationFactory<IAsyncInfo>(activation.source(), L"Marlix.Test.Thing"), WinRtError);
    EXPECT_THROW(activateInstance(activation.source(), L"Marlix.Test.Thing"), WinRtError);
    activation.remove(L"Marlix.Test.Thing");
    EXPECT_EQ(thing->referenceCount(), 1u);
}

TEST(WinRtLayer, OperationsEndAsTheirStatusSaysAndLetEveryReferenceGo)
{
    struct Row {
        const char *name;
        std::function<void(FakeOperation<ModeResult> &)> finish; // none: stays pending
        std::optional<INT32> value;
        HRESULT error;
        bool canceled;
    };
    const Row rows[] = {
        {"completed", [](auto &op) { op.complete(2); }, 2, S_OK, false},
        {"failed", [](auto &op) { op.fail(E_ACCESSDENIED); }, std::nullopt, E_ACCESSDENIED, false},
        {"failed without a code", [](auto &op) { op.fail(S_OK); }, std::nullopt, E_FAIL, false},
        {"cancelled elsewhere", [](auto &op) { op.Cancel(); }, std::nullopt, kCanceled, true},
        {"over its time limit", nullptr, std::nullopt, kTimedOut, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto fake = test::pendingOperation<ModeResult>();
        auto task = awaitOperation(asOperation(fake), std::chrono::milliseconds(50));
        if (row.finish)
            row.finish(*fake);
        try {
            const INT32 value = runTask(std::move(task));
            EXPECT_EQ(value, row.value.value_or(-1));
        } catch (const WinRtError &error) {
            EXPECT_FALSE(row.value);
            EXPECT_EQ(error.code(), row.error);
        }
        EXPECT_EQ(fake->wasCanceled(), row.canceled);
        settle();
        EXPECT_FALSE(fake->hasHandler());
        EXPECT_EQ(fake->referenceCount(), 1u);
    }
}

TEST(WinRtLayer, AnEndedOperationIsAnsweredLaterNotInsideTheCall)
{
    auto fake = test::completedOperation<BooleanResult>(1);
    bool done = false;
    auto task = [](ComPtr<IAsyncOperation<BooleanResult>> op, bool &finished) -> QCoro::Task<bool> {
        const bool value = co_await awaitOperation(op);
        finished = true;
        co_return value;
    }(asOperation(fake), done);
    EXPECT_FALSE(done);
    EXPECT_TRUE(runTask(std::move(task)));
    EXPECT_EQ(fake->referenceCount(), 1u);
}

TEST(WinRtLayer, ObjectResultsArriveWithOneReferenceForTheCaller)
{
    auto thing = makeComObject<FakeThing>(41);
    auto fake = test::pendingOperation<ThingResult>();
    auto task = awaitOperation(asOperation(fake));
    fake->complete(thing.as<ITestThing>());
    {
        ComPtr<ITestThing> result = runTask(std::move(task));
        INT32 number = 0;
        result->get_Number(&number);
        EXPECT_EQ(number, 41);
    }
    fake.reset();
    EXPECT_EQ(thing->referenceCount(), 1u);
}

TEST(WinRtLayer, ACallbackAfterTheAwaitingSideHasGoneResumesNothing)
{
    auto fake = test::pendingOperation<ModeResult>();
    auto state = std::make_shared<detail::CompletionState>();
    {
        auto handler = makeComObject<detail::CompletedHandler<ModeResult>>(state);
        ASSERT_EQ(fake->put_Completed(handler.get()), S_OK);
    }
    bool resumed = false;
    {
        OwnedCoroutine waiting = waitFor(state, resumed);
        EXPECT_TRUE(state->waiter);
    }
    // The frame is gone: it no longer waits.
    EXPECT_FALSE(state->waiter);
    fake->complete(1);
    settle();
    EXPECT_FALSE(resumed);
    EXPECT_TRUE(state->finished);
    // The handler went with the operation's call; only this test holds the state.
    EXPECT_EQ(state.use_count(), 1);
}

TEST(WinRtLayer, ACallbackFromAnotherThreadResumesOnTheQtThread)
{
    auto fake = test::pendingOperation<ModeResult>();
    auto task = [](ComPtr<IAsyncOperation<ModeResult>> op) -> QCoro::Task<bool> {
        co_await awaitOperation(op);
        co_return QThread::currentThread() == QCoreApplication::instance()->thread();
    }(asOperation(fake));
    std::thread worker([fake] { fake->complete(5); });
    worker.join();
    EXPECT_TRUE(runTask(std::move(task)));
}
