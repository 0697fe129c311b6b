/*
 * Checks the helpers around the AppLanguage enum: names that round-trip, parsing that accepts only
 * exact names, picker labels, locales, layout directions, and one texts object per language. The
 * tests share no state and can run in any order.
 */
#include "shell/texts/app_language.h"
#include "shell/texts/app_texts.h"

#include "print_qstring.h"

#include <gtest/gtest.h>

#include <set>

namespace marlix {
namespace {

TEST(AppLanguage, NamesRoundTripInPickerOrder)
{
    // These are the expected names in picker order. Index i must equal the enumerator's value, so
    // allAppLanguages is in enumerator order and its name parses back to the same enumerator.
    const char *expected[] = {"ar", "arEg", "en", "ru", "fr", "de"};
    for (std::size_t i = 0; i < allAppLanguages.size(); ++i) {
        const AppLanguage language = allAppLanguages[i];
        EXPECT_EQ(static_cast<std::size_t>(language), i);
        EXPECT_EQ(appLanguageName(language), QString::fromLatin1(expected[i]));
        EXPECT_EQ(appLanguageFromName(expected[i]), language);
    }
    // Debug text is the enum name, a dot, then the language name.
    EXPECT_EQ(appLanguageDebugText(AppLanguage::arEg), u"AppLanguage.arEg");
}

TEST(AppLanguage, OnlyExactNamesAreRecognised)
{
    // Wrong case, separators, padding, empty text, a trailing newline and near-miss spellings must
    // all give nullopt. The name is quoted in the failure output so that whitespace shows.
    for (const char *name : {"AR", "ar-EG", "arabic", "", "arEG", "areg", " ar", "ar ", "en_US", "de\n"})
        EXPECT_EQ(appLanguageFromName(name), std::nullopt) << '"' << name << '"';
}

TEST(AppLanguage, PickerNamesLocalesAndDirections)
{
    struct Row {
        AppLanguage language;
        const char *picker;
        const char *locale;
        Qt::LayoutDirection direction;
    };
    const Row rows[] = {
        {AppLanguage::ar, "العربية (الفصحى)", "ar", Qt::RightToLeft},
        {AppLanguage::arEg, "العربية (مصري)", "ar_EG", Qt::RightToLeft},
        {AppLanguage::en, "English", "en", Qt::LeftToRight},
        {AppLanguage::ru, "Русский", "ru", Qt::LeftToRight},
        {AppLanguage::fr, "Français", "fr", Qt::LeftToRight},
        {AppLanguage::de, "Deutsch", "de", Qt::LeftToRight},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(appLanguageName(row.language).toStdString());
        EXPECT_EQ(languagePickerName(row.language), QString::fromUtf8(row.picker));
        const QLocale locale = localeOf(row.language);
        // Only arEg gets its territory code added to the tag. For the other rows only the language
        // code is compared.
        const QString tag = QLocale::languageToCode(locale.language())
            + (row.language == AppLanguage::arEg ? QStringLiteral("_") + QLocale::territoryToCode(locale.territory()) : QString());
        EXPECT_EQ(tag, QString::fromLatin1(row.locale));
        EXPECT_EQ(layoutDirectionOf(row.language), row.direction);
    }
}

TEST(AppLanguage, EachLanguageHasItsOwnConstantTexts)
{
    std::set<const AppTexts *> objects;
    for (AppLanguage language : allAppLanguages) {
        // Taking the address twice and getting the same pointer shows that textsOf hands back a
        // stored object. The set of six addresses then shows that each language has its own
        // object.
        EXPECT_EQ(&textsOf(language), &textsOf(language));
        objects.insert(&textsOf(language));
    }
    EXPECT_EQ(objects.size(), 6u);
    EXPECT_EQ(textsOf(AppLanguage::en).cancel(), u"Cancel");
    EXPECT_EQ(textsOf(AppLanguage::de).cancel(), u"Abbrechen");
    EXPECT_EQ(textsOf(AppLanguage::fr).cancel(), u"Annuler");
    EXPECT_EQ(textsOf(AppLanguage::ru).cancel(), u"Отмена");
    EXPECT_EQ(textsOf(AppLanguage::ar).cancel(), u"إلغاء");
    // ar and arEg have separate objects, yet both give the same word here.
    EXPECT_EQ(textsOf(AppLanguage::arEg).cancel(), u"إلغاء");
}

} // namespace
} // namespace marlix
