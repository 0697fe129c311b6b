#pragma once

// Fakes of the Windows Runtime for the Windows forms' tests (Wine implements none of the classes
// they use): an activation source that hands out the test's own factory objects by class name, and
// operations the test completes, fails or leaves pending.

#include "winrt/winrt_async.h"

#include <map>
#include <memory>
#include <string>
#include <type_traits>

namespace marlix::test {

// Runtime classes by name; the factory object answers the interfaces the form asks it for.
class FakeActivation {
public:
    void add(const std::wstring &className, winrt::ComPtr<IInspectable> factory) { classes_->map[className] = factory; }
    void remove(const std::wstring &className) { classes_->map.erase(className); }
    int requests() const { return classes_->requests; }

    winrt::ActivationSource source() const
    {
        auto classes = classes_;
        return [classes](HSTRING name, REFIID iid, void **factory) -> HRESULT {
            ++classes->requests;
            *factory = nullptr;
            auto found = classes->map.find(winrt::HString::text(name).toStdWString());
            if (found == classes->map.end())
                return REGDB_E_CLASSNOTREG;
            return found->second->QueryInterface(iid, factory);
        };
    }

private:
    struct Classes {
        std::map<std::wstring, winrt::ComPtr<IInspectable>> map;
        int requests = 0;
    };
    std::shared_ptr<Classes> classes_ = std::make_shared<Classes>();
};

// An operation the test finishes when it likes. A handler set after the end is called at once, as
// the runtime does.
template<typename Traits>
class FakeOperation final : public winrt::AgileComObject<winrt::IAsyncOperation<Traits>, winrt::IAsyncInfo> {
public:
    using Abi = typename Traits::Abi;
    using Held = std::conditional_t<std::is_pointer_v<Abi>, winrt::ComPtr<std::remove_pointer_t<Abi>>, Abi>;

    void complete(Held value)
    {
        value_ = std::move(value);
        finish(winrt::AsyncStatus::completed);
    }
    void fail(HRESULT code)
    {
        error_ = code;
        finish(winrt::AsyncStatus::error);
    }
    bool hasHandler() const { return bool(handler_); }
    bool wasCanceled() const { return canceled_; }

    HRESULT STDMETHODCALLTYPE put_Completed(winrt::IAsyncOperationCompletedHandler<Traits> *handler) override
    {
        handler_ = winrt::ComPtr<winrt::IAsyncOperationCompletedHandler<Traits>>::share(handler);
        if (status_ != winrt::AsyncStatus::started)
            invoke();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Completed(winrt::IAsyncOperationCompletedHandler<Traits> **handler) override
    {
        *handler = winrt::ComPtr<winrt::IAsyncOperationCompletedHandler<Traits>>(handler_).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetResults(Abi *results) override
    {
        if (status_ != winrt::AsyncStatus::completed)
            return HRESULT(0x8000000EL); // E_ILLEGAL_METHOD_CALL
        if constexpr (std::is_pointer_v<Abi>)
            *results = winrt::ComPtr<std::remove_pointer_t<Abi>>(value_).detach();
        else
            *results = value_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Id(UINT32 *id) override
    {
        *id = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Status(winrt::AsyncStatus *status) override
    {
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT *code) override
    {
        *code = error_;
        return S_OK;
    }
    // Like the runtime, a cancelled operation ends as cancelled.
    HRESULT STDMETHODCALLTYPE Cancel() override
    {
        canceled_ = true;
        if (status_ == winrt::AsyncStatus::started)
            finish(winrt::AsyncStatus::canceled);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

private:
    void finish(winrt::AsyncStatus status)
    {
        status_ = status;
        if (handler_)
            invoke();
    }
    void invoke()
    {
        // Like the runtime: the handler is called once and then let go.
        auto handler = std::exchange(handler_, {});
        handler->Invoke(this, status_);
    }

    winrt::AsyncStatus status_ = winrt::AsyncStatus::started;
    HRESULT error_ = S_OK;
    Held value_{};
    bool canceled_ = false;
    winrt::ComPtr<winrt::IAsyncOperationCompletedHandler<Traits>> handler_;
};

template<typename Traits>
winrt::ComPtr<FakeOperation<Traits>> pendingOperation()
{
    return winrt::makeComObject<FakeOperation<Traits>>();
}

template<typename Traits>
winrt::ComPtr<FakeOperation<Traits>> completedOperation(typename FakeOperation<Traits>::Held value)
{
    auto operation = pendingOperation<Traits>();
    operation->complete(std::move(value));
    return operation;
}

template<typename Traits>
winrt::ComPtr<FakeOperation<Traits>> failedOperation(HRESULT code)
{
    auto operation = pendingOperation<Traits>();
    operation->fail(code);
    return operation;
}

// Hands an operation out through an interface's out parameter.
template<typename Traits>
HRESULT giveOperation(const winrt::ComPtr<FakeOperation<Traits>> &operation, winrt::IAsyncOperation<Traits> **out)
{
    if (!operation)
        return E_FAIL;
    *out = winrt::ComPtr<winrt::IAsyncOperation<Traits>>::share(operation.get()).detach();
    return S_OK;
}

} // namespace marlix::test
