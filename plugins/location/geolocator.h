#pragma once

// The runtime's Geolocator as the Windows location form uses it: the access request, the service
// state and one position with a time limit.

#include "location/position_provider.h"

#include "winrt/winrt_async.h"

namespace marlix::plugins::geo {

inline constexpr const wchar_t *kGeolocatorClass = L"Windows.Devices.Geolocation.Geolocator";

enum GeolocationAccessStatus : INT32 { accessUnspecified = 0, accessAllowed = 1, accessDenied = 2 };
enum PositionAccuracy : INT32 { accuracyDefault = 0, accuracyHigh = 1 };
enum PositionStatus : INT32 {
    statusReady = 0,
    statusInitializing = 1,
    statusNoData = 2,
    statusDisabled = 3,
    statusNotInitialized = 4,
    statusNotAvailable = 5,
};

struct IGeocoordinate : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0xee21a3aa, 0x976a, 0x4c70, {0x80, 0x3d, 0x08, 0x3e, 0xa5, 0x5b, 0xcb, 0xc4}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE get_Latitude(DOUBLE *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Longitude(DOUBLE *value) = 0;
    // IReference<double> values, not read here.
    virtual HRESULT STDMETHODCALLTYPE get_Altitude(IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Accuracy(DOUBLE *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AltitudeAccuracy(IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Heading(IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Speed(IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Timestamp(winrt::DateTime *value) = 0;
};

struct IGeoposition : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0xc18d0454, 0x7d41, 0x4ff7, {0xa9, 0x57, 0x9d, 0xff, 0xb4, 0xef, 0x7f, 0x5b}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE get_Coordinate(IGeocoordinate **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CivicAddress(IInspectable **value) = 0;
};

struct GeopositionName {
    static constexpr const char *name = "Windows.Devices.Geolocation.Geoposition";
};
struct AccessStatusName {
    static constexpr const char *name = "Windows.Devices.Geolocation.GeolocationAccessStatus";
};
using PositionOperation = winrt::IAsyncOperation<winrt::ClassResult<IGeoposition, GeopositionName>>;
using AccessOperation = winrt::IAsyncOperation<winrt::EnumResult<AccessStatusName>>;

struct IGeolocator : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0xa9c3bf62, 0x4524, 0x4989, {0x8a, 0xa9, 0xde, 0x01, 0x9d, 0x2e, 0x55, 0x1f}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE get_DesiredAccuracy(PositionAccuracy *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DesiredAccuracy(PositionAccuracy value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MovementThreshold(DOUBLE *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MovementThreshold(DOUBLE value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReportInterval(UINT32 *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReportInterval(UINT32 value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LocationStatus(PositionStatus *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGeopositionAsync(PositionOperation **operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGeopositionAsyncWithAgeAndTimeout(winrt::TimeSpan maximumAge,
                                                                           winrt::TimeSpan timeout,
                                                                           PositionOperation **operation) = 0;
    // Event handlers are not used here: the slots keep the table's layout.
    virtual HRESULT STDMETHODCALLTYPE add_PositionChanged(IUnknown *handler, winrt::EventToken *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PositionChanged(winrt::EventToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_StatusChanged(IUnknown *handler, winrt::EventToken *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_StatusChanged(winrt::EventToken token) = 0;
};

struct IGeolocatorStatics : IInspectable {
    static const winrt::Iid &iid()
    {
        static constexpr winrt::Iid value{0x9a8e7571, 0x2df5, 0x4591, {0x9f, 0x87, 0xeb, 0x5f, 0xd8, 0x94, 0xe9, 0xb7}};
        return value;
    }
    virtual HRESULT STDMETHODCALLTYPE RequestAccessAsync(AccessOperation **operation) = 0;
    // Not used here.
    virtual HRESULT STDMETHODCALLTYPE GetGeopositionHistoryAsync(winrt::DateTime startTime, void **operation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGeopositionHistoryWithDurationAsync(winrt::DateTime startTime,
                                                                             winrt::TimeSpan duration,
                                                                             void **operation) = 0;
};

std::shared_ptr<PositionProvider> geolocatorPositionProvider(winrt::ActivationSource activation);

} // namespace marlix::plugins::geo
