#pragma once

// A runtime operation (IAsyncOperation<T>) awaited as a task. The completion handler may be called
// on any thread and at any time, also after the awaiting side has gone: it only posts to the Qt
// thread, where a shared state resumes the awaiting coroutine if it is still waiting. A time limit
// cancels the operation.

#include "winrt/winrt_base.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace marlix::winrt {

enum class AsyncStatus : INT32 { started = 0, completed = 1, canceled = 2, error = 3 };

struct IAsyncInfo : IInspectable {
    static const Iid &iid()
    {
        static constexpr Iid value{0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32 *id) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus *status) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT *code) = 0;
    virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

template<typename Traits>
struct IAsyncOperationCompletedHandler;

// Traits: the result's signature, its ABI type and how a value of it is taken over.
template<typename Traits>
struct IAsyncOperation : IInspectable {
    static const Iid &iid()
    {
        static const Iid value = parameterizedIid(genericSignature(kAsyncOperationGeneric, {Traits::signature()}));
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE put_Completed(IAsyncOperationCompletedHandler<Traits> *handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Completed(IAsyncOperationCompletedHandler<Traits> **handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResults(typename Traits::Abi *results) = 0;
};

template<typename Traits>
struct IAsyncOperationCompletedHandler : IUnknown {
    static const Iid &iid()
    {
        static const Iid value =
            parameterizedIid(genericSignature(kAsyncOperationCompletedHandlerGeneric, {Traits::signature()}));
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<Traits> *operation, AsyncStatus status) = 0;
};

// Results of the kinds used here.
template<typename Tag>
struct EnumResult {
    using Abi = INT32;
    using Result = INT32;
    static QByteArray signature() { return enumSignature(Tag::name); }
    static Result take(Abi value) { return value; }
};
struct BooleanResult {
    using Abi = boolean;
    using Result = bool;
    static QByteArray signature() { return booleanSignature; }
    static Result take(Abi value) { return value != 0; }
};
// A runtime class, given by its name and default interface I.
template<typename I, typename Tag>
struct ClassResult {
    using Abi = I *;
    using Result = ComPtr<I>;
    static QByteArray signature() { return runtimeClassSignature(Tag::name, I::iid()); }
    static Result take(Abi value) { return ComPtr<I>::attach(value); }
};

inline constexpr HRESULT kTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
inline constexpr HRESULT kCanceled = HRESULT_FROM_WIN32(ERROR_CANCELLED);

namespace detail {

// Lives on the Qt thread; the handler holds it only to post to it.
struct CompletionState {
    std::coroutine_handle<> waiter;
    bool finished = false;
    bool timedOut = false;
    AsyncStatus status = AsyncStatus::started;
    std::unique_ptr<QTimer> limit;

    CompletionState() = default;
    CompletionState(const CompletionState &) = delete;
    CompletionState &operator=(const CompletionState &) = delete;
    // The last owner may be the coroutine that the timer's own signal resumed: the timer goes later.
    ~CompletionState()
    {
        if (limit) {
            limit->stop();
            limit->disconnect();
            limit.release()->deleteLater();
        }
    }

    void finish(AsyncStatus result, bool byLimit)
    {
        if (finished)
            return;
        finished = true;
        timedOut = byLimit;
        status = result;
        if (limit)
            limit->stop();
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

template<typename Traits>
class CompletedHandler final : public AgileComObject<IAsyncOperationCompletedHandler<Traits>> {
public:
    explicit CompletedHandler(std::shared_ptr<CompletionState> state) : state_(std::move(state)) {}

    HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperation<Traits> *, AsyncStatus status) override
    {
        auto *app = QCoreApplication::instance();
        if (!app)
            return S_OK;
        QMetaObject::invokeMethod(
            app, [state = state_, status] { state->finish(status, false); }, Qt::QueuedConnection);
        return S_OK;
    }

private:
    std::shared_ptr<CompletionState> state_;
};

// Suspends until the state finishes; forgets the waiter when the awaiting frame is destroyed.
struct CompletionAwaiter {
    std::shared_ptr<CompletionState> state;

    CompletionAwaiter(std::shared_ptr<CompletionState> s) : state(std::move(s)) {}
    CompletionAwaiter(const CompletionAwaiter &) = delete;
    CompletionAwaiter &operator=(const CompletionAwaiter &) = delete;
    ~CompletionAwaiter()
    {
        if (state)
            state->waiter = {};
    }
    bool await_ready() const { return state->finished; }
    void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
    void await_resume() const {}
};

} // namespace detail

// Awaits the operation and gives its result; throws WinRtError when it fails, is cancelled or
// does not finish within `limit` (then it is cancelled).
template<typename Traits>
QCoro::Task<typename Traits::Result> awaitOperation(ComPtr<IAsyncOperation<Traits>> operation,
                                                    std::optional<std::chrono::milliseconds> limit = std::nullopt)
{
    if (!operation)
        throw WinRtError(E_POINTER, "no operation");
    auto state = std::make_shared<detail::CompletionState>();
    if (limit) {
        state->limit = std::make_unique<QTimer>();
        state->limit->setSingleShot(true);
        detail::CompletionState *raw = state.get();
        QObject::connect(state->limit.get(), &QTimer::timeout, state->limit.get(),
                         [raw] { raw->finish(AsyncStatus::canceled, true); });
        state->limit->start(*limit);
    }
    {
        auto handler = makeComObject<detail::CompletedHandler<Traits>>(state);
        check(operation->put_Completed(handler.get()), "put_Completed");
    }
    co_await detail::CompletionAwaiter(state);

    if (state->timedOut) {
        if (auto info = operation.template as<IAsyncInfo>())
            info->Cancel();
        throw WinRtError(kTimedOut, "operation timed out");
    }
    switch (state->status) {
    case AsyncStatus::completed: {
        typename Traits::Abi value{};
        check(operation->GetResults(&value), "GetResults");
        co_return Traits::take(value);
    }
    case AsyncStatus::canceled:
        throw WinRtError(kCanceled, "operation canceled");
    default: {
        HRESULT code = E_FAIL;
        if (auto info = operation.template as<IAsyncInfo>())
            info->get_ErrorCode(&code);
        throw WinRtError(FAILED(code) ? code : E_FAIL, "operation failed");
    }
    }
}

} // namespace marlix::winrt
