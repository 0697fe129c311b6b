#pragma once

// Windows Hello through the runtime's UserConsentVerifier: the interfaces this form uses, and the
// authority built on them. The verification window is parented to the app's window through the
// verifier's interop interface; without a window the plain static method is tried.

#include "device_auth/polkit_authority.h"

#include "winrt/winrt_async.h"

#include <functional>

namespace marlix::plugins::hello {

inline constexpr const wchar_t *kUserConsentVerifierClass = L"Windows.Security.Credentials.UI.UserConsentVerifier";

enum UserConsentVerifierAvailability : INT32 {
    availabilityAvailable = 0,
    availabilityDeviceNotPresent = 1,
    availabilityNotConfiguredForUser = 2,
    availabilityDisabledByPolicy = 3,
    availabilityDeviceBusy = 4,
};

enum UserConsentVerificationResult : INT32 {
    resultVerified = 0,
    resultDeviceNotPresent = 1,
    resultNotConfiguredForUser = 2,
    resultDisabledByPolicy = 3,
    resultDeviceBusy = 4,
    resultRetriesExhausted = 5,
    resultCanceled = 6,
};

struct AvailabilityName {
    static constexpr const char *name = "Windows.Security.Credentials.UI.UserConsentVerifierAvailability";
};
struct VerificationResultName {
    static constexpr const char *name = "Windows.Security.Credentials.UI.UserConsentVerificationResult";
};
using AvailabilityResult = winrt::EnumResult<AvailabilityName>;
using VerificationResult = winrt::EnumResult<VerificationResultName>;
using AvailabilityOperation = winrt::IAsyncOperation<AvailabilityResult>;
using VerificationOperation = winrt::IAsyncOperation<VerificationResult>;

struct IUserConsentVerifierStatics : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0xaf4f3f91, 0x564c, 0x4ddc, {0xb8, 0xb5, 0x97, 0x34, 0x47, 0x62, 0x7c, 0x65}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE CheckAvailabilityAsync(AvailabilityOperation **operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE RequestVerificationAsync(HSTRING message, VerificationOperation **operation) = 0;
};

struct IUserConsentVerifierInterop : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x39e050c3, 0x4e74, 0x441a, {0x8d, 0xc0, 0xb8, 0x11, 0x04, 0xdf, 0x94, 0x9c}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE RequestVerificationForWindowAsync(HWND appWindow, HSTRING message, REFIID riid,
                                                                        void **operation) = 0;
};

// The window the verification is shown over; null when there is none.
using WindowSource = std::function<HWND()>;

std::shared_ptr<PolkitAuthority> windowsHelloAuthority(winrt::ActivationSource activation, WindowSource window);

} // namespace marlix::plugins::hello
