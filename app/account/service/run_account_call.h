#pragma once

// Every account request runs inside runAccountCall, which turns what can go wrong on the way
// into the three failures the screens know:
//   NoteApiError "mfa_required"  -> TwoStepRequired
//   NoteApiError "device_limit"  -> parseDeviceLimit of its body
//   any other NoteApiError       -> AccountError(accountErrorText, code)   (status not looked at)
//   TransportError, TimeoutError -> AccountError("No internet connection, try again.", "network")
// Everything else (the "signed out" state error, a reply of the wrong shape) passes unchanged.

#include <QCoro/QCoroTask>

#include <exception>
#include <type_traits>
#include <utility>

namespace marlix {

// Throws the mapped form of `failure` (or `failure` itself when it is not mapped).
[[noreturn]] void rethrowAsAccountFailure(std::exception_ptr failure);

template<typename T>
QCoro::Task<T> runAccountCall(QCoro::Task<T> step)
{
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(step);
            co_return;
        } else {
            co_return co_await std::move(step);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowAsAccountFailure(failure);
}

// The same for a step made by a callable, so that whatever the callable throws while starting is
// mapped too.
template<typename Step>
auto runAccountCall(Step step) -> decltype(runAccountCall(step()))
{
    using Result = decltype(step());
    return runAccountCall([](Step s) -> Result { co_return co_await s(); }(std::move(step)));
}

} // namespace marlix
