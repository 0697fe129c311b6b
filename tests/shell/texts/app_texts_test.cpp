#include "shell/texts/app_language.h"
#include "shell/texts/app_texts.h"

#include "print_qstring.h"

#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace marlix {
namespace {

using Lang = AppLanguage;
using namespace Qt::Literals::StringLiterals;

const AppTexts &in(Lang language)
{
    return textsOf(language);
}

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

std::string label(Lang language)
{
    return appLanguageName(language).toStdString();
}

struct CountCase {
    Lang language;
    qint64 n;
    const char *expected;
};

void checkCounts(const std::vector<CountCase> &cases, QString (AppTexts::*rule)(qint64) const)
{
    for (const CountCase &c : cases)
        EXPECT_EQ((in(c.language).*rule)(c.n), u8(c.expected)) << label(c.language) << " n=" << c.n;
}

TEST(AppTextsRules, WordCount)
{
    checkCounts({
                    {Lang::ar, 0, "0 كلمة"},
                    {Lang::ar, 1, "كلمة واحدة"},
                    {Lang::ar, 2, "كلمتان"},
                    {Lang::ar, 3, "3 كلمات"},
                    {Lang::ar, 10, "10 كلمات"},
                    {Lang::ar, 11, "11 كلمة"},
                    {Lang::ar, 103, "103 كلمة"},
                    {Lang::arEg, 1, "كلمة واحدة"},
                    {Lang::arEg, 2, "كلمتين"},
                    {Lang::arEg, 3, "3 كلمات"},
                    {Lang::arEg, 11, "11 كلمة"},
                    {Lang::en, 0, "0 words"},
                    {Lang::en, 1, "1 word"},
                    {Lang::en, 2, "2 words"},
                    {Lang::de, 0, "0 Wörter"},
                    {Lang::de, 1, "1 Wort"},
                    {Lang::de, 2, "2 Wörter"},
                    {Lang::fr, 0, "0 mot"},
                    {Lang::fr, 1, "1 mot"},
                    {Lang::fr, 2, "2 mots"},
                    {Lang::ru, 0, "0 слов"},
                    {Lang::ru, 1, "1 слово"},
                    {Lang::ru, 2, "2 слова"},
                    {Lang::ru, 4, "4 слова"},
                    {Lang::ru, 5, "5 слов"},
                    {Lang::ru, 11, "11 слов"},
                    {Lang::ru, 12, "12 слов"},
                    {Lang::ru, 14, "14 слов"},
                    {Lang::ru, 21, "21 слово"},
                    {Lang::ru, 22, "22 слова"},
                    {Lang::ru, 101, "101 слово"},
                    {Lang::ru, 111, "111 слов"},
                    {Lang::ru, 112, "112 слов"},
                    {Lang::ru, 1001, "1001 слово"},
                    // Remainders are taken non-negative: -1 counts like 9, -9 like 1.
                    {Lang::ru, -1, "-1 слов"},
                    {Lang::ru, -9, "-9 слово"},
                },
                &AppTexts::wordCount);
}

TEST(AppTextsRules, NotesCount)
{
    checkCounts({
                    {Lang::ar, 0, "0 ملاحظة"},
                    {Lang::ar, 1, "ملاحظة واحدة"},
                    {Lang::ar, 2, "2 ملاحظة"},
                    {Lang::arEg, 1, "ملاحظة واحدة"},
                    {Lang::arEg, 7, "7 ملاحظة"},
                    {Lang::de, 1, "1 Notiz"},
                    {Lang::de, 2, "2 Notizen"},
                    {Lang::en, 0, "0 notes"},
                    {Lang::en, 1, "1 note"},
                    {Lang::fr, 1, "1 note"},
                    {Lang::fr, 2, "2 notes"},
                    {Lang::ru, 1, "Заметок: 1"},
                    {Lang::ru, 2, "Заметок: 2"},
                },
                &AppTexts::notesCount);
}

TEST(AppTextsRules, DaysAgo)
{
    checkCounts({
                    {Lang::ar, 2, "منذ يومين"},
                    {Lang::ar, 3, "منذ 3 أيام"},
                    {Lang::arEg, 2, "من يومين"},
                    {Lang::arEg, 3, "من 3 أيام"},
                    {Lang::de, 2, "vor 2 Tagen"},
                    {Lang::en, 2, "2d ago"},
                    {Lang::fr, 3, "il y a 3 jours"},
                    {Lang::ru, 2, "2 дн. назад"},
                },
                &AppTexts::daysAgo);
}

TEST(AppTextsRules, ClearCopiedKeysChoice)
{
    // 45 is never offered; like any value without a label of its own it reads as two minutes.
    const qint64 seconds[] = {0, 15, 30, 60, 120, 45};
    struct Row {
        Lang language;
        const char *labels[6];
    };
    const Row rows[] = {
        {Lang::en, {"Never", "After 15 seconds", "After 30 seconds", "After 1 minute", "After 2 minutes", "After 2 minutes"}},
        {Lang::de, {"Nie", "Nach 15 Sekunden", "Nach 30 Sekunden", "Nach 1 Minute", "Nach 2 Minuten", "Nach 2 Minuten"}},
        {Lang::fr, {"Jamais", "Après 15 secondes", "Après 30 secondes", "Après 1 minute", "Après 2 minutes", "Après 2 minutes"}},
        {Lang::ru, {"Никогда", "Через 15 секунд", "Через 30 секунд", "Через 1 минуту", "Через 2 минуты", "Через 2 минуты"}},
        {Lang::ar, {"أبدًا", "بعد 15 ثانية", "بعد 30 ثانية", "بعد دقيقة", "بعد دقيقتين", "بعد دقيقتين"}},
        {Lang::arEg, {"أبداً", "بعد 15 ثانية", "بعد 30 ثانية", "بعد دقيقة", "بعد دقيقتين", "بعد دقيقتين"}},
    };
    for (const Row &row : rows) {
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(in(row.language).clearCopiedKeysChoice(seconds[i]), u8(row.labels[i]))
                << label(row.language) << " seconds=" << seconds[i];
    }
}

TEST(AppTextsRules, ExportSummaryTellsFailuresOnlyWhenThereAreAny)
{
    struct Row {
        Lang language;
        qint64 notes, files, failed;
        const char *expected;
    };
    const Row rows[] = {
        {Lang::en, 3, 2, 0, "Exported 3 notes and 2 attachments"},
        {Lang::en, 3, 2, 1, "Exported 3 notes and 2 attachments — 1 couldn't be downloaded; try again on a good connection"},
        {Lang::ar, 3, 2, 0, "تم تصدير 3 ملاحظة و2 مرفقًا"},
        {Lang::ar, 3, 2, 1, "تم تصدير 3 ملاحظة و2 مرفقًا — تعذّر تنزيل 1 مرفقًا، حاول مجددًا مع اتصال جيد"},
        {Lang::arEg, 3, 2, 0, "اتصدّرت 3 ملاحظة و2 مرفق"},
        {Lang::arEg, 3, 2, 4, "اتصدّرت 3 ملاحظة و2 مرفق — 4 مرفق ما اتحمّلش، جرّب تاني والنت شغال"},
        {Lang::de, 1, 0, 0, "1 Notizen und 0 Anhänge exportiert"},
        {Lang::de, 1, 5, 2, "1 Notizen und 5 Anhänge exportiert — 2 konnten nicht geladen werden; versuche es mit guter Verbindung erneut"},
        {Lang::fr, 4, 1, 0, "4 notes et 1 pièces jointes exportées"},
        {Lang::fr, 4, 1, 1, "4 notes et 1 pièces jointes exportées — 1 n'ont pas pu être téléchargées ; réessayez avec une bonne connexion"},
        {Lang::ru, 9, 8, 0, "Экспортировано заметок: 9, вложений: 8"},
        {Lang::ru, 9, 8, 7, "Экспортировано заметок: 9, вложений: 8 — не удалось скачать: 7; повторите при хорошей связи"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(in(row.language).exportSummary(row.notes, row.files, row.failed), u8(row.expected))
            << label(row.language) << " failed=" << row.failed;
}

struct MessageCase {
    Lang language;
    std::function<QString(const AppTexts &)> build;
    const char *expected;
};

TEST(AppTextsMessages, ArgumentsGoWhereEachLanguagePutsThem)
{
    const MessageCase cases[] = {
        {Lang::en, [](const AppTexts &t) { return t.moveNotesToTrashQuestion(3); },
         "Move 3 notes to Trash? You can restore them from there for 30 days."},
        {Lang::ru, [](const AppTexts &t) { return t.moveNotesToTrashQuestion(3); },
         "Переместить в корзину заметок: 3? Их можно восстановить в течение 30 дней."},
        {Lang::arEg, [](const AppTexts &t) { return t.moveNotesToTrashQuestion(3); },
         "تنقل 3 ملاحظة للمحذوفات؟ تقدر ترجّعها من هناك خلال 30 يوم."},
        {Lang::en, [](const AppTexts &t) { return t.restoredNotesSummary(5, 2); },
         "Restored 5 notes (2 already existed)"},
        {Lang::ru, [](const AppTexts &t) { return t.restoredNotesSummary(5, 2); },
         "Восстановлено заметок: 5 (уже были: 2)"},
        {Lang::de, [](const AppTexts &t) { return t.importAddedSummary(6, 1); },
         "6 Notizen hinzugefügt (1 waren schon vorhanden)"},
        {Lang::ru, [](const AppTexts &t) { return t.checklistProgress(2, 5); }, "Выполнено 2 из 5"},
        {Lang::ar, [](const AppTexts &t) { return t.checklistProgress(2, 5); }, "2 من 5 مكتملة"},
        {Lang::fr, [](const AppTexts &t) { return t.checklistProgress(2, 5); }, "2 sur 5 terminées"},
        {Lang::en, [](const AppTexts &t) { return t.deviceSignedInLastUsed(u"1 Mar"_s, u"today"_s); },
         "Signed in 1 Mar · last used today"},
        {Lang::fr, [](const AppTexts &t) { return t.deviceSignedInLastUsed(u"1 Mar"_s, u"today"_s); },
         "Connecté le 1 Mar · dernière utilisation today"},
        {Lang::en, [](const AppTexts &t) { return t.importNotesFailed(4, u"disk full"_s); },
         "4 notes weren't brought over because of an error (disk full). Import the same file again — nothing already imported is duplicated"},
        {Lang::ru, [](const AppTexts &t) { return t.importNotesFailed(4, u"disk full"_s); },
         "Не перенесено заметок из-за ошибки: 4 (disk full). Импортируйте тот же файл ещё раз — уже перенесённое не задвоится"},
        {Lang::de, [](const AppTexts &t) { return t.attachmentWillBeDeleted(u"a.pdf"_s); },
         "„a.pdf\" wird endgültig aus dieser Notiz gelöscht."},
        {Lang::fr, [](const AppTexts &t) { return t.attachmentWillBeDeleted(u"a.pdf"_s); },
         "« a.pdf » sera supprimé définitivement de cette note."},
        {Lang::arEg, [](const AppTexts &t) { return t.attachmentWillBeDeleted(u"a.pdf"_s); },
         "\"a.pdf\" هيتمسح من الملاحظة دي نهائي."},
        {Lang::ru, [](const AppTexts &t) { return t.typeWordToConfirm(t.deleteConfirmationWord()); },
         "Введите «УДАЛИТЬ» для подтверждения"},
        {Lang::de, [](const AppTexts &t) { return t.typeWordToConfirm(t.deleteConfirmationWord()); },
         "Gib \"LÖSCHEN\" ein, um zu bestätigen"},
        {Lang::en, [](const AppTexts &t) { return t.exportedNotes(12345); }, "Exported 12345 notes"},
        {Lang::en, [](const AppTexts &t) { return t.swapsLeftThisMonth(-2); }, "You can do this -2 more times this month."},
        {Lang::ar, [](const AppTexts &t) { return t.versionAvailable(u"1.3.0"_s); }, "يتوفّر إصدار جديد: v1.3.0"},
        {Lang::de, [](const AppTexts &t) { return t.minutesAgo(5); }, "vor 5 Min."},
        {Lang::arEg, [](const AppTexts &t) { return t.todayAt(u"09:30"_s); }, "النهاردة، 09:30"},
        {Lang::fr, [](const AppTexts &t) { return t.soundRing(3); }, "Sonnerie 3"},
        {Lang::arEg, [](const AppTexts &t) { return t.soundAlarm(2); }, "منبّه 2"},
        {Lang::ru, [](const AppTexts &t) { return t.permanentlyDeletedInDays(30); }, "Будет удалено навсегда через 30 дней"},
        {Lang::fr, [](const AppTexts &t) { return t.overviewNotes(8); }, "Notes : 8"},
    };
    for (const MessageCase &c : cases)
        EXPECT_EQ(c.build(in(c.language)), u8(c.expected)) << label(c.language);
}

TEST(AppTextsMessages, UserTextIsInsertedLiterally)
{
    // Placeholders of Qt's own formatting and of the table must come out as typed.
    const QString title = u"50% off %1 %2 {title} \"x\""_s;
    const std::function<QString(const AppTexts &)> builds[] = {
        [&](const AppTexts &t) { return t.restoredNote(title); },
        [&](const AppTexts &t) { return t.noteWillBeDeletedForever(title); },
        [&](const AppTexts &t) { return t.tagWillBeRemoved(title); },
        [&](const AppTexts &t) { return t.attachmentWillBeDeleted(title); },
        [&](const AppTexts &t) { return t.importedFrom(title); },
        [&](const AppTexts &t) { return t.reminderLabel(title); },
        [&](const AppTexts &t) { return t.importNotesFailed(1, title); },
    };
    for (Lang language : allAppLanguages) {
        for (const auto &build : builds) {
            const QString text = build(in(language));
            EXPECT_EQ(text.count(title), 1) << label(language) << ": " << text.toStdString();
        }
    }
    EXPECT_EQ(in(Lang::en).restoredNote(title), u"Restored \""_s + title + u"\""_s);
    EXPECT_EQ(in(Lang::ru).restoredNote(title), u"Заметка «"_s + title + u"» восстановлена"_s);
    EXPECT_EQ(in(Lang::en).importNotesFailed(1, u"%1"_s),
              u"1 notes weren't brought over because of an error (%1). Import the same file again — nothing already "
              "imported is duplicated"_s);
}

TEST(AppTextsMessages, NumbersStayAsciiWhateverTheDefaultLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    ASSERT_NE(QLocale().toString(5), u"5"); // this locale writes Arabic-Indic digits
    EXPECT_EQ(in(Lang::ar).exportedNotes(12345), u"تم تصدير 12345 ملاحظة");
    EXPECT_EQ(in(Lang::ar).wordCount(103), u"103 كلمة");
    EXPECT_EQ(in(Lang::arEg).daysAgo(1234567), u"من 1234567 أيام");
    EXPECT_EQ(in(Lang::ar).exportSummary(10, 20, 30),
              u"تم تصدير 10 ملاحظة و20 مرفقًا — تعذّر تنزيل 30 مرفقًا، حاول مجددًا مع اتصال جيد");
    QLocale::setDefault(saved);
    // Digits inside fixed texts are kept as written.
    EXPECT_EQ(in(Lang::ar).exercise30Minutes(), u"رياضة ٣٠ دقيقة");
}

TEST(AppTextsLanguages, EgyptianTakesArabicWhereItHasNoWordingOfItsOwn)
{
    const AppTexts &ar = in(Lang::ar);
    const AppTexts &eg = in(Lang::arEg);
    EXPECT_EQ(eg.newItem(), u"عنصر جديد");
    EXPECT_EQ(eg.deleteForever(), u"حذف نهائي");
    EXPECT_EQ(eg.createAccount(), ar.createAccount());
    EXPECT_EQ(eg.overviewNotes(4), ar.overviewNotes(4));
    EXPECT_EQ(eg.monthNames(), ar.monthNames());

    EXPECT_EQ(ar.moveToTrash(), u"نقل إلى المحذوفات");
    EXPECT_EQ(eg.moveToTrash(), u"نقل للمحذوفات");
    EXPECT_EQ(ar.noInternet(), u"لا يوجد اتصال بالإنترنت، حاول مرة أخرى.");
    EXPECT_EQ(eg.noInternet(), u"مفيش اتصال بالإنترنت، جرّب تاني.");
    EXPECT_EQ(ar.saveToDevice(), u"حفظ على الجهاز");
    EXPECT_EQ(eg.saveToDevice(), u"احفظ على الموبايل");
}

TEST(AppTextsLanguages, EntriesSharingAnEnglishTextStaySeparate)
{
    const AppTexts &en = in(Lang::en);
    EXPECT_EQ(en.signInTitle(), u"Sign in");
    EXPECT_EQ(en.signInLink(), u"Sign in");
    EXPECT_EQ(en.signInButton(), u"Sign in");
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
    EXPECT_EQ(in(Lang::de).monthNames().mid(2, 1), QStringList{u"März"_s});
    EXPECT_EQ(in(Lang::fr).monthNames().mid(7, 2), (QStringList{u"Août"_s, u"Septembre"_s}));
    EXPECT_EQ(in(Lang::ru).monthNames().last(), u"Декабрь");
    for (Lang language : allAppLanguages)
        EXPECT_EQ(in(language).monthNames().size(), 12) << label(language);
}

TEST(AppTextsLanguages, FixedTextsAndTextsWithARule)
{
    const QRegularExpression hint(u"^(XXXX-){7}XXXX$"_s);
    for (Lang language : allAppLanguages) {
        SCOPED_TRACE(label(language));
        const AppTexts &t = in(language);
        EXPECT_EQ(t.maskedValue(), QString(6, QChar(0x2022)));
        EXPECT_EQ(t.bullet(), QString(QChar(0x2022)));
        EXPECT_TRUE(hint.match(t.recoveryKeyHint()).hasMatch());
        // The caller appends the date straight after this label.
        EXPECT_TRUE(t.datePrefix().endsWith(u' '));
        EXPECT_TRUE(t.versionLine().endsWith(QStringLiteral(MARLIX_PROJECT_VERSION)));
    }
    EXPECT_EQ(in(Lang::en).deleteConfirmationWord(), u"DELETE");
    EXPECT_EQ(in(Lang::de).deleteConfirmationWord(), u"LÖSCHEN");
    EXPECT_EQ(in(Lang::fr).deleteConfirmationWord(), u"SUPPRIMER");
    EXPECT_EQ(in(Lang::ru).versionLine(), u"Версия " MARLIX_PROJECT_VERSION);
    EXPECT_EQ(in(Lang::ar).fajr(), u"الفجر");
    EXPECT_EQ(in(Lang::de).fajr(), u"Fajr");
    EXPECT_EQ(in(Lang::fr).tags(), u"Étiquettes");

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
