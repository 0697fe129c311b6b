// The app's own text table, read the way the build reads it.

#include "texts_gen/text_table.h"

#include "print_qstring.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace marlix::texts_gen {
namespace {

using namespace Qt::Literals::StringLiterals;

const TextTable &appTable()
{
    static const TextTable table = [] {
        QFile file(QStringLiteral(MARLIX_APP_TEXTS_TABLE));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const ParseResult parsed = parseTextTable(file.readAll());
        EXPECT_EQ(parsed.errors, QStringList());
        return parsed.table;
    }();
    return table;
}

const TextEntry *entry(const QString &id)
{
    for (const TextEntry &e : appTable().entries) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

// What the app shows for an entry in a language: an empty Egyptian cell takes the Arabic one.
QString shown(const TextEntry &e, Lang lang)
{
    if (lang == Lang::arEg && e.cell(Lang::arEg).isEmpty())
        return e.cell(Lang::ar);
    return e.cell(lang);
}

TEST(TextCatalogue, PassesEveryCheckOfAShippedTable)
{
    ASSERT_FALSE(appTable().entries.isEmpty());
    EXPECT_EQ(checkTable(appTable(), false), QStringList());
}

TEST(TextCatalogue, NoTranslationIsLeftInEnglish)
{
    static const QRegularExpression placeholder(u"\\{[A-Za-z]+\\}"_s);
    // Written alike in English, German and French on purpose: prayer names, words German
    // borrows, the version line, and the French count of notes ("1 note", "2 notes").
    const QSet<QString> sameAsEnglish{u"de:tags"_s,    u"de:templateBrainstorm"_s, u"de:snack"_s, u"de:update"_s,
                                      u"de:fajr"_s,    u"fr:fajr"_s,    u"de:dhuhr"_s,   u"fr:dhuhr"_s,
                                      u"de:asr"_s,     u"fr:asr"_s,     u"de:maghrib"_s, u"fr:maghrib"_s,
                                      u"de:isha"_s,    u"fr:isha"_s,    u"de:versionLine"_s, u"fr:versionLine"_s,
                                      u"de:appVersionLine"_s, u"fr:appVersionLine"_s,
                                      u"fr:notesCount"_s};
    for (const TextEntry &e : appTable().entries) {
        if (e.kind == EntryKind::same)
            continue;
        for (Lang lang : {Lang::ar, Lang::arEg, Lang::ru}) {
            QString letters = shown(e, lang);
            letters.remove(placeholder);
            const bool onlyAscii = std::all_of(letters.cbegin(), letters.cend(), [](QChar c) { return c.unicode() < 0x80; });
            EXPECT_FALSE(onlyAscii) << e.id.toStdString() << " " << langColumn(lang).toStdString() << ": "
                                    << shown(e, lang).toStdString();
        }
        for (Lang lang : {Lang::de, Lang::fr}) {
            const bool same = e.cell(lang) == e.cell(Lang::en);
            EXPECT_EQ(same, sameAsEnglish.contains(langColumn(lang) + u':' + e.id))
                << e.id.toStdString() << " " << langColumn(lang).toStdString() << ": " << e.cell(lang).toStdString();
        }
    }
}

TEST(TextCatalogue, ValuesTheProductFixesStandAsWritten)
{
    struct Fixed {
        const char *id;
        Lang lang;
        const char *value;
    };
    const Fixed fixed[] = {
        {"signInTitle", Lang::ar, "تسجيل الدخول"},     {"signInTitle", Lang::de, "Anmelden"},
        {"signInTitle", Lang::ru, "Вход"},             {"signInButton", Lang::ru, "Войти"},
        {"signOut", Lang::arEg, "خروج"},               {"signOut", Lang::de, "Abmelden"},
        {"signOut", Lang::ru, "Выйти"},                {"createAccount", Lang::de, "Konto erstellen"},
        {"createAccount", Lang::ru, "Создать аккаунт"}, {"confirmPassword", Lang::de, "Passwort bestätigen"},
        {"confirmPassword", Lang::fr, "Confirmer le mot de passe"},
        {"passwordsDontMatch", Lang::ar, "كلمتا المرور غير متطابقتين"},
        {"passwordsDontMatch", Lang::de, "Die Passwörter stimmen nicht überein"},
        {"passwordsDontMatch", Lang::fr, "Les mots de passe ne correspondent pas"},
        {"passwordsDontMatch", Lang::ru, "Пароли не совпадают"},
        {"archiveTitle", Lang::ar, "الأرشيف"},         {"archiveTitle", Lang::fr, "Archives"},
        {"archiveTitle", Lang::ru, "Архив"},           {"archiveAction", Lang::ar, "أرشفة"},
        {"archiveAction", Lang::fr, "Archiver"},       {"deleteConfirmationWord", Lang::ru, "УДАЛИТЬ"},
        {"restore", Lang::fr, "Restaurer"},            {"verify", Lang::fr, "Vérifier"},
        {"cancel", Lang::ar, "إلغاء"},                 {"selectAll", Lang::ar, "تحديد الكل"},
        {"dhuhr", Lang::ar, "الظهر"},                  {"isha", Lang::ar, "العشاء"},
        {"fajr", Lang::ru, "Фаджр"},                   {"dhuhr", Lang::ru, "Зухр"},
        {"asr", Lang::ru, "Аср"},                      {"maghrib", Lang::ru, "Магриб"},
        {"isha", Lang::ru, "Иша"},                     {"snack", Lang::fr, "Collation"},
        {"update", Lang::fr, "Mettre à jour"},         {"templateBrainstorm", Lang::fr, "Brainstorming"},
        {"versionLine", Lang::ar, "الإصدار 1.2.7"},    {"lockNever", Lang::arEg, "أبداً"},
    };
    for (const Fixed &f : fixed) {
        const TextEntry *e = entry(QString::fromLatin1(f.id));
        ASSERT_NE(e, nullptr) << f.id;
        EXPECT_EQ(shown(*e, f.lang), QString::fromUtf8(f.value)) << f.id << " " << langColumn(f.lang).toStdString();
    }
}

TEST(TextCatalogue, ArabicConfirmationWordIsOnePlainWord)
{
    // Typed by hand on an Arabic keyboard and compared exactly: no vowel marks, no tatweel.
    static const QRegularExpression plainArabicWord(u"^[\u0621-\u063A\u0641-\u064A]+$"_s);
    const TextEntry *e = entry(u"deleteConfirmationWord"_s);
    ASSERT_NE(e, nullptr);
    for (Lang lang : {Lang::ar, Lang::arEg})
        EXPECT_TRUE(plainArabicWord.match(shown(*e, lang)).hasMatch()) << shown(*e, lang).toStdString();
}

} // namespace
} // namespace marlix::texts_gen
