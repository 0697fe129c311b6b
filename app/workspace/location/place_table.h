#pragma once

// The offline list of places that ships with the app (assets/places/places.tsv.gz): one place
// per line, "latitude TAB longitude TAB name [TAB Arabic name [TAB B]]". The names stay in the
// unpacked text and are made into strings only when one is shown, so the list loads about as
// fast as the file unpacks.

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace marlix {

class PlaceLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Place {
    bool isMajor = false;
    double latitude = 0;
    double longitude = 0;
    // Byte ranges of the UTF-8 names in the list's text.
    quint32 nameStart = 0;
    quint32 nameLength = 0;
    quint32 arabicStart = 0;
    quint32 arabicLength = 0;
};

class PlaceList {
public:
    PlaceList() = default;
    // Parses `text` (unpacked); bad lines are skipped.
    explicit PlaceList(QByteArray text);

    const std::vector<Place> &places() const { return places_; }
    std::size_t size() const { return places_.size(); }
    QString name(const Place &place) const;
    // Empty when the place has none.
    QString arabicName(const Place &place) const;

private:
    QByteArray text_;
    std::vector<Place> places_;
};

// The bytes of a gzip stream; PlaceLoadError when they are not one.
QByteArray gunzip(const QByteArray &packed);

// Reads and parses the gzip file at `path`; PlaceLoadError when it cannot be read or unpacked.
std::shared_ptr<const PlaceList> loadPlaces(const QString &path);

// The app's list, loaded on first use and kept for the process; a load that failed is tried
// again on the next call. The asset path is set at start-up (tests point it at fixtures).
void setPlacesAssetPath(QString path);
QString placesAssetPath();
std::shared_ptr<const PlaceList> appPlaces();
// Forgets the kept list (tests).
void resetAppPlaces();

} // namespace marlix
