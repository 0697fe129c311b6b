#include "workspace/home/relative_time.h"

#include "shell/texts/app_texts.h"

#include <QDateTime>

namespace marlix {

namespace {

constexpr TimeUs kMinuteUs = 60LL * 1'000'000;
constexpr TimeUs kHourUs = 60 * kMinuteUs;

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString relativeTimeText(TimeUs t, TimeUs now, const AppTexts &texts)
{
    const TimeUs d = now - t;
    if (d < kMinuteUs)
        return texts.justNow();
    if (d < kHourUs)
        return texts.minutesAgo(d / kMinuteUs);

    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msFromUs(t), Qt::LocalTime);
    const QDate today = QDateTime::fromMSecsSinceEpoch(msFromUs(now), Qt::LocalTime).date();
    // Calendar days, not 24-hour periods: a 23-hour day must still count as one.
    const qint64 days = local.date().daysTo(today);
    if (days < 1)
        return texts.todayAt(twoDigits(local.time().hour()) + QLatin1Char(':') + twoDigits(local.time().minute()));
    if (days == 1)
        return texts.yesterday();
    if (days < 7)
        return texts.daysAgo(days);
    const QDate date = local.date();
    return QString::number(date.year()) + QLatin1Char('/') + QString::number(date.month()) + QLatin1Char('/')
           + QString::number(date.day());
}

} // namespace marlix
