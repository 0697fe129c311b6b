#include "shell/texts/text_forms.h"

#include <QList>

namespace marlix {

PluralCategory pluralCategory(PluralRules rules, qint64 n)
{
    // The absolute value as unsigned, so the lowest qint64 has one too.
    const quint64 i = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    const quint64 mod10 = i % 10;
    const quint64 mod100 = i % 100;
    switch (rules) {
    case PluralRules::english:
        return i == 1 ? PluralCategory::one : PluralCategory::other;
    case PluralRules::french:
        return i <= 1 ? PluralCategory::one : PluralCategory::other;
    case PluralRules::russian:
        if (mod10 == 1 && mod100 != 11)
            return PluralCategory::one;
        if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14))
            return PluralCategory::few;
        return PluralCategory::many;
    case PluralRules::arabic:
        if (i == 0)
            return PluralCategory::zero;
        if (i == 1)
            return PluralCategory::one;
        if (i == 2)
            return PluralCategory::two;
        if (mod100 >= 3 && mod100 <= 10)
            return PluralCategory::few;
        if (mod100 >= 11)
            return PluralCategory::many;
        return PluralCategory::other;
    }
    return PluralCategory::other;
}

Qt::LayoutDirection textDirectionOf(QStringView text, Qt::LayoutDirection otherwise)
{
    for (char32_t c : text.toUcs4()) {
        switch (QChar::direction(c)) {
        case QChar::DirL:
            return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL:
            return Qt::RightToLeft;
        default:
            break;
        }
    }
    return otherwise;
}

QString isolated(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(firstStrongIsolate);
    out += text;
    out += QChar(popDirectionalIsolate);
    return out;
}

} // namespace marlix
