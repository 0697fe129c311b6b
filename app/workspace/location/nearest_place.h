#pragma once

// The short place name for a position: the nearest place within 40 km, followed by the nearest
// major place when that one is a different place within 25 km ("village, city").

#include "workspace/location/place_table.h"

#include <QString>

#include <optional>

namespace marlix {

inline constexpr double kEarthRadiusKm = 6371.0;
inline constexpr double kNearestPlaceLimitKm = 40.0;
inline constexpr double kMajorPlaceLimitKm = 25.0;

// Equirectangular distance on a sphere of 6371 km; the longitude difference is taken the short
// way round, so places on both sides of the 180th meridian are near.
double placeDistanceKm(double latitude, double longitude, double placeLatitude, double placeLongitude);

// None when there is no place within 40 km.
std::optional<QString> nearestPlaceName(const PlaceList &places, bool arabic, double latitude, double longitude);

// Latitude and longitude with three decimals, joined by ", ".
QString coordinatesText(double latitude, double longitude);

} // namespace marlix
