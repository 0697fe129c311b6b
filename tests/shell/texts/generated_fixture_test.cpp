// The generator's code for a small table (data/texts_fixture.tsv), compiled and run: what
// a translator types into a cell is what the app shows.

#include "texts_fixture/app_texts_languages.h"

#include "print_qstring.h"

#include <gtest/gtest.h>

namespace marlix::texts_fixture {
namespace {

using namespace Qt::Literals::StringLiterals;

const AppTextsEn en;
const AppTextsAr ar;
const AppTextsArEg arEg;
const AppTextsDe de;
const AppTextsFr fr;
const AppTextsRu ru;

TEST(GeneratedTexts, CellsComeOutExactlyAsWritten)
{
    EXPECT_EQ(en.quotes(), u"He said \"hi\"");
    EXPECT_EQ(ar.quotes(), u"قال \"مرحبا\"");
    EXPECT_EQ(de.quotes(), u"Er sagte „hallo\"");
    EXPECT_EQ(fr.quotes(), u"Il a dit « salut »");
    EXPECT_EQ(ru.quotes(), u"Он сказал «привет»");
    EXPECT_EQ(en.backslashes(), u"C:\\Users\\me\\");
    EXPECT_EQ(en.lineBreaks(), u"first\nsecond\tthird");
    EXPECT_EQ(en.nonAscii(), u"Café — naïve 📝");
    EXPECT_EQ(en.nonAscii().size(), 15); // the note symbol is one surrogate pair
    EXPECT_EQ(ar.nonAscii(), u"ملاحظة ٣٠");
    EXPECT_EQ(ru.nonAscii(), u"Ёлка");
    EXPECT_EQ(en.invisibleMark(), u"a"_s + QChar(0x200F) + u"b"_s);
    EXPECT_EQ(en.plainBraces(), u"{n} is not a placeholder here {x}");
}

TEST(GeneratedTexts, MessagesJoinArgumentsWithoutFormatting)
{
    const QString title = u"%1 and %2 {n}"_s;
    EXPECT_EQ(en.restoredTimes(title, 3), u"Restored \"%1 and %2 {n}\" (%1) 3 times");
    EXPECT_EQ(ar.restoredTimes(title, -4), u"\"%1 and %2 {n}\" استُعيدت -4 مرة");
    EXPECT_EQ(de.restoredTimes(title, 1234567), u"1234567-mal „%1 and %2 {n}\" wiederhergestellt");
    EXPECT_EQ(ru.restoredTimes(title, 0), u"Восстановлено «%1 and %2 {n}»: 0");
    EXPECT_EQ(en.onlyName(title), title);
    EXPECT_EQ(en.onlyNumber(-9223372036854775807LL - 1), u"-9223372036854775808");
}

TEST(GeneratedTexts, ListsKeepEscapedBars)
{
    EXPECT_EQ(en.letters(), (QStringList{u"a"_s, u"b|c"_s, u"d"_s}));
    EXPECT_EQ(ar.letters(), (QStringList{u"ا"_s, u"ب|ج"_s, u"د"_s}));
    EXPECT_EQ(de.letters(), en.letters()); // no German list: English stands in
}

TEST(GeneratedTexts, EgyptianInheritsArabicAndEmptyCellsShowEnglish)
{
    EXPECT_EQ(arEg.greeting(), u"أهلاً");
    EXPECT_EQ(ar.greeting(), u"مرحبًا");
    EXPECT_EQ(arEg.farewell(), u"مع السلامة");
    EXPECT_EQ(arEg.quotes(), ar.quotes());
    EXPECT_EQ(arEg.letters(), ar.letters());
    for (const AppTexts *t : std::initializer_list<const AppTexts *>{&en, &ar, &arEg, &de, &fr, &ru}) {
        EXPECT_EQ(t->englishOnly(), u"Only English");
        EXPECT_EQ(t->stars(), u"★★");
    }
}

} // namespace
} // namespace marlix::texts_fixture
