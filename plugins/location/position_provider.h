#pragma once

// One current position from the desktop's location service, with low accuracy and a time limit.
// Tests replace the service with a scripted provider or an NMEA replay.

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QGeoPositionInfoSource;
class QObject;

namespace marlix::plugins {

struct PositionFix {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> accuracyMetres;
    qint64 timestampMs = 0;
};

enum class PositionFailure {
    serviceDisabled,  // no location service, or it is switched off
    permissionDenied, // the service refused this application
    timeout,          // no position within the time limit
    unavailable       // the service failed in another way
};

struct PositionOutcome {
    std::optional<PositionFix> fix; // set on success
    PositionFailure failure = PositionFailure::unavailable;
};

class PositionProvider {
public:
    virtual ~PositionProvider() = default;
    virtual QCoro::Task<PositionOutcome> currentPosition(std::chrono::milliseconds limit) = 0;
};

// Makes the position source for one request (none when the system has no location service).
using PositionSourceFactory = std::function<QGeoPositionInfoSource *()>;

// Qt Positioning: the system's default source (GeoClue on Linux) unless a factory is given.
std::shared_ptr<PositionProvider> qtPositionProvider(PositionSourceFactory factory = {});

// This system's provider: Qt Positioning on Linux; on Windows, which Qt Positioning does not
// serve, the runtime's Geolocator.
std::shared_ptr<PositionProvider> systemPositionProvider();

} // namespace marlix::plugins
