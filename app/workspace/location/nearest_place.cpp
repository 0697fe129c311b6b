#include "workspace/location/nearest_place.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace marlix {

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

} // namespace

double placeDistanceKm(double latitude, double longitude, double placeLatitude, double placeLongitude)
{
    double dLon = placeLongitude - longitude;
    if (dLon > 180.0)
        dLon -= 360.0;
    else if (dLon < -180.0)
        dLon += 360.0;
    const double x = dLon * kRadiansPerDegree * std::cos((latitude + placeLatitude) / 2.0 * kRadiansPerDegree);
    const double y = (placeLatitude - latitude) * kRadiansPerDegree;
    return kEarthRadiusKm * std::sqrt(x * x + y * y);
}

std::optional<QString> nearestPlaceName(const PlaceList &places, bool arabic, double latitude, double longitude)
{
    const Place *nearest = nullptr;
    const Place *nearestMajor = nullptr;
    double best = std::numeric_limits<double>::infinity();
    double bestMajor = best;
    for (const Place &place : places.places()) {
        const double d = placeDistanceKm(latitude, longitude, place.latitude, place.longitude);
        // Strictly closer only: on a tie the earlier place stays.
        if (d < best) {
            best = d;
            nearest = &place;
        }
        if (place.isMajor && d < bestMajor) {
            bestMajor = d;
            nearestMajor = &place;
        }
    }
    if (!nearest || !(best <= kNearestPlaceLimitKm))
        return std::nullopt;
    auto display = [&](const Place &place) {
        if (arabic) {
            QString name = places.arabicName(place);
            if (!name.isEmpty())
                return name;
        }
        return places.name(place);
    };
    const QString near = display(*nearest);
    if (nearestMajor && nearestMajor != nearest && bestMajor <= kMajorPlaceLimitKm) {
        const QString major = display(*nearestMajor);
        if (major != near)
            return near + (arabic ? QStringLiteral("، ") : QStringLiteral(", ")) + major;
    }
    return near;
}

QString coordinatesText(double latitude, double longitude)
{
    return QString::number(latitude, 'f', 3) + QStringLiteral(", ") + QString::number(longitude, 'f', 3);
}

} // namespace marlix
