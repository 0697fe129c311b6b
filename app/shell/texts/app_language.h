#pragma once

// The six languages of the app, their stored names, locales and text direction.

#include <QLocale>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace marlix {

class AppTexts;

// In picker order; the stored form of a value is its name ("arEg").
enum class AppLanguage { ar, arEg, en, ru, fr, de };

inline constexpr std::array<AppLanguage, 6> allAppLanguages{
    AppLanguage::ar, AppLanguage::arEg, AppLanguage::en,
    AppLanguage::ru, AppLanguage::fr, AppLanguage::de};

// "ar", "arEg", "en", "ru", "fr", "de".
QString appLanguageName(AppLanguage language);

// The value whose name is exactly `name` (case-sensitive); anything else gives none.
std::optional<AppLanguage> appLanguageFromName(std::string_view name);

// "AppLanguage.arEg": for diagnostics only.
QString appLanguageDebugText(AppLanguage language);

// The language's own name, the same whatever language is current ("Deutsch").
QString languagePickerName(AppLanguage language);

// ar -> "ar", arEg -> "ar_EG", en, ru, fr, de.
QLocale localeOf(AppLanguage language);

// Right to left for both Arabic languages.
Qt::LayoutDirection layoutDirectionOf(AppLanguage language);

// The constant texts of `language`; they live as long as the process.
const AppTexts &textsOf(AppLanguage language);

} // namespace marlix
