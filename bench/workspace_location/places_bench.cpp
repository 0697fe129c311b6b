// The offline place table, each figure against a baseline measured in the same run:
//   loading the table once        /  reading the file, gunzip and splitting it into lines
//   one nearest-place lookup      /  a plain linear scan computing the same distances
// Baseline and measured runs alternate, so both see the same load of a shared machine; the
// medians are compared. Targets: load <= 1.5, lookup <= 2.0.
//   workspace_location_bench [places.tsv.gz]

#include "workspace/location/nearest_place.h"
#include "workspace/location/place_table.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
volatile double sink = 0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template<typename Fn>
double secondsOf(Fn &&fn)
{
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What any reader of the file must do at least.
std::size_t gunzipAndSplit(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = marlix::gunzip(file.readAll());
    std::vector<std::string_view> lines;
    lines.reserve(std::size_t(text.size() / 28));
    const char *p = text.constData();
    const char *end = p + text.size();
    while (p < end) {
        const char *next = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
        if (!next)
            next = end;
        lines.emplace_back(p, std::size_t(next - p));
        p = next + 1;
    }
    return lines.size();
}

// The same distances over plain coordinates, keeping only the smallest.
double plainScan(const std::vector<std::pair<double, double>> &points, double lat, double lon)
{
    constexpr double rad = std::numbers::pi / 180.0;
    double best = std::numeric_limits<double>::infinity();
    for (const auto &[plat, plon] : points) {
        double dLon = plon - lon;
        if (dLon > 180.0)
            dLon -= 360.0;
        else if (dLon < -180.0)
            dLon += 360.0;
        const double x = dLon * rad * std::cos((lat + plat) / 2.0 * rad);
        const double y = (plat - lat) * rad;
        best = std::min(best, 6371.0 * std::sqrt(x * x + y * y));
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(MARLIX_PLACES_ASSET);

    std::vector<double> loadBase, loadMeasured;
    std::shared_ptr<const marlix::PlaceList> places;
    for (int round = 0; round < 15; ++round) {
        loadBase.push_back(secondsOf([&] { sink = double(gunzipAndSplit(path)); }));
        loadMeasured.push_back(secondsOf([&] { places = marlix::loadPlaces(path); }));
    }
    std::vector<std::pair<double, double>> points;
    points.reserve(places->size());
    for (const auto &place : places->places())
        points.emplace_back(place.latitude, place.longitude);

    std::mt19937 random(7);
    std::uniform_real_distribution<double> latitudes(-60, 70), longitudes(-180, 180);
    std::vector<double> lookBase, lookMeasured;
    for (int round = 0; round < 60; ++round) {
        const double lat = latitudes(random), lon = longitudes(random);
        lookBase.push_back(secondsOf([&] { sink = plainScan(points, lat, lon); }));
        lookMeasured.push_back(secondsOf([&] {
            sink = double(marlix::nearestPlaceName(*places, round % 2 == 0, lat, lon).value_or(QString()).size());
        }));
    }

    const double loadRatio = median(loadMeasured) / median(loadBase);
    const double lookRatio = median(lookMeasured) / median(lookBase);
    std::printf("places: %zu\n", places->size());
    std::printf("load:   %.1f ms vs gunzip+split %.1f ms  ratio %.2f (target <= 1.5)\n", median(loadMeasured) * 1e3,
                median(loadBase) * 1e3, loadRatio);
    std::printf("lookup: %.2f ms vs plain scan %.2f ms  ratio %.2f (target <= 2.0)\n", median(lookMeasured) * 1e3,
                median(lookBase) * 1e3, lookRatio);
    return loadRatio <= 1.5 && lookRatio <= 2.0 ? 0 : 1;
}
