#include "workspace/location/place_table.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include <zlib.h>

namespace marlix {

namespace {

std::optional<double> number(const char *begin, const char *end)
{
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (begin == end || ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

struct Field {
    const char *begin;
    const char *end;
};

} // namespace

PlaceList::PlaceList(QByteArray text) : text_(std::move(text))
{
    const char *base = text_.constData();
    const char *p = base;
    const char *const end = base + text_.size();
    // One place a line: counted first (a vectorised count), so the list is allocated once.
    places_.reserve(std::size_t(std::count(base, end, '\n')) + 1);
    Field fields[5];
    while (p < end) {
        // One pass over the line: fields end at a tab, the line at LF, CR LF or CR.
        int count = 0;
        const char *start = p;
        const char *q = p;
        while (q < end && *q != '\n' && *q != '\r') {
            if (*q == '\t' && count < 5) {
                fields[count++] = {start, q};
                start = q + 1;
            }
            ++q;
        }
        if (count < 5)
            fields[count++] = {start, q};
        if (count >= 3) {
            const auto latitude = number(fields[0].begin, fields[0].end);
            const auto longitude = number(fields[1].begin, fields[1].end);
            if (latitude && longitude) {
                Place place;
                place.latitude = *latitude;
                place.longitude = *longitude;
                place.nameStart = quint32(fields[2].begin - base);
                place.nameLength = quint32(fields[2].end - fields[2].begin);
                if (count >= 4) {
                    place.arabicStart = quint32(fields[3].begin - base);
                    place.arabicLength = quint32(fields[3].end - fields[3].begin);
                }
                place.isMajor = count >= 5 && fields[4].end - fields[4].begin == 1 && *fields[4].begin == 'B';
                places_.push_back(place);
            }
        }
        p = q;
        if (p < end && *p == '\r') {
            ++p;
            if (p < end && *p == '\n')
                ++p;
        } else if (p < end) {
            ++p;
        }
    }
}

QString PlaceList::name(const Place &place) const
{
    return QString::fromUtf8(text_.constData() + place.nameStart, place.nameLength);
}

QString PlaceList::arabicName(const Place &place) const
{
    return QString::fromUtf8(text_.constData() + place.arabicStart, place.arabicLength);
}

QByteArray gunzip(const QByteArray &packed)
{
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip header and trailer, not a bare zlib stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        throw PlaceLoadError("inflate cannot start");
    QByteArray out;
    out.resize(std::max<qsizetype>(packed.size() * 3, 1 << 16));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.total_out >= uLong(out.size()))
            out.resize(out.size() * 2);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + stream.total_out);
        stream.avail_out = uInt(out.size() - qsizetype(stream.total_out));
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&stream);
            throw PlaceLoadError("not a gzip stream");
        }
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            throw PlaceLoadError("the gzip stream is cut short");
        }
    }
    out.resize(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return out;
}

std::shared_ptr<const PlaceList> loadPlaces(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlaceLoadError("the place table cannot be read");
    return std::make_shared<const PlaceList>(gunzip(file.readAll()));
}

namespace {

struct AppPlacesState {
    std::mutex mutex;
    QString path;
    std::shared_ptr<const PlaceList> places;
};

AppPlacesState &state()
{
    static AppPlacesState s;
    return s;
}

} // namespace

void setPlacesAssetPath(QString path)
{
    std::lock_guard lock(state().mutex);
    state().path = std::move(path);
    state().places.reset();
}

QString placesAssetPath()
{
    std::lock_guard lock(state().mutex);
    return state().path;
}

std::shared_ptr<const PlaceList> appPlaces()
{
    // Held while loading, so two lookups at once load once.
    std::lock_guard lock(state().mutex);
    if (!state().places)
        state().places = loadPlaces(state().path);
    return state().places;
}

void resetAppPlaces()
{
    std::lock_guard lock(state().mutex);
    state().places.reset();
}

} // namespace marlix
