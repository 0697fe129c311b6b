// The Windows form of device authentication: Windows Hello (face, fingerprint or the device PIN)
// through UserConsentVerifier. Without interaction only the availability is asked; with it the
// user is verified, and only "Verified" lets the owner in.

#include "device_auth/windows_hello.h"

#include <QPointer>
#include <QWidget>

namespace marlix::plugins {

namespace hello {

namespace {

using winrt::ComPtr;
using winrt::HString;

PolkitAnswer answerOfVerification(INT32 result)
{
    switch (result) {
    case resultVerified:
        return PolkitAnswer::authorized;
    case resultCanceled:
    case resultRetriesExhausted:
    case resultDeviceBusy:
        return PolkitAnswer::notAuthorized;
    default:
        // No device, not set up for this user, or turned off by policy: it cannot be done here.
        return PolkitAnswer::unavailable;
    }
}

class WindowsHelloAuthority final : public PolkitAuthority {
public:
    WindowsHelloAuthority(winrt::ActivationSource activation, WindowSource window)
        : activation_(std::move(activation)), window_(std::move(window))
    {
    }

    QCoro::Task<PolkitAnswer> checkAuthorization(QString reason, bool allowUserInteraction) override
    {
        // Copies: the authority may be gone when the verification ends.
        auto activation = activation_;
        const HWND window = window_ ? window_() : nullptr;
        try {
            auto statics = winrt::activationFactory<IUserConsentVerifierStatics>(activation, kUserConsentVerifierClass);
            if (!allowUserInteraction) {
                ComPtr<AvailabilityOperation> operation;
                winrt::check(statics->CheckAvailabilityAsync(operation.put()), "CheckAvailabilityAsync");
                const INT32 availability = co_await winrt::awaitOperation(operation);
                co_return availability == availabilityAvailable ? PolkitAnswer::challenge : PolkitAnswer::unavailable;
            }
            HString message(reason);
            ComPtr<VerificationOperation> operation;
            auto interop = statics.as<IUserConsentVerifierInterop>();
            if (interop && window) {
                const GUID iid = winrt::guidOf(VerificationOperation::iid());
                winrt::check(interop->RequestVerificationForWindowAsync(window, message.get(), iid, operation.putVoid()),
                             "RequestVerificationForWindowAsync");
            } else {
                winrt::check(statics->RequestVerificationAsync(message.get(), operation.put()), "RequestVerificationAsync");
            }
            const INT32 result = co_await winrt::awaitOperation(operation);
            co_return answerOfVerification(result);
        } catch (const std::exception &) {
            // Anything the runtime refuses or cannot do means no verification here.
        }
        co_return PolkitAnswer::unavailable;
    }

private:
    winrt::ActivationSource activation_;
    WindowSource window_;
};

} // namespace

std::shared_ptr<PolkitAuthority> windowsHelloAuthority(winrt::ActivationSource activation, WindowSource window)
{
    return std::make_shared<WindowsHelloAuthority>(std::move(activation), std::move(window));
}

} // namespace hello

std::shared_ptr<PolkitAuthority> systemDeviceAuthority(QWidget *view)
{
    QPointer<QWidget> guarded(view);
    return hello::windowsHelloAuthority(winrt::systemActivation(), [guarded]() -> HWND {
        if (guarded && guarded->window())
            return reinterpret_cast<HWND>(guarded->window()->winId());
        return GetActiveWindow();
    });
}

} // namespace marlix::plugins
