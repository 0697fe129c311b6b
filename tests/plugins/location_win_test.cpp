// The location plug-in's Windows form: the runtime's Geolocator, faked (Wine has none), so a
// position, a refusal, a switched-off service and a time-out each meet the form.
#include "channel_call.h"
#include "fake_winrt.h"
#include "location/geolocator.h"
#include "location/location_plugin.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace marlix;
using namespace marlix::engine;
using namespace marlix::plugins;
using namespace marlix::plugins::geo;
using marlix::test::callMethod;
using marlix::test::FakeActivation;
using marlix::test::mapOf;

namespace {

using PositionResult = winrt::ClassResult<IGeoposition, GeopositionName>;
using AccessResult = winrt::EnumResult<AccessStatusName>;

class FakeCoordinate final : public winrt::ComObject<IGeocoordinate> {
public:
    DOUBLE latitude = 0, longitude = 0, accuracy = 0;
    winrt::DateTime timestamp{0};

    HRESULT STDMETHODCALLTYPE get_Latitude(DOUBLE *value) override { return *value = latitude, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Longitude(DOUBLE *value) override { return *value = longitude, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Altitude(IInspectable **value) override { return *value = nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Accuracy(DOUBLE *value) override { return *value = accuracy, S_OK; }
    HRESULT STDMETHODCALLTYPE get_AltitudeAccuracy(IInspectable **value) override { return *value = nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Heading(IInspectable **value) override { return *value = nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Speed(IInspectable **value) override { return *value = nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Timestamp(winrt::DateTime *value) override { return *value = timestamp, S_OK; }
};

class FakePosition final : public winrt::ComObject<IGeoposition> {
public:
    winrt::ComPtr<FakeCoordinate> coordinate = winrt::makeComObject<FakeCoordinate>();

    HRESULT STDMETHODCALLTYPE get_Coordinate(IGeocoordinate **value) override
    {
        *value = winrt::ComPtr<IGeocoordinate>::share(coordinate.get()).detach();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CivicAddress(IInspectable **value) override { return *value = nullptr, S_OK; }
};

class FakeLocator final : public winrt::ComObject<IGeolocator> {
public:
    PositionAccuracy accuracy = accuracyHigh;
    PositionStatus status = statusReady;
    winrt::ComPtr<test::FakeOperation<PositionResult>> position;
    std::optional<winrt::TimeSpan> timeout;
    int requests = 0;

    HRESULT STDMETHODCALLTYPE get_DesiredAccuracy(PositionAccuracy *value) override { return *value = accuracy, S_OK; }
    HRESULT STDMETHODCALLTYPE put_DesiredAccuracy(PositionAccuracy value) override { return accuracy = value, S_OK; }
    HRESULT STDMETHODCALLTYPE get_MovementThreshold(DOUBLE *value) override { return *value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_MovementThreshold(DOUBLE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_ReportInterval(UINT32 *value) override { return *value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_ReportInterval(UINT32) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_LocationStatus(PositionStatus *value) override { return *value = status, S_OK; }
    HRESULT STDMETHODCALLTYPE GetGeopositionAsync(PositionOperation **operation) override
    {
        ++requests;
        return test::giveOperation(position, operation);
    }
    HRESULT STDMETHODCALLTYPE GetGeopositionAsyncWithAgeAndTimeout(winrt::TimeSpan, winrt::TimeSpan limit,
                                                                   PositionOperation **operation) override
    {
        ++requests;
        timeout = limit;
        return test::giveOperation(position, operation);
    }
    HRESULT STDMETHODCALLTYPE add_PositionChanged(IUnknown *, winrt::EventToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_PositionChanged(winrt::EventToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_StatusChanged(IUnknown *, winrt::EventToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_StatusChanged(winrt::EventToken) override { return E_NOTIMPL; }
};

// The Geolocator class: its statics (the access request) and a default constructor.
class FakeGeolocatorClass final : public winrt::ComObject<IGeolocatorStatics, IActivationFactory> {
public:
    winrt::ComPtr<FakeLocator> locator = winrt::makeComObject<FakeLocator>();
    winrt::ComPtr<test::FakeOperation<AccessResult>> access = test::completedOperation<AccessResult>(accessAllowed);
    HRESULT accessCall = S_OK;
    int accessRequests = 0;

    HRESULT STDMETHODCALLTYPE RequestAccessAsync(AccessOperation **operation) override
    {
        ++accessRequests;
        return FAILED(accessCall) ? accessCall : test::giveOperation(access, operation);
    }
    HRESULT STDMETHODCALLTYPE GetGeopositionHistoryAsync(winrt::DateTime, void **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGeopositionHistoryWithDurationAsync(winrt::DateTime, winrt::TimeSpan, void **) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable **instance) override
    {
        *instance = winrt::ComPtr<IGeolocator>::share(locator.get()).detach();
        return S_OK;
    }
};

struct Fixture {
    FakeActivation activation;
    winrt::ComPtr<FakeGeolocatorClass> geolocator = winrt::makeComObject<FakeGeolocatorClass>();
    BinaryMessenger messenger;
    LocationPlugin plugin{&messenger, geolocatorPositionProvider(activation.source())};

    Fixture()
    {
        activation.add(kGeolocatorClass, geolocator.as<IInspectable>(winrt::kIInspectable));
    }
    FakeLocator &locator() { return *geolocator->locator.get(); }

    void givePosition(double latitude, double longitude, double accuracy, std::int64_t atMs)
    {
        auto position = winrt::makeComObject<FakePosition>();
        position->coordinate->latitude = latitude;
        position->coordinate->longitude = longitude;
        position->coordinate->accuracy = accuracy;
        position->coordinate->timestamp = winrt::dateTimeFromMsSinceEpoch(atMs);
        locator().position = test::completedOperation<PositionResult>(position.as<IGeoposition>());
    }

    MethodReply currentPosition(std::int64_t limitMs = 8000)
    {
        return callMethod(messenger, locationChannelName, "currentPosition",
                          mapOf({{"timeLimitMs", EncodableValue(limitMs)}}));
    }
};

const EncodableValue *field(const MethodReply &reply, const char *name)
{
    const auto *map = reply.value.getIf<EncodableMap>();
    if (!map)
        return nullptr;
    auto found = map->find(EncodableValue(name));
    return found == map->end() ? nullptr : &found->second;
}

} // namespace

TEST(LocationWindows, APositionWithLowAccuracyWithinTheLimit)
{
    Fixture f;
    const std::int64_t at = QDateTime(QDate(2026, 5, 4), QTime(10, 30), Qt::UTC).toMSecsSinceEpoch();
    f.givePosition(48.8566, 2.3522, 1200.0, at);
    const auto reply = f.currentPosition(3000);
    ASSERT_TRUE(reply.errorCode.empty()) << reply.errorCode;
    EXPECT_EQ(*field(reply, "latitude"), EncodableValue(48.8566));
    EXPECT_EQ(*field(reply, "longitude"), EncodableValue(2.3522));
    EXPECT_EQ(*field(reply, "accuracy"), EncodableValue(1200.0));
    EXPECT_EQ(*field(reply, "timestamp"), EncodableValue(at));
    EXPECT_EQ(f.locator().accuracy, accuracyDefault);
    ASSERT_TRUE(f.locator().timeout);
    EXPECT_GT(f.locator().timeout->Duration, 0);
    EXPECT_LE(f.locator().timeout->Duration, 3000LL * 10000);
    EXPECT_EQ(f.geolocator->accessRequests, 1);
}

TEST(LocationWindows, RefusalsAndASwitchedOffServiceGiveTheirCodes)
{
    struct Row {
        const char *name;
        std::function<void(Fixture &)> script;
        const char *code;
        bool positionAsked;
    };
    const Row rows[] = {
        {"access denied",
         [](Fixture &f) { f.geolocator->access = test::completedOperation<AccessResult>(accessDenied); },
         "permission_denied", false},
        {"the position call refused", [](Fixture &f) { f.locator().position = test::failedOperation<PositionResult>(E_ACCESSDENIED); },
         "permission_denied", true},
        {"location switched off", [](Fixture &f) { f.locator().status = statusDisabled; }, "service_disabled", false},
        {"no location on this system", [](Fixture &f) { f.locator().status = statusNotAvailable; }, "service_disabled",
         false},
        {"no Geolocator class", [](Fixture &f) { f.activation.remove(kGeolocatorClass); }, "service_disabled", false},
        {"another failure", [](Fixture &f) { f.locator().position = test::failedOperation<PositionResult>(E_FAIL); },
         "unavailable", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.givePosition(1, 2, 3, 4);
        row.script(f);
        EXPECT_EQ(f.currentPosition().errorCode, row.code);
        EXPECT_EQ(f.locator().requests > 0, row.positionAsked);
    }
}

TEST(LocationWindows, NoPositionWithinTheLimitIsATimeOutAndTheRequestIsCancelled)
{
    Fixture f;
    f.locator().position = test::pendingOperation<PositionResult>();
    EXPECT_EQ(f.currentPosition(100).errorCode, "timeout");
    EXPECT_TRUE(f.locator().position->wasCanceled());

    // The system's own time limit ends the request the same way.
    Fixture system;
    system.locator().position = test::failedOperation<PositionResult>(HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_EQ(system.currentPosition().errorCode, "timeout");

    // An access request that never answers uses up the limit too.
    Fixture slowAccess;
    slowAccess.geolocator->access = test::pendingOperation<AccessResult>();
    EXPECT_EQ(slowAccess.currentPosition(100).errorCode, "timeout");
    EXPECT_EQ(slowAccess.locator().requests, 0);
}

TEST(LocationWindows, WithoutTheAccessRequestThePositionIsStillAsked)
{
    Fixture f;
    f.geolocator->accessCall = E_NOTIMPL;
    f.givePosition(30.0444, 31.2357, 0, 0);
    const auto reply = f.currentPosition();
    ASSERT_TRUE(reply.errorCode.empty()) << reply.errorCode;
    EXPECT_EQ(*field(reply, "latitude"), EncodableValue(30.0444));
    // No accuracy known and no time known.
    EXPECT_EQ(*field(reply, "accuracy"), EncodableValue());
    EXPECT_EQ(*field(reply, "timestamp"), EncodableValue(std::int64_t(0)));
}
