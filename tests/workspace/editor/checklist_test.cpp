#include "workspace/editor/checklist.h"

#include <gtest/gtest.h>

namespace marlix {
namespace {

ChecklistItem plain(const QString &id, const QString &text = {}, bool checked = false)
{
    return ChecklistItem{id, text, checked, false, std::nullopt};
}
ChecklistItem header(const QString &id, const QString &text = {})
{
    return ChecklistItem{id, text, false, true, std::nullopt};
}
ChecklistItem labelled(const QString &id, const QString &label, const QString &text = {})
{
    return ChecklistItem{id, text, false, false, label};
}

TEST(ChecklistNumbers, HeadersRestartAndLabelsPassOver)
{
    auto numbers = checklistNumbers({header("h1"), plain("a"), plain("b"), header("h2"), plain("c"),
                                     labelled("l", "Sat"), plain("d")});
    EXPECT_EQ(numbers.value("a"), 1);
    EXPECT_EQ(numbers.value("b"), 2);
    EXPECT_EQ(numbers.value("c"), 1);
    EXPECT_EQ(numbers.value("d"), 2); // the labelled row between keeps the count going
    EXPECT_FALSE(numbers.contains("h1"));
    EXPECT_FALSE(numbers.contains("h2"));
    EXPECT_FALSE(numbers.contains("l"));
}

TEST(StripChecklistPrefix, RemovesOneMarkerFollowedBySpace)
{
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"- milk", u"milk"},
        {u"* [x] eggs", u"[x] eggs"}, // only the first marker goes
        {u"☐ bread", u"bread"},
        {u"[] tea", u"tea"},
        {u"[X] done", u"done"},
        {u"[ ] open", u"open"},
        {u"✔ done", u"done"},
        {u"  • indented", u"indented"},
        {u"-tea", u"-tea"},            // no space after the marker
        {u"plain line ", u"plain line"},
        {u"\u00a0-\u2003wide", u"wide"}, // Unicode white space on both sides
        {u"[y] not a box", u"[y] not a box"},
    };
    for (const auto &[line, expected] : cases) {
        auto input = QString::fromUtf16(line);
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(stripChecklistPrefix(input), QString::fromUtf16(expected));
    }
}

QStringList textsOf(const std::optional<QStringList> &rows)
{
    return rows.value_or(QStringList{QStringLiteral("<unchanged>")});
}

TEST(ToggleChecklistMode, TextToChecklist)
{
    // Lines become rows, markers stripped and empty lines dropped; the body empties.
    auto change = textToChecklist(QString::fromUtf16(u"- milk\n* [x] eggs\n☐ bread\n\n"), {});
    EXPECT_EQ(textsOf(change.rowTexts), (QStringList{"milk", "[x] eggs", "bread"}));
    EXPECT_EQ(change.body, QString());

    // Rows with content stay; the body is kept (hidden).
    change = textToChecklist(QStringLiteral("body"), {plain("a", "old")});
    EXPECT_FALSE(change.rowTexts);
    EXPECT_FALSE(change.body);

    // Empty rows are replaced by the body's lines.
    change = textToChecklist(QStringLiteral("x\ny"), {plain("a", "  ")});
    EXPECT_EQ(textsOf(change.rowTexts), (QStringList{"x", "y"}));

    // No lines and no rows: one empty row to type into.
    change = textToChecklist(QStringLiteral("  \n"), {});
    EXPECT_EQ(textsOf(change.rowTexts), QStringList{QString()});
    EXPECT_FALSE(change.body);
}

TEST(ToggleChecklistMode, ChecklistToText)
{
    auto change = checklistToText({header("h", "Week"), labelled("l", "Sat", " gym "), plain("a", " milk ", true),
                                   plain("b", "  "), labelled("m", "Sun")},
                                  QString());
    EXPECT_EQ(change.body, QStringLiteral("Week\nSat gym\nmilk\nSun"));
    EXPECT_EQ(textsOf(change.rowTexts), QStringList{});

    // A body already there stays, and so do the rows (hidden).
    change = checklistToText({plain("a", "milk")}, QStringLiteral("body"));
    EXPECT_FALSE(change.body);
    EXPECT_FALSE(change.rowTexts);

    // Only empty rows: nothing changes, nothing is removed.
    change = checklistToText({plain("a"), plain("b", " ")}, QString());
    EXPECT_FALSE(change.body);
    EXPECT_FALSE(change.rowTexts);
}

TEST(NotePlainText, TitleBodyAndChecklistLines)
{
    EXPECT_EQ(notePlainText(QStringLiteral("  body  "), {}, false, QStringLiteral(" Title ")),
              QStringLiteral("Title\n\nbody"));
    EXPECT_EQ(notePlainText(QString(), {}, false, QString()), QString());
    EXPECT_EQ(notePlainText(QStringLiteral("ignored"),
                            {plain("a", "milk"), plain("b", "eggs", true), plain("c", " "), header("h", "Later"),
                             labelled("l", "Sat")},
                            true, QStringLiteral("Shop")),
              QString::fromUtf16(u"Shop\n\n☐ milk\n☑ eggs\n\nLater\nSat:"));
}

} // namespace
} // namespace marlix
