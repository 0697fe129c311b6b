// The texts whose wording depends on a count, written by hand for each language. Every
// number goes in through QString::number: plain ASCII digits, a minus sign, no grouping,
// whatever the locale.

#include "shell/texts/app_texts_languages.h"

using namespace Qt::Literals::StringLiterals;

namespace marlix {

namespace {

QString num(qint64 n)
{
    return QString::number(n);
}

// Both remainders taken non-negative, so -1 counts like 9.
qint64 mod(qint64 n, qint64 m)
{
    return ((n % m) + m) % m;
}

} // namespace

// Word count

QString AppTextsEn::wordCount(qint64 n) const
{
    return n == 1 ? u"1 word"_s : num(n) + u" words"_s;
}

QString AppTextsDe::wordCount(qint64 n) const
{
    return n == 1 ? u"1 Wort"_s : num(n) + u" Wörter"_s;
}

QString AppTextsFr::wordCount(qint64 n) const
{
    return n > 1 ? num(n) + u" mots"_s : num(n) + u" mot"_s;
}

QString AppTextsRu::wordCount(qint64 n) const
{
    const qint64 a = mod(n, 10);
    const qint64 b = mod(n, 100);
    if (a == 1 && b != 11)
        return num(n) + u" слово"_s;
    if (a < 2 || a > 4 || (b >= 12 && b <= 14))
        return num(n) + u" слов"_s;
    return num(n) + u" слова"_s;
}

QString AppTextsAr::wordCount(qint64 n) const
{
    if (n == 1)
        return u"كلمة واحدة"_s;
    if (n == 2)
        return u"كلمتان"_s;
    if (n >= 3 && n <= 10)
        return num(n) + u" كلمات"_s;
    return num(n) + u" كلمة"_s;
}

QString AppTextsArEg::wordCount(qint64 n) const
{
    return n == 2 ? u"كلمتين"_s : AppTextsAr::wordCount(n);
}

// Notes count

QString AppTextsEn::notesCount(qint64 n) const
{
    return n == 1 ? u"1 note"_s : num(n) + u" notes"_s;
}

QString AppTextsDe::notesCount(qint64 n) const
{
    return n == 1 ? u"1 Notiz"_s : num(n) + u" Notizen"_s;
}

QString AppTextsFr::notesCount(qint64 n) const
{
    return n == 1 ? u"1 note"_s : num(n) + u" notes"_s;
}

QString AppTextsRu::notesCount(qint64 n) const
{
    return u"Заметок: "_s + num(n);
}

QString AppTextsAr::notesCount(qint64 n) const
{
    return n == 1 ? u"ملاحظة واحدة"_s : num(n) + u" ملاحظة"_s;
}

// Days ago

QString AppTextsEn::daysAgo(qint64 n) const
{
    return num(n) + u"d ago"_s;
}

QString AppTextsDe::daysAgo(qint64 n) const
{
    return u"vor "_s + num(n) + u" Tagen"_s;
}

QString AppTextsFr::daysAgo(qint64 n) const
{
    return u"il y a "_s + num(n) + u" jours"_s;
}

QString AppTextsRu::daysAgo(qint64 n) const
{
    return num(n) + u" дн. назад"_s;
}

QString AppTextsAr::daysAgo(qint64 n) const
{
    return n == 2 ? u"منذ يومين"_s : u"منذ "_s + num(n) + u" أيام"_s;
}

QString AppTextsArEg::daysAgo(qint64 n) const
{
    return n == 2 ? u"من يومين"_s : u"من "_s + num(n) + u" أيام"_s;
}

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

// Export summary: the failures are told only when there are any.

QString AppTextsEn::exportSummary(qint64 notes, qint64 files, qint64 failed) const
{
    QString text = u"Exported "_s + num(notes) + u" notes and "_s + num(files) + u" attachments"_s;
    if (failed != 0)
        text += u" — "_s + num(failed) + u" couldn't be downloaded; try again on a good connection"_s;
    return text;
}

QString AppTextsDe::exportSummary(qint64 notes, qint64 files, qint64 failed) const
{
    QString text = num(notes) + u" Notizen und "_s + num(files) + u" Anhänge exportiert"_s;
    if (failed != 0)
        text += u" — "_s + num(failed) + u" konnten nicht geladen werden; versuche es mit guter Verbindung erneut"_s;
    return text;
}

QString AppTextsFr::exportSummary(qint64 notes, qint64 files, qint64 failed) const
{
    QString text = num(notes) + u" notes et "_s + num(files) + u" pièces jointes exportées"_s;
    if (failed != 0)
        text += u" — "_s + num(failed) + u" n'ont pas pu être téléchargées ; réessayez avec une bonne connexion"_s;
    return text;
}

QString AppTextsRu::exportSummary(qint64 notes, qint64 files, qint64 failed) const
{
    QString text = u"Экспортировано заметок: "_s + num(notes) + u", вложений: "_s + num(files);
    if (failed != 0)
        text += u" — не удалось скачать: "_s + num(failed) + u"; повторите при хорошей связи"_s;
    return text;
}

QString AppTextsAr::exportSummary(qint64 notes, qint64 files, qint64 failed) const
{
    QString text = u"تم تصدير "_s + num(notes) + u" ملاحظة و"_s + num(files) + u" مرفقًا"_s;
    if (failed != 0)
        text += u" — تعذّر تنزيل "_s + num(failed) + u" مرفقًا، حاول مجددًا مع اتصال جيد"_s;
    return text;
}

QString AppTextsArEg::exportSummary(qint64 notes, qint64 files, qint64 failed) const
{
    QString text = u"اتصدّرت "_s + num(notes) + u" ملاحظة و"_s + num(files) + u" مرفق"_s;
    if (failed != 0)
        text += u" — "_s + num(failed) + u" مرفق ما اتحمّلش، جرّب تاني والنت شغال"_s;
    return text;
}

} // namespace marlix
