// The one text of the table written by hand: the label of a clipboard delay, a choice among
// fixed labels rather than a count.

#include "shell/texts/app_texts_languages.h"

using namespace Qt::Literals::StringLiterals;

namespace marlix {

// Clear-copied-keys choice: 0 is never, 15, 30 and 60 seconds have their own label, and any
// other delay reads as two minutes (the longest choice offered).

QString AppTextsEn::clearCopiedKeysChoice(qint64 seconds) const
{
    switch (seconds) {
    case 0: return u"Never"_s;
    case 15: return u"After 15 seconds"_s;
    case 30: return u"After 30 seconds"_s;
    case 60: return u"After 1 minute"_s;
    default: return u"After 2 minutes"_s;
    }
}

QString AppTextsDe::clearCopiedKeysChoice(qint64 seconds) const
{
    switch (seconds) {
    case 0: return u"Nie"_s;
    case 15: return u"Nach 15 Sekunden"_s;
    case 30: return u"Nach 30 Sekunden"_s;
    case 60: return u"Nach 1 Minute"_s;
    default: return u"Nach 2 Minuten"_s;
    }
}

QString AppTextsFr::clearCopiedKeysChoice(qint64 seconds) const
{
    switch (seconds) {
    case 0: return u"Jamais"_s;
    case 15: return u"Après 15 secondes"_s;
    case 30: return u"Après 30 secondes"_s;
    case 60: return u"Après 1 minute"_s;
    default: return u"Après 2 minutes"_s;
    }
}

QString AppTextsRu::clearCopiedKeysChoice(qint64 seconds) const
{
    switch (seconds) {
    case 0: return u"Никогда"_s;
    case 15: return u"Через 15 секунд"_s;
    case 30: return u"Через 30 секунд"_s;
    case 60: return u"Через 1 минуту"_s;
    default: return u"Через 2 минуты"_s;
    }
}

QString AppTextsAr::clearCopiedKeysChoice(qint64 seconds) const
{
    switch (seconds) {
    case 0: return u"أبدًا"_s;
    case 15: return u"بعد 15 ثانية"_s;
    case 30: return u"بعد 30 ثانية"_s;
    case 60: return u"بعد دقيقة"_s;
    default: return u"بعد دقيقتين"_s;
    }
}

QString AppTextsArEg::clearCopiedKeysChoice(qint64 seconds) const
{
    return seconds == 0 ? u"أبداً"_s : AppTextsAr::clearCopiedKeysChoice(seconds);
}

} // namespace marlix
