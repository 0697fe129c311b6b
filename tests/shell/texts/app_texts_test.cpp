/*
 * Tests the texts each language shows: CLDR plural categories; checks across the generated text
 * table that every count message takes the branch for the language's category; exact wordings;
 * where arguments land; bidi isolation of inserted text; digits that ignore the default locale;
 * Egyptian falling back to Arabic; and the day and month lists. appTable parses the table file
 * once and shares it between the table-wide tests. expectedWording rebuilds each message's output
 * from the parsed form, apart from callMessage, so the two can be compared.
 */
#include "shell/texts/app_language.h"
#include "shell/texts/app_texts_languages.h"
#include "shell/texts/text_forms.h"
#include "texts_gen/text_table.h"

#include "print_qstring.h"

#include <QFile>
#include <QLocale>
#include <QTextLayout>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>

namespace marlix {
namespace {

using Lang = AppLanguage;
using namespace Qt::Literals::StringLiterals;

// Short alias for textsOf, so each test line names just the language.
const AppTexts &in(Lang language)
{
    return textsOf(language);
}

// The expected strings in this file are UTF-8 literals; this turns them into QString for
// comparison.
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// Gives the language name as std::string for gtest failure messages and SCOPED_TRACE.
std::string label(Lang language)
{
    return appLanguageName(language).toStdString();
}

// CLDR's published integer examples for each rule set, category by category.
TEST(PluralRulesTest, CategoriesAreCldrsForItsExamples)
{
    using C = PluralCategory;
    // One rule set, one category, and the integers that must fall into that category.
    struct Row {
        PluralRules rules;
        C category;
        std::vector<qint64> examples;
    };
    const Row rows[] = {
        {PluralRules::english, C::one, {1}},
        {PluralRules::english, C::other, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 21, 100, 101, 1000, 10000, 100000, 1000000}},
        {PluralRules::french, C::one, {0, 1}},
        // CLDR gives exact millions French "many" (for "1 million de"); digits read as "other".
        {PluralRules::french, C::other, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 100, 1000, 10000, 100000, 1000000}},
        {PluralRules::russian, C::one, {1, 21, 31, 41, 51, 61, 71, 81, 101, 1001}},
        {PluralRules::russian, C::few, {2, 3, 4, 22, 23, 24, 32, 33, 34, 42, 43, 44, 52, 53, 54, 62, 102, 1002}},
        {PluralRules::russian, C::many, {0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 100, 111, 112, 1000, 10000, 100000, 1000000}},
        {PluralRules::arabic, C::zero, {0}},
        {PluralRules::arabic, C::one, {1}},
        {PluralRules::arabic, C::two, {2}},
        {PluralRules::arabic, C::few, {3, 4, 5, 6, 7, 8, 9, 10, 103, 104, 105, 106, 107, 108, 109, 110, 1003}},
        {PluralRules::arabic, C::many, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 111, 1011}},
        {PluralRules::arabic, C::other, {100, 101, 102, 200, 201, 202, 300, 301, 302, 400, 401, 402, 500, 501, 502, 600, 1000, 10000, 100000, 1000000}},
    };
    for (const Row &row : rows) {
        for (qint64 n : row.examples) {
            // The failure message streams the rule set as its integer value together with the
            // count that failed.
            EXPECT_EQ(pluralCategory(row.rules, n), row.category) << "rules " << int(row.rules) << " n=" << n;
            // A negative count takes the category of its absolute value.
            EXPECT_EQ(pluralCategory(row.rules, -n), row.category) << "rules " << int(row.rules) << " n=" << -n;
        }
    }
    const qint64 lowest = std::numeric_limits<qint64>::min(); // 9223372036854775808: ends in 08
    // The Arabic "few" category covers n % 100 from 3 to 10, and Russian "many" covers a last
    // digit of 5 to 9. The lowest qint64 has no positive counterpart in qint64, so these two
    // checks show that its category still comes from the magnitude's last digits.
    EXPECT_EQ(pluralCategory(PluralRules::arabic, lowest), C::few);
    EXPECT_EQ(pluralCategory(PluralRules::russian, lowest), C::many);
}

// Which CLDR category each language gives the counts every count message is tried with.
const qint64 triedCounts[] = {0, 1, 2, 3, 5, 11, 21, 22, 100, 101};

// Gives the CLDR category name for a language and one of triedCounts. Any other count makes
// map::at throw std::out_of_range. For example, ru maps 21 to "one" and 22 to "few", and ar maps
// 11 to "many".
QString cldrCategory(Lang language, qint64 n)
{
    // Written out from CLDR's rules for these counts, apart from the code under test.
    static const std::map<Lang, std::map<qint64, const char *>> table = {
        {Lang::en, {{0, "other"}, {1, "one"}, {2, "other"}, {3, "other"}, {5, "other"}, {11, "other"}, {21, "other"}, {22, "other"}, {100, "other"}, {101, "other"}}},
        {Lang::de, {{0, "other"}, {1, "one"}, {2, "other"}, {3, "other"}, {5, "other"}, {11, "other"}, {21, "other"}, {22, "other"}, {100, "other"}, {101, "other"}}},
        {Lang::fr, {{0, "one"}, {1, "one"}, {2, "other"}, {3, "other"}, {5, "other"}, {11, "other"}, {21, "other"}, {22, "other"}, {100, "other"}, {101, "other"}}},
        {Lang::ru, {{0, "many"}, {1, "one"}, {2, "few"}, {3, "few"}, {5, "many"}, {11, "many"}, {21, "one"}, {22, "few"}, {100, "many"}, {101, "one"}}},
        {Lang::ar, {{0, "zero"}, {1, "one"}, {2, "two"}, {3, "few"}, {5, "few"}, {11, "many"}, {21, "many"}, {22, "many"}, {100, "other"}, {101, "other"}}},
    };
    // arEg has no row of its own and uses the ar row.
    return QString::fromLatin1(table.at(language == Lang::arEg ? Lang::ar : language).at(n));
}

// Maps the app's language enum to the matching column of the generated table, one to one.
texts_gen::Lang tableColumn(Lang language)
{
    switch (language) {
    case Lang::ar: return texts_gen::Lang::ar;
    case Lang::arEg: return texts_gen::Lang::arEg;
    case Lang::en: return texts_gen::Lang::en;
    case Lang::ru: return texts_gen::Lang::ru;
    case Lang::fr: return texts_gen::Lang::fr;
    case Lang::de: return texts_gen::Lang::de;
    }
    // Reached only for a value outside the named enumerators.
    return texts_gen::Lang::en;
}

// Returns the table parsed from the file named by MARLIX_APP_TEXTS_TABLE. Every test that walks
// all entries uses it.
const texts_gen::TextTable &appTable()
{
    // The static is set up on the first call only, so an EXPECT failure in here is reported under
    // whichever test ran first.
    static const texts_gen::TextTable table = [] {
        QFile file(QStringLiteral(MARLIX_APP_TEXTS_TABLE));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const auto parsed = texts_gen::parseTextTable(file.readAll());
        // Comparing with an empty QStringList prints any parse errors when it fails.
        EXPECT_EQ(parsed.errors, QStringList());
        return parsed.table;
    }();
    return table;
}

// The wording a cell gives when every count is n: the branch of n's category (or of an exact
// "=n"), integers as digits and texts as given.
QString expectedWording(const QList<texts_gen::FormPart> &parts, const texts_gen::TextEntry &e, Lang language,
                        qint64 n, const std::map<QString, QString> &values)
{
    // Walks the parts in order. Literal parts and argument parts append text, and a choice part
    // picks one branch and recurses into that branch's parts with the same n and values. Nested
    // choices are therefore resolved by the same count too.
    QString out;
    for (const auto &p : parts) {
        if (!p.isChoice()) {
            // A negative argIndex marks a literal. Otherwise it indexes e.args, and the value is
            // looked up by that argument's name.
            out += p.argIndex < 0 ? p.text : values.at(e.args[p.argIndex].name);
            continue;
        }
        // An exact selector such as "=2" is searched for first and wins over the category branch
        // "two". If two exact selectors match, the later one is kept.
        const texts_gen::FormChoice *picked = nullptr;
        for (const auto &c : p.choices) {
            if (c.selector == u'=' + QString::number(n))
                picked = &c;
        }
        // The category branch is considered only when no exact selector matched.
        for (const auto &c : p.choices) {
            if (!picked && c.selector == cldrCategory(language, n))
                picked = &c;
        }
        // A readable marker is returned in place of a wording, so the comparison fails and shows
        // which category had no branch.
        if (!picked)
            return u"(no wording for category "_s + cldrCategory(language, n) + u')';
        out += expectedWording(picked->parts, e, language, n, values);
    }
    return out;
}

// For each message with a count argument, in each language and at each tried count, callMessage
// must equal the reference wording built from the same parsed cell.
TEST(AppTextsCounts, EveryCountMessageChoosesTheWordingOfCldrsCategory)
{
    // Counts the messages checked, so that the final EXPECT_GT catches a table with no count
    // messages, which would otherwise pass without checking anything.
    int countMessages = 0;
    for (const auto &e : appTable().entries) {
        // A message qualifies if any of its arguments is a count.
        const bool counts = std::any_of(e.args.cbegin(), e.args.cend(), [](const auto &a) { return a.isCount; });
        if (e.kind != texts_gen::EntryKind::message || !counts)
            continue;
        ++countMessages;
        for (Lang language : allAppLanguages) {
            // An empty Egyptian cell falls back to the Arabic column, which matches the fallback
            // tested in EgyptianTakesArabicWhereItHasNoWordingOfItsOwn.
            texts_gen::Lang column = tableColumn(language);
            if (column == texts_gen::Lang::arEg && e.cell(column).isEmpty())
                column = texts_gen::Lang::ar;
            const auto parts = texts_gen::splitMessageForm(e.cell(column), e.args, nullptr);
            for (qint64 n : triedCounts) {
                // Integers and texts are gathered in the entry's argument order, one list for each
                // type. values keeps each argument's expected rendering by name for
                // expectedWording.
                QList<qint64> integers;
                QStringList texts;
                std::map<QString, QString> values;
                for (const auto &a : e.args) {
                    // Plain integers get a number of their own, so a mix-up shows.
                    const qint64 value = a.isCount ? n : 7;
                    if (a.isInteger) {
                        integers.append(value);
                        values[a.name] = QString::number(value);
                    } else {
                        texts.append(u"x"_s);
                        // The expected rendering of a text argument is isolated("x"), because
                        // inserted text comes back wrapped.
                        values[a.name] = isolated(u"x"_s);
                    }
                }
                // Compares callMessage's result with the reference wording. The message names the
                // entry id, the language and the count.
                EXPECT_EQ(callMessage(in(language), e.id, integers, texts), expectedWording(parts, e, language, n, values))
                    << e.id.toStdString() << " " << label(language) << " n=" << n;
            }
        }
    }
    EXPECT_GT(countMessages, 0);
}

TEST(AppTextsCounts, WordingsReadRightForEveryCount)
{
    struct Case {
        Lang language;
        const char *id;
        qint64 n;
        const char *expected;
    };
    // These expected strings are hand-written and fix the actual wording, which the table-driven
    // test cannot do. For example, French uses the singular for 0 because its "one" covers 0 and
    // 1, Russian 21 takes "one" while 111 and 112 take "many", Arabic 2 uses a dual form with no
    // digits, and -1 takes the same form as 1.
    const Case cases[] = {
        {Lang::en, "permanentlyDeletedInDays", 1, "Permanently deleted in 1 day"},
        {Lang::en, "permanentlyDeletedInDays", 0, "Permanently deleted in 0 days"},
        {Lang::de, "permanentlyDeletedInDays", 1, "Wird in 1 Tag endgültig gelöscht"},
        {Lang::fr, "permanentlyDeletedInDays", 1, "Supprimée définitivement dans 1 jour"},
        {Lang::fr, "permanentlyDeletedInDays", 0, "Supprimée définitivement dans 0 jour"},
        {Lang::ru, "permanentlyDeletedInDays", 1, "Будет удалено навсегда через 1 день"},
        {Lang::ru, "permanentlyDeletedInDays", 3, "Будет удалено навсегда через 3 дня"},
        {Lang::ru, "permanentlyDeletedInDays", 30, "Будет удалено навсегда через 30 дней"},
        {Lang::ar, "permanentlyDeletedInDays", 3, "سيتم الحذف النهائي بعد 3 أيام"},
        {Lang::ar, "permanentlyDeletedInDays", 2, "سيتم الحذف النهائي بعد يومين"},
        {Lang::ar, "permanentlyDeletedInDays", 30, "سيتم الحذف النهائي بعد 30 يومًا"},
        {Lang::en, "swapsLeftThisMonth", 1, "You can do this 1 more time this month."},
        {Lang::ru, "swapsLeftThisMonth", 2, "В этом месяце это можно сделать ещё 2 раза."},
        {Lang::ru, "swapsLeftThisMonth", 5, "В этом месяце это можно сделать ещё 5 раз."},
        {Lang::ru, "fileHasNotes", 1, "В файле 1 заметка"},
        {Lang::ru, "fileHasNotes", 3, "В файле 3 заметки"},
        {Lang::ru, "fileHasNotes", 12, "В файле 12 заметок"},
        {Lang::en, "exportedNotes", 1, "Exported 1 note"},
        {Lang::en, "exportedNotes", 12345, "Exported 12345 notes"},
        {Lang::ar, "notesCount", 1, "ملاحظة واحدة"},
        {Lang::ar, "notesCount", 2, "ملاحظتان"},
        {Lang::ar, "notesCount", 3, "3 ملاحظات"},
        {Lang::ar, "notesCount", 11, "11 ملاحظة"},
        {Lang::arEg, "notesCount", 2, "ملاحظتين"},
        {Lang::ru, "notesCount", 2, "Заметок: 2"},
        {Lang::fr, "notesCount", 1, "1 note"},
        {Lang::de, "notesCount", 1, "1 Notiz"},
        {Lang::ar, "daysAgo", 3, "منذ 3 أيام"},
        {Lang::ar, "daysAgo", 2, "منذ يومين"},
        {Lang::ar, "daysAgo", 1, "منذ يوم"},
        {Lang::ar, "daysAgo", 11, "منذ 11 يومًا"},
        {Lang::arEg, "daysAgo", 2, "من يومين"},
        {Lang::arEg, "daysAgo", 3, "من 3 أيام"},
        {Lang::en, "daysAgo", 2, "2d ago"},
        {Lang::de, "daysAgo", 1, "vor 1 Tag"},
        {Lang::ar, "wordCount", 0, "0 كلمة"},
        {Lang::ar, "wordCount", 1, "كلمة واحدة"},
        {Lang::ar, "wordCount", 2, "كلمتان"},
        {Lang::ar, "wordCount", 10, "10 كلمات"},
        {Lang::ar, "wordCount", 11, "11 كلمة"},
        {Lang::ar, "wordCount", 103, "103 كلمات"},
        {Lang::arEg, "wordCount", 2, "كلمتين"},
        {Lang::en, "wordCount", 0, "0 words"},
        {Lang::de, "wordCount", 0, "0 Wörter"},
        {Lang::fr, "wordCount", 0, "0 mot"},
        {Lang::ru, "wordCount", 0, "0 слов"},
        {Lang::ru, "wordCount", 1, "1 слово"},
        {Lang::ru, "wordCount", 2, "2 слова"},
        {Lang::ru, "wordCount", 5, "5 слов"},
        {Lang::ru, "wordCount", 11, "11 слов"},
        {Lang::ru, "wordCount", 12, "12 слов"},
        {Lang::ru, "wordCount", 21, "21 слово"},
        {Lang::ru, "wordCount", 22, "22 слова"},
        {Lang::ru, "wordCount", 101, "101 слово"},
        {Lang::ru, "wordCount", 111, "111 слов"},
        {Lang::ru, "wordCount", 112, "112 слов"},
        {Lang::ru, "wordCount", -1, "-1 слово"},
        {Lang::en, "accountOnDevices", 1, "This account is on 1 device"},
        {Lang::ar, "accountOnDevices", 2, "هذا الحساب مسجَّل على جهازين"},
        {Lang::en, "moveNotesToTrashQuestion", 1, "Move 1 note to Trash? You can restore it from there for 30 days."},
        {Lang::fr, "selectedCount", 2, "2 sélectionnées"},
        {Lang::ar, "minutesAgo", 2, "منذ دقيقتين"},
        {Lang::ar, "minutesAgo", 5, "منذ 5 دقائق"},
        {Lang::en, "conflictCopiesKept", 1, "A note was changed on two devices: both versions are kept"},
        {Lang::en, "conflictCopiesKept", 2, "2 notes were changed on two devices: both versions are kept"},
        {Lang::de, "conflictCopiesKept", 2, "2 Notizen wurden auf zwei Geräten geändert: Jeweils beide Fassungen bleiben erhalten"},
        {Lang::fr, "conflictCopiesKept", 1, "Une note a été modifiée sur deux appareils\u00a0: les deux versions sont conservées"},
        {Lang::ru, "conflictCopiesKept", 1, "Заметку изменили на двух устройствах: обе версии сохранены"},
        {Lang::ru, "conflictCopiesKept", 21, "21 заметка изменена на двух устройствах: обе версии каждой сохранены"},
        {Lang::ru, "conflictCopiesKept", 3, "3 заметки изменены на двух устройствах: обе версии каждой сохранены"},
        {Lang::ru, "conflictCopiesKept", 12, "12 заметок изменено на двух устройствах: обе версии каждой сохранены"},
        {Lang::ar, "conflictCopiesKept", 2, "تغيّرت ملاحظتان على جهازين: احتُفظ بنسختي كلٍّ منهما"},
        {Lang::ar, "conflictCopiesKept", 10, "تغيّرت 10 ملاحظات على جهازين: احتُفظ بنسختي كلٍّ منها"},
        {Lang::ar, "conflictCopiesKept", 11, "تغيّرت 11 ملاحظة على جهازين: احتُفظ بنسختي كلٍّ منها"},
        {Lang::arEg, "conflictCopiesKept", 1, "ملاحظة اتغيّرت على جهازين: النسختين اتحفظوا"},
    };
    for (const Case &c : cases) {
        // Each id here is called with its count as the only integer and with no text arguments.
        EXPECT_EQ(callMessage(in(c.language), QString::fromLatin1(c.id), {c.n}, {}), u8(c.expected))
            << c.id << " " << label(c.language) << " n=" << c.n;
    }
}

// exportSummary takes counts of notes, files and failures. The rows show a failure clause only
// when failed is above zero.
TEST(AppTextsCounts, ExportSummaryTellsFailuresOnlyWhenThereAreAny)
{
    struct Row {
        Lang language;
        qint64 notes, files, failed;
        const char *expected;
    };
    // Each language appears with failed at zero and at a nonzero value, and the counts cover
    // singular, plural and Arabic dual forms.
    const Row rows[] = {
        {Lang::en, 3, 2, 0, "Exported 3 notes and 2 attachments"},
        {Lang::en, 3, 2, 1, "Exported 3 notes and 2 attachments — 1 couldn't be downloaded; try again on a good connection"},
        {Lang::en, 1, 1, 0, "Exported 1 note and 1 attachment"},
        {Lang::ar, 3, 12, 0, "تم تصدير 3 ملاحظات و12 مرفقًا"},
        {Lang::ar, 3, 12, 11, "تم تصدير 3 ملاحظات و12 مرفقًا — تعذّر تنزيل 11 مرفقًا، حاول مجددًا مع اتصال جيد"},
        {Lang::ar, 1, 2, 0, "تم تصدير ملاحظة واحدة ومرفقين"},
        {Lang::arEg, 3, 2, 0, "اتصدّرت 3 ملاحظات ومرفقين"},
        {Lang::arEg, 3, 2, 4, "اتصدّرت 3 ملاحظات ومرفقين — 4 مرفقات ما اتحمّلوش، جرّب تاني والنت شغال"},
        {Lang::de, 1, 0, 0, "1 Notiz und 0 Anhänge exportiert"},
        {Lang::de, 1, 5, 2, "1 Notiz und 5 Anhänge exportiert — 2 konnten nicht geladen werden; versuche es mit guter Verbindung erneut"},
        {Lang::fr, 4, 1, 0, "4 notes et 1 pièce jointe exportées"},
        {Lang::fr, 4, 1, 1, "4 notes et 1 pièce jointe exportées — 1 n'a pas pu être téléchargée\u202F; réessayez avec une bonne connexion"},
        {Lang::ru, 9, 8, 0, "Экспортировано заметок: 9, вложений: 8"},
        {Lang::ru, 9, 8, 7, "Экспортировано заметок: 9, вложений: 8 — не удалось скачать: 7; повторите при хорошей связи"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(in(row.language).exportSummary(row.notes, row.files, row.failed), u8(row.expected))
            << label(row.language) << " failed=" << row.failed;
}

// One case: a language, a call to a typed AppTexts method, and its expected output. The
// std::function lets a single table call methods with different parameter lists.
struct MessageCase {
    Lang language;
    std::function<QString(const AppTexts &)> build;
    const char *expected;
};

TEST(AppTextsMessages, ArgumentsGoWhereEachLanguagePutsThem)
{
    // In these expected strings, text arguments are wrapped in U+2068 (FSI) and U+2069 (PDI) while
    // integers are not. Locale punctuation such as French guillemets with U+00A0 or German low
    // quotes surrounds the wrapped text.
    const MessageCase cases[] = {
        {Lang::en, [](const AppTexts &t) { return t.moveNotesToTrashQuestion(3); },
         "Move 3 notes to Trash? You can restore them from there for 30 days."},
        {Lang::ru, [](const AppTexts &t) { return t.moveNotesToTrashQuestion(3); },
         "Переместить в корзину заметок: 3? Их можно восстановить в течение 30 дней."},
        {Lang::arEg, [](const AppTexts &t) { return t.moveNotesToTrashQuestion(3); },
         "تنقل 3 ملاحظات للمحذوفات؟ تقدر ترجّعهم من هناك خلال 30 يوم."},
        {Lang::en, [](const AppTexts &t) { return t.restoredNotesSummary(5, 2); },
         "Restored 5 notes (2 already existed)"},
        {Lang::ru, [](const AppTexts &t) { return t.restoredNotesSummary(5, 2); },
         "Восстановлено заметок: 5 (уже были: 2)"},
        {Lang::de, [](const AppTexts &t) { return t.importAddedSummary(6, 1); },
         "6 Notizen hinzugefügt (1 war schon vorhanden)"},
        {Lang::ru, [](const AppTexts &t) { return t.checklistProgress(2, 5); }, "Выполнено 2 из 5"},
        {Lang::ar, [](const AppTexts &t) { return t.checklistProgress(2, 5); }, "2 من 5 مكتملة"},
        {Lang::fr, [](const AppTexts &t) { return t.checklistProgress(2, 5); }, "2 sur 5 terminées"},
        {Lang::en, [](const AppTexts &t) { return t.deviceSignedInLastUsed(u"1 Mar"_s, u"today"_s); },
         "Signed in \u20681 Mar\u2069 · last used \u2068today\u2069"},
        {Lang::fr, [](const AppTexts &t) { return t.deviceSignedInLastUsed(u"1 Mar"_s, u"today"_s); },
         "Connecté le \u20681 Mar\u2069 · dernière utilisation \u2068today\u2069"},
        {Lang::en, [](const AppTexts &t) { return t.importNotesFailed(4, u"disk full"_s); },
         "4 notes weren't brought over because of an error (\u2068disk full\u2069). Import the same file again — nothing already imported is duplicated"},
        {Lang::ru, [](const AppTexts &t) { return t.importNotesFailed(4, u"disk full"_s); },
         "Не перенесено заметок из-за ошибки: 4 (\u2068disk full\u2069). Импортируйте тот же файл ещё раз — уже перенесённое не задвоится"},
        {Lang::de, [](const AppTexts &t) { return t.attachmentWillBeDeleted(u"a.pdf"_s); },
         "„\u2068a.pdf\u2069\" wird endgültig aus dieser Notiz gelöscht."},
        {Lang::fr, [](const AppTexts &t) { return t.attachmentWillBeDeleted(u"a.pdf"_s); },
         "«\u00A0\u2068a.pdf\u2069\u00A0» sera supprimé définitivement de cette note."},
        {Lang::arEg, [](const AppTexts &t) { return t.attachmentWillBeDeleted(u"a.pdf"_s); },
         "\"\u2068a.pdf\u2069\" هيتمسح من الملاحظة دي نهائي."},
        {Lang::ru, [](const AppTexts &t) { return t.typeWordToConfirm(t.deleteConfirmationWord()); },
         "Введите «\u2068УДАЛИТЬ\u2069» для подтверждения"},
        {Lang::de, [](const AppTexts &t) { return t.typeWordToConfirm(t.deleteConfirmationWord()); },
         "Gib \"\u2068LÖSCHEN\u2069\" ein, um zu bestätigen"},
        {Lang::en, [](const AppTexts &t) { return t.exportedNotes(12345); }, "Exported 12345 notes"},
        {Lang::en, [](const AppTexts &t) { return t.swapsLeftThisMonth(-2); }, "You can do this -2 more times this month."},
        {Lang::ar, [](const AppTexts &t) { return t.versionAvailable(u"1.3.0"_s); }, "يتوفّر إصدار جديد: v\u20681.3.0\u2069"},
        {Lang::de, [](const AppTexts &t) { return t.minutesAgo(5); }, "vor 5 Min."},
        {Lang::arEg, [](const AppTexts &t) { return t.todayAt(u"09:30"_s); }, "النهاردة، \u206809:30\u2069"},
        {Lang::fr, [](const AppTexts &t) { return t.soundRing(3); }, "Sonnerie 3"},
        {Lang::arEg, [](const AppTexts &t) { return t.soundAlarm(2); }, "منبّه 2"},
        {Lang::ru, [](const AppTexts &t) { return t.permanentlyDeletedInDays(30); }, "Будет удалено навсегда через 30 дней"},
        {Lang::fr, [](const AppTexts &t) { return t.overviewNotes(8); }, "Notes\u00A0: 8"},
    };
    // The failure message names the language only, so the expected string in the output identifies
    // the case.
    for (const MessageCase &c : cases)
        EXPECT_EQ(c.build(in(c.language)), u8(c.expected)) << label(c.language);
}

TEST(AppTextsMessages, UserTextIsInsertedLiterallyAndIsolated)
{
    // Placeholders of Qt's own formatting and of the table must come out as typed.
    const QString title = u"50% off %1 %2 {title} \"x\""_s;
    // The title is expected once, between FSI and PDI, with its percent signs, %1, %2 and braces
    // left untouched.
    const QString inserted = QChar(0x2068) + title + QChar(0x2069);
    EXPECT_EQ(in(Lang::en).restoredNote(title), u"Restored \""_s + inserted + u"\""_s);
    EXPECT_EQ(in(Lang::ru).restoredNote(title), u"Заметка «"_s + inserted + u"» восстановлена"_s);
    // An argument that is itself "%1" stays literal, so no later substitution pass touches
    // inserted text.
    EXPECT_EQ(in(Lang::en).importNotesFailed(1, u"%1"_s),
              u"1 note wasn't brought over because of an error (\u2068%1\u2069). Import the same file again — nothing "
              "already imported is duplicated"_s);
}

// Every message of the table, in every language, with a right-to-left and a left-to-right
// text: each text argument stands once, between FSI and PDI, and nothing else is isolated.
TEST(AppTextsMessages, EveryInsertedTextIsIsolated)
{
    // One Arabic-script text and one Latin text, both with digits, so that the isolation is shown
    // to hold whatever the direction of the inserted text.
    const QString rightToLeft = u"تقرير 2024"_s;
    const QString leftToRight = u"2024 report.pdf"_s;
    int messages = 0;
    for (const auto &e : appTable().entries) {
        // Rule entries are included as well as messages, since both can take arguments.
        if (e.kind != texts_gen::EntryKind::message && e.kind != texts_gen::EntryKind::rule)
            continue;
        ++messages;
        for (const QString &text : {rightToLeft, leftToRight}) {
            // Every integer argument gets 3 and every text argument gets the same text, so each
            // expected count below is simply the number of text arguments.
            QList<qint64> integers;
            QStringList texts;
            for (const auto &a : e.args) {
                if (a.isInteger)
                    integers.append(3);
                else
                    texts.append(text);
            }
            for (Lang language : allAppLanguages) {
                const auto shown = callMessage(in(language), e.id, integers, texts);
                // An id that callMessage does not know stops the test here, because the checks
                // below dereference the result.
                ASSERT_TRUE(shown.has_value()) << e.id.toStdString();
                const QString isolatedText = QChar(0x2068) + text + QChar(0x2069);
                // The four counts must all equal the number of text arguments. Equal wrapped and
                // bare counts mean that no copy of the text stands outside the isolates, and equal
                // FSI and PDI counts mean that no other isolate marks appear. A message with no
                // text argument must contain none at all.
                EXPECT_EQ(shown->count(isolatedText), texts.size()) << e.id.toStdString() << " " << label(language);
                EXPECT_EQ(shown->count(text), texts.size()) << e.id.toStdString() << " " << label(language);
                EXPECT_EQ(shown->count(QChar(0x2068)), texts.size()) << e.id.toStdString() << " " << label(language);
                EXPECT_EQ(shown->count(QChar(0x2069)), texts.size()) << e.id.toStdString() << " " << label(language);
            }
        }
    }
    EXPECT_GT(messages, 0);
}

// The ASCII characters of `text` in the order a right-to-left line shows them, left to right.
QString latinAsShown(const QString &text)
{
    // Lays the text out as one right-to-left line, 4000 units wide, so that a sentence of this
    // length does not wrap.
    QTextLayout layout(text, QFont());
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(4000);
    layout.endLayout();
    QString shown;
    int last = -1;
    const QRectF box = line.naturalTextRect();
    // Sweeps the line in half-unit steps and asks which character lies under each x. A character
    // is added when the position changes, and only if it is ASCII, so Arabic letters and the FSI
    // and PDI marks drop out. The result is the Latin characters in visual order, left to right.
    for (qreal x = box.left(); x < box.right(); x += 0.5) {
        const int at = line.xToCursor(x, QTextLine::CursorOnCharacter);
        if (at != last && at >= 0 && at < text.size() && text.at(at).unicode() < 0x80)
            shown += text.at(at);
        last = at;
    }
    return shown;
}

TEST(AppTextsMessages, AnInsertedNameKeepsItsOrderInAnArabicSentence)
{
    const QString name = u"2024 report.pdf"_s;
    // With the isolates in place, the name's Latin characters appear in their logical order inside
    // the Arabic sentence.
    EXPECT_TRUE(latinAsShown(in(Lang::ar).attachmentWillBeDeleted(name)).contains(name));
    // Without the isolates the same sentence shows the name's parts swapped.
    const QString bare = in(Lang::ar).attachmentWillBeDeleted(name).remove(QChar(0x2068)).remove(QChar(0x2069));
    EXPECT_FALSE(latinAsShown(bare).contains(name));
}

TEST(AppTextsMessages, NumbersStayAsciiWhateverTheDefaultLocale)
{
    // Copy of the current default locale, so that it can be put back after the check.
    const QLocale saved;
    // Makes Egyptian Arabic the process default, so any formatting that relies on the default
    // locale would write Arabic-Indic digits.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    ASSERT_NE(QLocale().toString(5), u"5"); // this locale writes Arabic-Indic digits
    // Counts inside messages still come out as ASCII digits, including large values and all three
    // counts of exportSummary.
    EXPECT_EQ(in(Lang::ar).exportedNotes(12345), u"تم تصدير 12345 ملاحظة");
    EXPECT_EQ(in(Lang::ar).wordCount(103), u"103 كلمات");
    EXPECT_EQ(in(Lang::arEg).daysAgo(1234567), u"من 1234567 يوم");
    EXPECT_EQ(in(Lang::ar).exportSummary(10, 20, 30),
              u"تم تصدير 10 ملاحظات و20 مرفقًا — تعذّر تنزيل 30 مرفقًا، حاول مجددًا مع اتصال جيد");
    // Restores the default locale so that later tests run under the previous one.
    QLocale::setDefault(saved);
    // Digits inside fixed texts are kept as written.
    EXPECT_EQ(in(Lang::ar).exercise30Minutes(), u"رياضة ٣٠ دقيقة");
}

TEST(AppTextsLanguages, EgyptianTakesArabicWhereItHasNoWordingOfItsOwn)
{
    const AppTexts &ar = in(Lang::ar);
    const AppTexts &eg = in(Lang::arEg);
    // Entries with no Egyptian wording give the Arabic text. The comparisons below extend this to
    // a fixed text, a count message and the month list.
    EXPECT_EQ(eg.newItem(), u"عنصر جديد");
    EXPECT_EQ(eg.deleteForever(), u"حذف نهائي");
    EXPECT_EQ(eg.createAccount(), ar.createAccount());
    EXPECT_EQ(eg.overviewNotes(4), ar.overviewNotes(4));
    EXPECT_EQ(eg.monthNames(), ar.monthNames());

    // Where Egyptian has its own wording, the two languages differ.
    EXPECT_EQ(ar.moveToTrash(), u"نقل إلى المحذوفات");
    EXPECT_EQ(eg.moveToTrash(), u"نقل للمحذوفات");
    EXPECT_EQ(ar.noInternet(), u"لا يوجد اتصال بالإنترنت، حاول مرة أخرى.");
    EXPECT_EQ(eg.noInternet(), u"مفيش اتصال بالإنترنت، جرّب تاني.");
    EXPECT_EQ(ar.saveToDevice(), u"حفظ على الجهاز");
    // A desktop saves to the computer, not to a phone.
    EXPECT_EQ(eg.saveToDevice(), u"احفظ على الجهاز");
}

TEST(AppTextsLanguages, EntriesSharingAnEnglishTextStaySeparate)
{
    // Several entries share the English "Sign in" but have their own ids, so other languages can
    // word each one differently.
    const AppTexts &en = in(Lang::en);
    EXPECT_EQ(en.signInTitle(), u"Sign in");
    EXPECT_EQ(en.signInLink(), u"Sign in");
    EXPECT_EQ(en.signInButton(), u"Sign in");
    // In English the archive title and action have the same text, but German and Russian word them
    // differently.
    EXPECT_EQ(en.archiveTitle(), en.archiveAction());

    EXPECT_EQ(in(Lang::fr).signInTitle(), u"Connexion");
    EXPECT_EQ(in(Lang::fr).signInButton(), u"Se connecter");
    EXPECT_EQ(in(Lang::ar).signInLink(), u"سجّل دخول");
    EXPECT_EQ(in(Lang::arEg).signInButton(), u"دخول");
    EXPECT_EQ(in(Lang::ar).signOut(), u"تسجيل الخروج");
    EXPECT_EQ(in(Lang::ar).signOutDevice(), u"تسجيل خروج");
    EXPECT_EQ(in(Lang::fr).signOut(), u"Déconnecter");
    EXPECT_EQ(in(Lang::fr).signOutMenu(), u"Déconnexion");
    EXPECT_EQ(in(Lang::fr).createAccount(), u"Créer un compte");
    EXPECT_EQ(in(Lang::fr).createAccountSubmit(), u"Créer le compte");
    EXPECT_EQ(in(Lang::arEg).createAccountSubmit(), u"إنشاء الحساب");
    EXPECT_EQ(in(Lang::arEg).confirmPasswordAlt(), u"تأكيد الباسورد");
    EXPECT_EQ(in(Lang::arEg).passwordsDontMatch(), u"الباسوردين مش متطابقين");
    EXPECT_EQ(in(Lang::arEg).passwordsDontMatchAlt(), u"كلمتا المرور مش متطابقتين");
    EXPECT_EQ(in(Lang::de).archiveTitle(), u"Archiv");
    EXPECT_EQ(in(Lang::de).archiveAction(), u"Archivieren");
    EXPECT_EQ(in(Lang::ru).archiveAction(), u"В архив");
}

TEST(AppTextsLists, WeekdaysStartOnSaturdayAndMonthsOnJanuary)
{
    struct Row {
        Lang language;
        QStringList weekdays;
    };
    // Each list is expected to start on Saturday and end on Friday.
    const Row rows[] = {
        {Lang::en, {u"Saturday"_s, u"Sunday"_s, u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s, u"Thursday"_s, u"Friday"_s}},
        {Lang::ar, {u"السبت"_s, u"الأحد"_s, u"الاثنين"_s, u"الثلاثاء"_s, u"الأربعاء"_s, u"الخميس"_s, u"الجمعة"_s}},
        {Lang::arEg, {u"السبت"_s, u"الحد"_s, u"الاتنين"_s, u"التلات"_s, u"الأربع"_s, u"الخميس"_s, u"الجمعة"_s}},
        {Lang::de, {u"Samstag"_s, u"Sonntag"_s, u"Montag"_s, u"Dienstag"_s, u"Mittwoch"_s, u"Donnerstag"_s, u"Freitag"_s}},
        {Lang::fr, {u"Samedi"_s, u"Dimanche"_s, u"Lundi"_s, u"Mardi"_s, u"Mercredi"_s, u"Jeudi"_s, u"Vendredi"_s}},
        {Lang::ru, {u"Суббота"_s, u"Воскресенье"_s, u"Понедельник"_s, u"Вторник"_s, u"Среда"_s, u"Четверг"_s, u"Пятница"_s}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(in(row.language).weekdayNames(), row.weekdays) << label(row.language);

    EXPECT_EQ(in(Lang::en).monthNames(),
              (QStringList{u"January"_s, u"February"_s, u"March"_s, u"April"_s, u"May"_s, u"June"_s,
                           u"July"_s, u"August"_s, u"September"_s, u"October"_s, u"November"_s, u"December"_s}));
    EXPECT_EQ(in(Lang::ar).monthNames(),
              (QStringList{u"يناير"_s, u"فبراير"_s, u"مارس"_s, u"أبريل"_s, u"مايو"_s, u"يونيو"_s,
                           u"يوليو"_s, u"أغسطس"_s, u"سبتمبر"_s, u"أكتوبر"_s, u"نوفمبر"_s, u"ديسمبر"_s}));
    // mid(2, 1) picks the third month, March, and mid(7, 2) picks the eighth and ninth, August and
    // September.
    EXPECT_EQ(in(Lang::de).monthNames().mid(2, 1), QStringList{u"März"_s});
    EXPECT_EQ(in(Lang::fr).monthNames().mid(7, 2), (QStringList{u"Août"_s, u"Septembre"_s}));
    EXPECT_EQ(in(Lang::ru).monthNames().last(), u"Декабрь");
    // Every language must give exactly twelve month names.
    for (Lang language : allAppLanguages)
        EXPECT_EQ(in(language).monthNames().size(), 12) << label(language);
}

TEST(AppTextsLanguages, FixedTextsAndTextsWithARule)
{
    // Eight groups of four X joined by hyphens.
    const QRegularExpression hint(u"^(XXXX-){7}XXXX$"_s);
    for (Lang language : allAppLanguages) {
        SCOPED_TRACE(label(language));
        const AppTexts &t = in(language);
        // Six U+2022 bullets, the same in every language.
        EXPECT_EQ(t.maskedValue(), QString(6, QChar(0x2022)));
        EXPECT_EQ(t.bullet(), QString(QChar(0x2022)));
        EXPECT_TRUE(hint.match(t.recoveryKeyHint()).hasMatch());
        // The caller appends the date straight after this label.
        EXPECT_TRUE(t.datePrefix().endsWith(u' '));
        // The version line ends with the build's project version from the compiled-in macro.
        EXPECT_TRUE(t.versionLine().endsWith(QStringLiteral(MARLIX_PROJECT_VERSION)));
    }
    EXPECT_EQ(in(Lang::en).deleteConfirmationWord(), u"DELETE");
    EXPECT_EQ(in(Lang::de).deleteConfirmationWord(), u"LÖSCHEN");
    EXPECT_EQ(in(Lang::fr).deleteConfirmationWord(), u"SUPPRIMER");
    // The Russian prefix and the version macro join into one literal through string-literal
    // concatenation.
    EXPECT_EQ(in(Lang::ru).versionLine(), u"Версия " MARLIX_PROJECT_VERSION);
    EXPECT_EQ(in(Lang::ar).fajr(), u"الفجر");
    EXPECT_EQ(in(Lang::de).fajr(), u"Fajr");
    EXPECT_EQ(in(Lang::fr).tags(), u"Étiquettes");

    // Splitting on newlines gives the lines of the text. The empty QString stands for the blank
    // line between the bullet list and the closing paragraph.
    EXPECT_EQ(in(Lang::en).deleteAccountConsequences().split(u'\n'),
              (QStringList{u"If you confirm, this happens immediately and forever:"_s,
                           u"• All your notes are deleted (including anything in Trash)"_s,
                           u"• Your recovery key and all encryption data are deleted"_s,
                           u"• The account itself is deleted completely"_s, QString(),
                           u"Because this is zero-knowledge encryption, we can't bring any of this back even if you "
                           "ask us to — we don't hold a copy we could decrypt."_s}));
}

} // namespace
} // namespace marlix
