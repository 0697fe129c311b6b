#pragma once

// The card's time line: "Just now", minutes, then by calendar days between local midnights, so
// a short or long day at a clock change does not shift "Today" and "Yesterday".

#include "core/note_record.h"

#include <QString>

namespace marlix {

class AppTexts;

// `t` and `now` in microseconds since the epoch; days are counted in the local time zone.
QString relativeTimeText(TimeUs t, TimeUs now, const AppTexts &texts);

} // namespace marlix
