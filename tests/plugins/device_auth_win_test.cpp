// The device authentication plug-in's Windows form: Windows Hello through a fake
// UserConsentVerifier (Wine has none), so every answer of the verifier is met.
#include "channel_call.h"
#include "device_auth/device_auth_plugin.h"
#include "device_auth/windows_hello.h"
#include "fake_winrt.h"

#include <gtest/gtest.h>

using namespace marlix;
using namespace marlix::engine;
using namespace marlix::plugins;
using namespace marlix::plugins::hello;
using marlix::test::callMethod;
using marlix::test::FakeActivation;
using marlix::test::mapOf;
using marlix::test::runTask;

namespace {

const HWND kMainWindow = reinterpret_cast<HWND>(std::intptr_t(0x5a10));

// The verifier's statics and its interop interface on one factory object, as the runtime has it.
class FakeVerifier final : public winrt::ComObject<IUserConsentVerifierStatics, IUserConsentVerifierInterop> {
public:
    winrt::ComPtr<test::FakeOperation<AvailabilityResult>> availability;
    winrt::ComPtr<test::FakeOperation<VerificationResult>> verification;
    HRESULT callError = S_OK;
    // What the form asked.
    QString message;
    HWND window = nullptr;
    GUID requestedIid{};
    int plainRequests = 0;
    int windowRequests = 0;

    HRESULT STDMETHODCALLTYPE CheckAvailabilityAsync(AvailabilityOperation **operation) override
    {
        return FAILED(callError) ? callError : test::giveOperation(availability, operation);
    }
    HRESULT STDMETHODCALLTYPE RequestVerificationAsync(HSTRING text, VerificationOperation **operation) override
    {
        ++plainRequests;
        message = winrt::HString::text(text);
        return FAILED(callError) ? callError : test::giveOperation(verification, operation);
    }
    HRESULT STDMETHODCALLTYPE RequestVerificationForWindowAsync(HWND appWindow, HSTRING text, REFIID riid,
                                                                void **operation) override
    {
        ++windowRequests;
        window = appWindow;
        message = winrt::HString::text(text);
        requestedIid = riid;
        if (FAILED(callError))
            return callError;
        if (!verification)
            return E_FAIL;
        return verification->QueryInterface(riid, operation);
    }
};

struct Fixture {
    FakeActivation activation;
    winrt::ComPtr<FakeVerifier> verifier = winrt::makeComObject<FakeVerifier>();
    BinaryMessenger messenger;
    HWND window = kMainWindow;
    DeviceAuthPlugin plugin{&messenger, windowsHelloAuthority(activation.source(), [this] { return window; })};

    Fixture() { activation.add(kUserConsentVerifierClass, verifier.as<IInspectable>(winrt::kIInspectable)); }

    MethodReply isAvailable() { return callMethod(messenger, deviceAuthChannelName, "isAvailable"); }
    MethodReply authenticate(const char *reason = "Unlock Marlix Note")
    {
        return callMethod(messenger, deviceAuthChannelName, "authenticate", mapOf({{"reason", reason}}));
    }
};

} // namespace

TEST(DeviceAuthWindows, AvailableOnlyWhenWindowsHelloSaysSo)
{
    struct Row {
        const char *name;
        std::function<void(Fixture &)> script;
        bool available;
    };
    const Row rows[] = {
        {"available",
         [](Fixture &f) { f.verifier->availability = test::completedOperation<AvailabilityResult>(availabilityAvailable); },
         true},
        {"later, available",
         [](Fixture &f) {
             auto later = test::pendingOperation<AvailabilityResult>();
             f.verifier->availability = later;
             QTimer::singleShot(20, [later] { later->complete(availabilityAvailable); });
         },
         true},
        {"no device",
         [](Fixture &f) {
             f.verifier->availability = test::completedOperation<AvailabilityResult>(availabilityDeviceNotPresent);
         },
         false},
        {"not set up",
         [](Fixture &f) {
             f.verifier->availability = test::completedOperation<AvailabilityResult>(availabilityNotConfiguredForUser);
         },
         false},
        {"the call throws", [](Fixture &f) { f.verifier->callError = E_UNEXPECTED; }, false},
        {"the operation fails",
         [](Fixture &f) { f.verifier->availability = test::failedOperation<AvailabilityResult>(E_FAIL); }, false},
        {"no such class", [](Fixture &f) { f.activation.remove(kUserConsentVerifierClass); }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        row.script(f);
        EXPECT_EQ(f.isAvailable().value, EncodableValue(row.available));
        // Asking never opens a verification window.
        EXPECT_EQ(f.verifier->plainRequests + f.verifier->windowRequests, 0);
    }
}

TEST(DeviceAuthWindows, OnlyAVerifiedUserIsLetIn)
{
    struct Row {
        INT32 result;
        std::optional<bool> value; // none: the error "unavailable"
    };
    const Row rows[] = {
        {resultVerified, true},          {resultCanceled, false},
        {resultRetriesExhausted, false}, {resultDeviceBusy, false},
        {resultDeviceNotPresent, {}},    {resultNotConfiguredForUser, {}},
        {resultDisabledByPolicy, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.result);
        Fixture f;
        f.verifier->verification = test::completedOperation<VerificationResult>(row.result);
        const auto reply = f.authenticate();
        if (row.value)
            EXPECT_EQ(reply.value, EncodableValue(*row.value));
        else
            EXPECT_EQ(reply.errorCode, "unavailable");
    }
}

TEST(DeviceAuthWindows, TheVerificationIsParentedToTheMainWindowWithTheReason)
{
    Fixture f;
    f.verifier->verification = test::completedOperation<VerificationResult>(resultVerified);
    EXPECT_EQ(f.authenticate("Déverrouiller Marlix Note").value, EncodableValue(true));
    EXPECT_EQ(f.verifier->windowRequests, 1);
    EXPECT_EQ(f.verifier->plainRequests, 0);
    EXPECT_EQ(f.verifier->window, kMainWindow);
    EXPECT_EQ(f.verifier->message, QStringLiteral("Déverrouiller Marlix Note"));
    // The operation is asked for by the id of IAsyncOperation<UserConsentVerificationResult>.
    const GUID expected = winrt::guidOf(winrt::parameterizedIid(
        "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};"
        "enum(Windows.Security.Credentials.UI.UserConsentVerificationResult;i4))"));
    EXPECT_TRUE(IsEqualGUID(f.verifier->requestedIid, expected));
}

TEST(DeviceAuthWindows, WithoutAWindowThePlainRequestIsUsed)
{
    Fixture f;
    f.window = nullptr;
    f.verifier->verification = test::completedOperation<VerificationResult>(resultVerified);
    EXPECT_EQ(f.authenticate().value, EncodableValue(true));
    EXPECT_EQ(f.verifier->plainRequests, 1);
    EXPECT_EQ(f.verifier->windowRequests, 0);
}

TEST(DeviceAuthWindows, AFailingVerificationIsUnavailableNotAPass)
{
    for (HRESULT code : {E_FAIL, E_ACCESSDENIED}) {
        Fixture f;
        f.verifier->verification = test::failedOperation<VerificationResult>(code);
        EXPECT_EQ(f.authenticate().errorCode, "unavailable");
    }
    Fixture thrown;
    thrown.verifier->callError = E_UNEXPECTED;
    EXPECT_EQ(thrown.authenticate().errorCode, "unavailable");
    Fixture missing;
    missing.activation.remove(kUserConsentVerifierClass);
    EXPECT_EQ(missing.authenticate().errorCode, "unavailable");
    EXPECT_EQ(missing.authenticate("").errorCode, "unavailable");
    EXPECT_EQ(callMethod(missing.messenger, deviceAuthChannelName, "authenticate").errorCode, "bad_arguments");
}

TEST(DeviceAuthWindows, AnAnswerAfterThePluginHasGoneStillEndsTheCall)
{
    FakeActivation activation;
    auto verifier = winrt::makeComObject<FakeVerifier>();
    activation.add(kUserConsentVerifierClass, verifier.as<IInspectable>(winrt::kIInspectable));
    auto pending = test::pendingOperation<VerificationResult>();
    verifier->verification = pending;
    BinaryMessenger messenger;
    auto plugin = std::make_unique<DeviceAuthPlugin>(&messenger, windowsHelloAuthority(activation.source(), [] {
                                                         return kMainWindow;
                                                     }));
    MethodChannel client(&messenger, deviceAuthChannelName);
    auto call = client.call("authenticate", mapOf({{"reason", "x"}}));
    ASSERT_TRUE(test::processEventsUntil([&] { return pending->hasHandler(); }));
    verifier->verification = {}; // from here only the test and the waiting call hold it
    plugin.reset();
    pending->complete(resultVerified);
    runTask(std::move(call));
    EXPECT_FALSE(pending->hasHandler());
    EXPECT_TRUE(test::processEventsUntil([&] { return pending->referenceCount() == 1u; }))
        << pending->referenceCount();
}
