#pragma once

// UTF-8 read without failing: every malformed sequence becomes one U+FFFD.

#include <QByteArrayView>
#include <QString>

namespace marlix {

// The bytes as UTF-8, each malformed sequence (the longest start of a valid sequence, or else one
// byte) replaced by a single U+FFFD, as the Encoding Standard's decoder reads them. A leading
// byte-order mark is kept as U+FEFF.
QString decodeUtf8Replacing(QByteArrayView bytes);

} // namespace marlix
