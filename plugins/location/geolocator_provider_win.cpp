// The Windows form of the location service: the runtime's Geolocator with the default (low)
// accuracy, network and Wi-Fi positions being enough for a place name. The access request comes
// first; the whole request keeps to one time limit.

#include "location/geolocator.h"

#include <chrono>

namespace marlix::plugins {

namespace geo {

namespace {

using winrt::ComPtr;
using Clock = std::chrono::steady_clock;

PositionOutcome failed(PositionFailure failure)
{
    return PositionOutcome{std::nullopt, failure};
}

PositionFailure failureOf(HRESULT code)
{
    if (code == E_ACCESSDENIED)
        return PositionFailure::permissionDenied;
    if (code == winrt::kTimedOut || code == winrt::kCanceled)
        return PositionFailure::timeout;
    return PositionFailure::unavailable;
}

std::chrono::milliseconds leftOf(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
}

class GeolocatorProvider final : public PositionProvider {
public:
    explicit GeolocatorProvider(winrt::ActivationSource activation) : activation_(std::move(activation)) {}

    QCoro::Task<PositionOutcome> currentPosition(std::chrono::milliseconds limit) override
    {
        auto activation = activation_;
        const auto deadline = Clock::now() + limit;
        ComPtr<IGeolocatorStatics> statics;
        ComPtr<IGeolocator> locator;
        try {
            statics = winrt::activationFactory<IGeolocatorStatics>(activation, kGeolocatorClass);
            locator = winrt::activateInstance(activation, kGeolocatorClass).as<IGeolocator>();
        } catch (const std::exception &) {
            // No location runtime at all on this system.
            co_return failed(PositionFailure::serviceDisabled);
        }
        if (!locator)
            co_return failed(PositionFailure::serviceDisabled);

        try {
            ComPtr<AccessOperation> access;
            winrt::check(statics->RequestAccessAsync(access.put()), "RequestAccessAsync");
            const INT32 status = co_await winrt::awaitOperation(access, leftOf(deadline));
            if (status == accessDenied)
                co_return failed(PositionFailure::permissionDenied);
        } catch (const winrt::WinRtError &error) {
            if (error.code() == winrt::kTimedOut)
                co_return failed(PositionFailure::timeout);
            // Systems without the request answer by the position call itself.
        }

        try {
            winrt::check(locator->put_DesiredAccuracy(accuracyDefault), "put_DesiredAccuracy");
            PositionStatus status = statusNotInitialized;
            if (SUCCEEDED(locator->get_LocationStatus(&status)) &&
                (status == statusDisabled || status == statusNotAvailable))
                co_return failed(PositionFailure::serviceDisabled);
            const auto left = leftOf(deadline);
            if (left.count() <= 0)
                co_return failed(PositionFailure::timeout);
            ComPtr<PositionOperation> request;
            winrt::check(locator->GetGeopositionAsyncWithAgeAndTimeout(winrt::timeSpanFromMs(0),
                                                                      winrt::timeSpanFromMs(left.count()),
                                                                      request.put()),
                         "GetGeopositionAsyncWithAgeAndTimeout");
            // Our own limit as well: a request that never ends must not hold the caller.
            ComPtr<IGeoposition> position = co_await winrt::awaitOperation(request, left);
            ComPtr<IGeocoordinate> coordinate;
            winrt::check(position ? position->get_Coordinate(coordinate.put()) : E_POINTER, "get_Coordinate");
            if (!coordinate)
                co_return failed(PositionFailure::unavailable);
            PositionFix fix;
            winrt::check(coordinate->get_Latitude(&fix.latitude), "get_Latitude");
            winrt::check(coordinate->get_Longitude(&fix.longitude), "get_Longitude");
            DOUBLE accuracy = 0;
            if (SUCCEEDED(coordinate->get_Accuracy(&accuracy)) && accuracy > 0)
                fix.accuracyMetres = accuracy;
            winrt::DateTime at{0};
            if (SUCCEEDED(coordinate->get_Timestamp(&at)) && at.UniversalTime > 0)
                fix.timestampMs = winrt::msSinceEpochOf(at);
            co_return PositionOutcome{fix, PositionFailure::unavailable};
        } catch (const winrt::WinRtError &error) {
            co_return failed(failureOf(error.code()));
        } catch (const std::exception &) {
            co_return failed(PositionFailure::unavailable);
        }
    }

private:
    winrt::ActivationSource activation_;
};

} // namespace

std::shared_ptr<PositionProvider> geolocatorPositionProvider(winrt::ActivationSource activation)
{
    return std::make_shared<GeolocatorProvider>(std::move(activation));
}

} // namespace geo

std::shared_ptr<PositionProvider> systemPositionProvider()
{
    return geo::geolocatorPositionProvider(winrt::systemActivation());
}

} // namespace marlix::plugins
