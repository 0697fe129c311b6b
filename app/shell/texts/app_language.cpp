#include "shell/texts/app_language.h"

#include "shell/texts/app_texts_languages.h"

namespace marlix {

namespace {
// Indexed by the enum's value.
constexpr std::array<std::string_view, 6> languageNames{"ar", "arEg", "en", "ru", "fr", "de"};
} // namespace

QString appLanguageName(AppLanguage language)
{
    const std::string_view name = languageNames.at(static_cast<std::size_t>(language));
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

std::optional<AppLanguage> appLanguageFromName(std::string_view name)
{
    for (AppLanguage language : allAppLanguages) {
        if (languageNames.at(static_cast<std::size_t>(language)) == name)
            return language;
    }
    return std::nullopt;
}

QString appLanguageDebugText(AppLanguage language)
{
    return QStringLiteral("AppLanguage.") + appLanguageName(language);
}

QString languagePickerName(AppLanguage language)
{
    switch (language) {
    case AppLanguage::ar: return QStringLiteral("العربية (الفصحى)");
    case AppLanguage::arEg: return QStringLiteral("العربية (مصري)");
    case AppLanguage::en: return QStringLiteral("English");
    case AppLanguage::ru: return QStringLiteral("Русский");
    case AppLanguage::fr: return QStringLiteral("Français");
    case AppLanguage::de: return QStringLiteral("Deutsch");
    }
    return {};
}

QLocale localeOf(AppLanguage language)
{
    switch (language) {
    case AppLanguage::ar: return QLocale(QLocale::Arabic);
    case AppLanguage::arEg: return QLocale(QLocale::Arabic, QLocale::Egypt);
    case AppLanguage::en: return QLocale(QLocale::English);
    case AppLanguage::ru: return QLocale(QLocale::Russian);
    case AppLanguage::fr: return QLocale(QLocale::French);
    case AppLanguage::de: return QLocale(QLocale::German);
    }
    return QLocale(QLocale::Arabic);
}

Qt::LayoutDirection layoutDirectionOf(AppLanguage language)
{
    const bool arabic = language == AppLanguage::ar || language == AppLanguage::arEg;
    return arabic ? Qt::RightToLeft : Qt::LeftToRight;
}

const AppTexts &textsOf(AppLanguage language)
{
    struct AllTexts {
        AppTextsAr ar;
        AppTextsArEg arEg;
        AppTextsEn en;
        AppTextsRu ru;
        AppTextsFr fr;
        AppTextsDe de;
    };
    // Never destroyed: a text may still be asked for while the process winds down.
    static const AllTexts *const all = new AllTexts;
    switch (language) {
    case AppLanguage::ar: return all->ar;
    case AppLanguage::arEg: return all->arEg;
    case AppLanguage::en: return all->en;
    case AppLanguage::ru: return all->ru;
    case AppLanguage::fr: return all->fr;
    case AppLanguage::de: return all->de;
    }
    return all->ar;
}

} // namespace marlix
