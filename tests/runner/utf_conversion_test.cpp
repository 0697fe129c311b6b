#include "command_line.h"
#include "utf_conversion.h"

#include <gtest/gtest.h>

using namespace marlix::runner;

TEST(Utf8FromUtf16, ConvertsValidTextAndGivesNothingForAnUnpairedSurrogate)
{
    EXPECT_EQ(utf8FromUtf16(static_cast<const char16_t *>(nullptr)), "");
    struct Row {
        const char *name;
        std::u16string text;
        std::string utf8;
    };
    const std::vector<Row> rows = {
        {"empty", u"", ""},
        {"ASCII", u"--flag=1", "--flag=1"},
        {"Arabic", u"ملاحظة", "ملاحظة"},
        {"German", u"Grüße", "Grüße"},
        {"surrogate pair", u"a\U0001F600b", "a\U0001F600b"},
        {"last BMP character", u"\uFFFF", "\xEF\xBF\xBF"},
        {"high surrogate at the end", std::u16string(u"ab") + char16_t(0xD83D), ""},
        {"low surrogate alone", std::u16string(u"a") + char16_t(0xDE00) + u"b", ""},
        {"high surrogate before a letter", std::u16string(1, char16_t(0xD83D)) + u"x", ""},
        {"two high surrogates", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf8FromUtf16(row.text), row.utf8);
        EXPECT_EQ(utf8FromUtf16(row.text.c_str()), row.utf8);
    }
}

TEST(Utf16FromUtf8, ReplacesEachBrokenSequenceWithOneReplacementCharacter)
{
    const char16_t bad = 0xFFFD;
    struct Row {
        const char *name;
        std::string utf8;
        std::u16string text;
    };
    const std::vector<Row> rows = {
        {"empty", "", u""},
        {"Arabic", "نص", u"نص"},
        {"four-byte character", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"stray continuation byte", "a\x80z", std::u16string{u'a', bad, u'z'}},
        {"byte that never starts UTF-8", "\xFF", std::u16string{bad}},
        {"two-byte sequence cut off", "\xC3", std::u16string{bad}},
        {"three-byte sequence cut off", "\xE2\x82z", std::u16string{bad, u'z'}},
        {"overlong slash", "\xC0\xAF", std::u16string{bad, bad}},
        {"encoded surrogate", "\xED\xA0\x80", std::u16string{bad, bad, bad}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", std::u16string{bad, bad, bad, bad}},
        {"good after bad", "\xE2\x82\xAC\xE2\x82", std::u16string{u'\u20AC', bad}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(utf16FromUtf8(row.utf8), row.text);
    }
}

#ifdef _WIN32
TEST(CommandLineArguments, DropsTheProgramPathAndEmptiesArgumentsThatAreNotUtf16)
{
    // Quotes group, an unpaired surrogate cannot become UTF-8.
    const wchar_t line[] = {L'"', L'C', L':', L'\\', L'M', L' ', L'N', L'\\', L'm', L'.', L'e', L'x', L'e', L'"',
                            L' ', L'-', L'-', L'f', L'l', L'a', L'g', L' ', L'"', 0x646, 0x635, L' ', L'x', L'"',
                            L' ', 0xD800, L' ', L'"', L'"', 0};
    EXPECT_EQ(argumentsOfCommandLine(line), (std::vector<std::string>{"--flag", "نص x", "", ""}));
    EXPECT_TRUE(argumentsOfCommandLine(L"marlix_note.exe").empty());
}
#else
TEST(CommandLineArguments, DropsTheProgramPathAndEmptiesArgumentsThatAreNotUtf8)
{
    char program[] = "/opt/marlix/marlix_note";
    char flag[] = "--flag";
    char arabic[] = "نص";
    char broken[] = "\xFF\xFEx";
    char empty[] = "";
    char *argv[] = {program, flag, arabic, broken, empty, nullptr};
    EXPECT_EQ(commandLineArguments(5, argv), (std::vector<std::string>{"--flag", "نص", "", ""}));
    EXPECT_TRUE(commandLineArguments(1, argv).empty());
}
#endif
