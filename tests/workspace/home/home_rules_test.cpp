/*
 * Checks the home screen's pure rules by calling each one directly on hand-built NoteRecord
 * values, so no window, store or session is involved. The rules covered are relative-time texts,
 * card titles and previews, names used in messages, checklist progress, search matching, tag marks
 * on cards, the selection helpers, and reading and planning dropped files. The relative-time cases
 * rely on the BerlinTime fixture setting TZ before any local time is built. The two search tests
 * check the incremental searchNotes and findSearchText against the plain matchesSearchAndTag and
 * QString::indexOf. They run over seeded random notes, so every run replays the same data.
 */
#include "shell/texts/app_language.h"
#include "shell/texts/app_texts.h"
#include "workspace/home/dropped_files.h"
#include "workspace/home/note_display.h"
#include "workspace/home/note_search.h"
#include "workspace/home/note_selection.h"
#include "workspace/home/relative_time.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <cstdlib>

namespace marlix {
namespace {

// Every expected text below is written in English, so the rules get the English table whatever
// language the app was left in.
const AppTexts &en()
{
    return textsOf(AppLanguage::en);
}

// Local times are read in a fixed zone with clock changes, whatever the machine's zone.
class BerlinTime : public ::testing::Test {
protected:
    // Runs once before the suite's first test. The previous TZ, if there was one, is kept for
    // TearDownTestSuite. tzset makes the C library reread the variable, so local times built
    // afterwards follow the Berlin zone on any machine.
    static void SetUpTestSuite()
    {
        // An unset TZ and an empty one are different states, so the optional keeps them apart and
        // the restore can tell which one to bring back.
        saved_ = qEnvironmentVariableIsSet("TZ") ? std::optional<QByteArray>(qgetenv("TZ")) : std::nullopt;
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    static void TearDownTestSuite()
    {
        // Puts back exactly what was there: an unset variable is removed rather than set to an
        // empty value, then tzset rereads it.
        if (saved_)
            qputenv("TZ", *saved_);
        else
            qunsetenv("TZ");
        tzset();
    }
    // Builds an instant from a Berlin wall-clock time. QDateTime resolves the fields through the
    // local zone, so around a clock change the same fields get a different offset. The
    // milliseconds since the epoch become TimeUs microseconds.
    static TimeUs local(int y, int mo, int d, int h, int mi, int s = 0)
    {
        const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
        return usFromMs(t.toMSecsSinceEpoch());
    }
    static inline std::optional<QByteArray> saved_;
};

TEST_F(BerlinTime, RelativeTimeTexts)
{
    // TimeUs counts microseconds, so s is one second and 59 * s is 59 seconds.
    constexpr TimeUs s = 1'000'000;
    // An afternoon in winter time, before the 31 March change. Most rows measure back from here.
    const TimeUs now = local(2024, 3, 14, 15, 0);
    struct Case {
        const char *name;
        TimeUs t;
        TimeUs now;
        QString expected;
    };
    // Some rows worked through. 61 s back is past the first minute, so it reads 1m ago. Two hours
    // before 15:00 is 13:00 on the same date, so it shows today's time between the isolate marks
    // U+2068 and U+2069. 23:00 seen from 00:30 lies on the previous date, so it reads Yesterday
    // although only 90 minutes passed. A future time clamps to Just now. Six days read 6d ago,
    // while the seventh day switches to a year/month/day date.
    const Case cases[] = {
        {"59 seconds", now - 59 * s, now, QStringLiteral("Just now")},
        {"in the future", now + 300 * s, now, QStringLiteral("Just now")},
        {"61 seconds", now - 61 * s, now, QStringLiteral("1m ago")},
        {"59 minutes", now - 59 * 60 * s, now, QStringLiteral("59m ago")},
        {"two hours, same day", now - 2 * 3600 * s, now, QStringLiteral("Today, \u206813:00\u2069")},
        {"early today", local(2024, 3, 14, 0, 5), now, QStringLiteral("Today, \u206800:05\u2069")},
        {"late yesterday", local(2024, 3, 13, 23, 59), now, QStringLiteral("Yesterday")},
        {"early yesterday", local(2024, 3, 13, 0, 1), now, QStringLiteral("Yesterday")},
        {"90 minutes over midnight", local(2024, 3, 13, 23, 0), local(2024, 3, 14, 0, 30), QStringLiteral("Yesterday")},
        {"six days", local(2024, 3, 8, 9, 0), now, QStringLiteral("6d ago")},
        {"seven days", local(2024, 3, 7, 9, 5), now, QStringLiteral("2024/3/7")},
        {"another year", local(2023, 12, 1, 9, 5), now, QStringLiteral("2023/12/1")},
        // 31 March 2024 has 23 hours here: yesterday's early minutes are less than 24 h before
        // today's midnight, yet a calendar day ago.
        {"after the spring change", local(2024, 3, 31, 0, 10), local(2024, 4, 1, 0, 30), QStringLiteral("Yesterday")},
        {"after the autumn change", local(2024, 10, 26, 23, 30), local(2024, 10, 28, 0, 15), QStringLiteral("2d ago")},
        {"on the spring day itself", local(2024, 3, 31, 1, 30), local(2024, 3, 31, 23, 0), QStringLiteral("Today, \u206801:30\u2069")},
    };
    for (const auto &c : cases) {
        // The case name goes into every failure message, so a failing row is found without
        // counting rows.
        SCOPED_TRACE(c.name);
        // Compared as std::string so that gtest prints both texts readably when they differ.
        EXPECT_EQ(relativeTimeText(c.t, c.now, en()).toStdString(), c.expected.toStdString());
    }
}

// Gives a plain text note with a fixed id. The random search test below overwrites the id with a
// unique one, because it compares lists of notes.
NoteRecord textNote(const QString &title, const QString &body)
{
    NoteRecord note;
    note.id = QStringLiteral("n");
    note.title = title;
    note.body = body;
    return note;
}

// A checklist still carries a body. The search table uses this to show that a checklist's body is
// left out of the search.
NoteRecord checklist(const QString &title, std::vector<ChecklistItem> items, const QString &body = {})
{
    NoteRecord note = textNote(title, body);
    note.isChecklist = true;
    note.checklistItems = std::move(items);
    return note;
}

// The braces fill id, text, checked, header and label in the order ChecklistItem's aggregate
// initialisation takes them. Every item gets the same id.
ChecklistItem item(const QString &text, bool checked = false, bool header = false,
                   std::optional<QString> label = std::nullopt)
{
    return ChecklistItem{QStringLiteral("i"), text, checked, header, std::move(label)};
}

TEST(DisplayTitleAndPreview, Table)
{
    // The untitled text is passed into the rule, and a stored title equal to it counts as no
    // title, as the second row shows.
    const QString untitled = en().untitledNote();
    auto locked = textNote(QString(), QStringLiteral("secret line\nmore"));
    locked.locked = true;
    struct Case {
        const char *name;
        NoteRecord note;
        TitleAndPreview expected;
    };
    // Row one: the body '  a\nb \r\nc ' is trimmed and each line break becomes a space, giving 'a
    // b  c'. It has two spaces because 'b ' keeps its own trailing blank. Row two: without a real
    // title the first non-blank line becomes the title, and the rest, trimmed, becomes the
    // preview, so 'First' and 'Second Third'.
    const Case cases[] = {
        {"real title", textNote(QStringLiteral("Milk"), QStringLiteral("  a\nb \r\nc ")),
         {QStringLiteral("Milk"), QStringLiteral("a b  c")}},
        {"untitled text as title reads the body", textNote(untitled, QStringLiteral("First\n  Second\nThird ")),
         {QStringLiteral("First"), QStringLiteral("Second Third")}},
        {"one body line", textNote(QString(), QStringLiteral("  only line  ")), {QStringLiteral("only line"), QString()}},
        {"empty note", textNote(QString(), QStringLiteral("   ")), {untitled, QString()}},
        {"windows line break", textNote(QString(), QStringLiteral("Head\r\nTail")),
         {QStringLiteral("Head"), QStringLiteral("Tail")}},
        {"locked without title never shows the body as title", locked,
         {untitled, QStringLiteral("secret line more")}},
        {"checklist without title", checklist(QString(), {item(QStringLiteral("eggs"))}), {untitled, QString()}},
        {"line break only at the edges", textNote(QString(), QStringLiteral("\n  one  \n")), {QStringLiteral("one"), QString()}},
        {"titled note with a blank body", textNote(QStringLiteral("T"), QStringLiteral(" \n ")), {QStringLiteral("T"), QString()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The untitled text given here is both what an empty note shows and what a stored title is
        // compared against.
        const auto got = displayTitleAndPreview(c.note, untitled);
        EXPECT_EQ(got.title.toStdString(), c.expected.title.toStdString());
        EXPECT_EQ(got.preview.toStdString(), c.expected.preview.toStdString());
        // The list's layout asks the short form; it must agree with the full one.
        EXPECT_EQ(hasPreviewText(c.note, untitled), !c.expected.preview.isEmpty());
    }
}

TEST(NoteNameForMessages, BlurredNoteIsNotNamedByItsContent)
{
    const QString untitled = en().untitledNote();
    auto note = textNote(QString(), QStringLiteral("Bank PIN 1234\nrest"));
    // Without a title the first body line names the note in messages.
    EXPECT_EQ(noteNameForMessages(note, untitled), QStringLiteral("Bank PIN 1234"));
    note.blurred = true;
    // Once blurred, the message name falls back to the untitled text, so the body never shows in
    // it.
    EXPECT_EQ(noteNameForMessages(note, untitled), untitled);
}

TEST(ChecklistProgress, CountsOnlyItemsThatAreNotHeaders)
{
    // Of the four items the checked header is not counted. Two of the remaining three are checked,
    // which gives 2 of 3 done.
    const auto progress = checklistProgressText(
        checklist(QString(), {item(QStringLiteral("Shop"), true, true), item(QStringLiteral("a"), true),
                              item(QStringLiteral("b")), item(QStringLiteral("c"), true)}),
        en());
    ASSERT_TRUE(progress);
    EXPECT_EQ(*progress, QStringLiteral("2 of 3 done"));
    // A checklist of headers alone has nothing to count, so there is no text. A plain text note
    // gets none either.
    EXPECT_FALSE(checklistProgressText(checklist(QString(), {item(QStringLiteral("H"), true, true)}), en()));
    EXPECT_FALSE(checklistProgressText(textNote(QStringLiteral("t"), QStringLiteral("b")), en()));
}

TEST(MatchesSearch, Table)
{
    auto locked = textNote(QStringLiteral("Private"), QStringLiteral("buy milk"));
    locked.locked = true;
    auto blurred = textNote(QString(), QStringLiteral("milk"));
    blurred.blurred = true;
    // The label 'dairy' sits on the second item, while 'milk' appears only in the checklist's
    // body.
    const auto list = checklist(QStringLiteral("Groceries"),
                                {item(QStringLiteral("eggs")), item(QStringLiteral("x"), false, false, QStringLiteral("dairy"))},
                                QStringLiteral("milk hidden in the body"));
    struct Case {
        const char *name;
        NoteRecord note;
        QString search;
        bool expected;
    };
    // Matching is a plain case-sensitive substring test: 'Milk' misses 'get milk', and 'cafe'
    // misses 'café'. Locked and blurred notes are still matched on their body.
    const Case cases[] = {
        {"title", textNote(QStringLiteral("milk run"), {}), QStringLiteral("milk"), true},
        {"body of a text note", textNote(QStringLiteral("t"), QStringLiteral("get milk")), QStringLiteral("milk"), true},
        {"case-sensitive", textNote(QStringLiteral("t"), QStringLiteral("get milk")), QStringLiteral("Milk"), false},
        {"no accent folding", textNote(QStringLiteral("café"), {}), QStringLiteral("cafe"), false},
        {"checklist item", list, QStringLiteral("egg"), true},
        {"checklist label", list, QStringLiteral("dairy"), true},
        {"checklist body is not searched", list, QStringLiteral("milk"), false},
        {"locked body is searched", locked, QStringLiteral("milk"), true},
        {"blurred body is searched", blurred, QStringLiteral("milk"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(matchesSearchText(c.note, c.search), c.expected);
    }
}

TEST(MatchesSearchAndTag, EmptySearchAndTagFilter)
{
    auto note = textNote(QStringLiteral("t"), QStringLiteral("b"));
    note.tagIds = {QStringLiteral("work")};
    // With no search and no tag filter every note passes. A tag filter keeps only notes that carry
    // that id. A search that matches nothing fails even when the tag fits.
    EXPECT_TRUE(matchesSearchAndTag(note, QString(), std::nullopt));
    EXPECT_TRUE(matchesSearchAndTag(note, QString(), QStringLiteral("work")));
    EXPECT_FALSE(matchesSearchAndTag(note, QString(), QStringLiteral("home")));
    EXPECT_FALSE(matchesSearchAndTag(note, QStringLiteral("zzz"), QStringLiteral("work")));
}

// A search narrowed from the one before gives what the rule gives over the whole list, in order.
TEST(SearchNotes, NarrowingFromThePreviousResultMatchesTheRule)
{
    // A small alphabet makes repeats, overlaps and near misses common.
    const QString letters = QStringLiteral("abaé");
    // Four fixed seeds make every run build the same notes and take the same steps, so a failure
    // can be replayed exactly.
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Returns a random string of 0 to longest characters from the alphabet, so titles and
        // bodies can be empty.
        auto text = [&](int longest) {
            QString t;
            for (int n = int(random() % (longest + 1)); n > 0; --n)
                t += letters[int(random() % letters.size())];
            return t;
        };
        SharedNoteList all;
        for (int i = 0; i < 300; ++i) {
            NoteRecord note;
            // About a third of the notes are checklists with up to three items, each item labelled
            // half the time, so hits in item texts and labels occur often.
            if (random() % 3 == 0) {
                std::vector<ChecklistItem> items;
                for (int k = int(random() % 4); k > 0; --k)
                    items.push_back(item(text(6), false, false,
                                         random() % 2 ? std::optional<QString>(text(4)) : std::nullopt));
                note = checklist(text(5), std::move(items), text(8));
            } else {
                note = textNote(text(5), text(30));
            }
            note.id = QString::number(i);
            // Half the notes carry the tag, so switching the filter on and off changes the
            // expected list.
            if (random() % 2)
                note.tagIds = {QStringLiteral("work")};
            all.push_back(std::make_shared<const NoteRecord>(std::move(note)));
        }
        // Typed, extended at either end, cut back, and the tag filter switched on and off.
        SearchResult previous = searchNotes(all, {}, std::nullopt);
        QString query;
        std::optional<QString> tag;
        // Each step changes the query in one way. Kinds 0 to 4 (half the steps) append a letter.
        // Kinds 5 and 6 prepend one. Kinds 7 and 8 cut one or two letters. Kind 9 toggles the tag
        // filter.
        for (int step = 0; step < 400; ++step) {
            const auto kind = random() % 10;
            if (kind < 5)
                query += letters[int(random() % letters.size())];
            else if (kind < 7)
                query.prepend(letters[int(random() % letters.size())]);
            else if (kind < 9)
                query.chop(1 + int(random() % 2));
            else
                tag = tag ? std::nullopt : std::optional<QString>(QStringLiteral("work"));
            // Clearing at seven letters keeps the queries short. It also makes the next step widen
            // from an empty query, not only narrow it.
            if (query.size() > 6)
                query.clear();
            // The previous result is passed as a starting point. Whatever it holds, the result
            // must equal a plain filter of the whole list, in the list's order.
            auto result = searchNotes(all, query, tag, &previous);
            SharedNoteList expected;
            for (const auto &note : all)
                if (matchesSearchAndTag(*note, query, tag))
                    expected.push_back(note);
            // Comparing SharedNoteList compares the shared pointers, so the result must hold the
            // very notes of all, not copies.
            ASSERT_EQ(result.notes, expected) << "step " << step << " query " << query.toStdString();
            // An empty query has no places to check, so the loop is skipped for it.
            for (std::size_t i = 0; i < result.notes.size() && !query.isEmpty(); ++i) {
                // Each place is where the note first holds the query.
                ASSERT_EQ(findSearchText(*result.notes[i], query)->at, result.places[i].at);
                ASSERT_EQ(findSearchText(*result.notes[i], query)->text, result.places[i].text);
            }
            // Moved so that the next step's starting point is exactly this step's answer.
            previous = std::move(result);
        }
    }
}

// The search's own text search finds what QString::indexOf finds, from every start, in texts long
// enough for its eight-at-a-time path and its tail, with code units past ASCII and surrogate pairs.
TEST(SearchNotes, FindingATextAgreesWithIndexOfFromEveryStart)
{
    // Indexing picks single UTF-16 code units, and U+1F600 takes two of them. So bodies and
    // needles may hold lone halves of a surrogate pair as well as whole pairs, next to é and a
    // letter past Latin-1.
    const QString letters = QStringLiteral("aab") + QChar(0x00E9) + QChar(0x0628) + QStringLiteral("\U0001F600");
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        QString body;
        // Bodies run from 0 to 69 code units, which is long enough for the search's
        // eight-at-a-time path and its tail.
        for (int n = int(random() % 70); n > 0; --n)
            body += letters[int(random() % letters.size())];
        // Half the needles are cut out of the body, so most of them are there.
        QString needle;
        // Needles run from 1 to 9 code units.
        const int length = 1 + int(random() % 9);
        // The cut is taken only when the body can hold the needle. Otherwise the needle is built
        // from random letters and is usually absent.
        if (random() % 2 && body.size() >= length) {
            needle = body.mid(qsizetype(random() % (body.size() - length + 1)), length);
        } else {
            for (int n = length; n > 0; --n)
                needle += letters[int(random() % letters.size())];
        }
        const auto note = textNote(QString(), body);
        // from runs up to body.size() inclusive, so a search starting at the very end is checked
        // too. It must find nothing for a needle that is not empty.
        for (qsizetype from = 0; from <= body.size(); ++from) {
            // SearchPlace{1, from} starts in text 1 at position from. The assertion below shows
            // that for a note without a title the hit is reported in text 1, the body.
            const auto place = findSearchText(note, needle, SearchPlace{1, from});
            const qsizetype expected = body.indexOf(needle, from, Qt::CaseSensitive);
            // indexOf gives -1 for no match, and the optional is mapped the same way before
            // comparing.
            ASSERT_EQ(place ? place->at : -1, expected)
                << "body " << body.toStdString() << " needle " << needle.toStdString() << " from " << from;
            if (place)
                ASSERT_EQ(place->text, 1);
        }
    }
}

TEST(CardMarks, StripAndDotsUseOnlyExistingTags)
{
    const QColor gold(0xD4, 0xA0, 0x17);
    TagsById tags;
    // Tags t1 to t5 get colours that differ only in the last byte, so each dot can be traced back
    // to its tag.
    for (int i = 1; i <= 5; ++i)
        tags.insert(QStringLiteral("t%1").arg(i), TagRecord{QStringLiteral("t%1").arg(i), QStringLiteral("T"),
                                                           0xFF000000u + std::uint32_t(i)});
    auto note = textNote(QStringLiteral("x"), {});
    note.tagIds = {QStringLiteral("gone"), QStringLiteral("t2"), QStringLiteral("t1"), QStringLiteral("t3"),
                   QStringLiteral("t4"), QStringLiteral("t5")};
    // The note lists a missing tag first, then t2, t1, t3, t4, t5. The missing one is skipped and
    // the dots stop at three, with the first two in the note's order, t2 then t1.
    const auto dots = noteTagDots(note, tags);
    ASSERT_EQ(dots.size(), 3u);
    EXPECT_EQ(dots[0], QColor::fromRgba(0xFF000002u));
    EXPECT_EQ(dots[1], QColor::fromRgba(0xFF000001u));
    // The strip takes the first tag that exists, t2, and the gold is not used.
    EXPECT_EQ(noteStripColour(note, tags, gold), QColor::fromRgba(0xFF000002u));

    note.tagIds = {QStringLiteral("gone")};
    EXPECT_TRUE(noteTagDots(note, tags).empty());
    // With no tag left and the note not pinned there is no strip at all.
    EXPECT_FALSE(noteStripColour(note, tags, gold));
    note.pinned = true;
    // A pinned note with no existing tag gets the gold passed in.
    EXPECT_EQ(noteStripColour(note, tags, gold), gold);
}

// Builds notes with only an id and a locked flag, which is enough for the selection tests below.
SharedNoteList notesOf(std::initializer_list<std::pair<const char *, bool>> idsAndLocked)
{
    SharedNoteList list;
    for (const auto &[id, isLocked] : idsAndLocked) {
        auto note = std::make_shared<NoteRecord>();
        note->id = QString::fromLatin1(id);
        note->locked = isLocked;
        list.push_back(note);
    }
    return list;
}

TEST(Selection, SelectAllAndRangeSkipLockedNotes)
{
    // b is locked, so select all takes a, c and d.
    const auto shown = notesOf({{"a", false}, {"b", true}, {"c", false}, {"d", false}});
    const NoteIdSet all{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d")};
    EXPECT_EQ(toggledSelectAll({}, shown), all);
    // All unlocked ones selected: the whole selection goes, a locked one picked by hand too.
    EXPECT_EQ(toggledSelectAll(all + NoteIdSet{QStringLiteral("b")}, shown), NoteIdSet{});
    // A list made only of locked notes leaves nothing to select.
    EXPECT_EQ(toggledSelectAll({}, notesOf({{"x", true}})), NoteIdSet{});

    // The range runs from d back up to a, given in reverse list order, and covers the shown notes
    // without locked b.
    const auto range = selectionWithRange({QStringLiteral("d")}, shown, QStringLiteral("d"), QStringLiteral("a"));
    ASSERT_TRUE(range);
    EXPECT_EQ(*range, all);
    // An anchor that is not in the shown list gives no range at all.
    EXPECT_FALSE(selectionWithRange({}, shown, QStringLiteral("gone"), QStringLiteral("a")));
}

TEST(Selection, PruneAndFlags)
{
    const auto shown = notesOf({{"a", false}, {"c", false}});
    // Pruning keeps only the ids that are still shown.
    EXPECT_EQ(prunedSelection({QStringLiteral("a"), QStringLiteral("hidden")}, shown), NoteIdSet{QStringLiteral("a")});

    auto all = notesOf({{"a", false}, {"b", false}});
    auto pinned = std::make_shared<NoteRecord>(*all[0]);
    pinned->pinned = true;
    all[0] = pinned;
    // Ids not in the list are ignored. A pinned note plus a missing one counts as all pinned, and
    // a selection of only missing ids counts as all blurred.
    EXPECT_TRUE(allSelectedPinned({QStringLiteral("a"), QStringLiteral("missing")}, all));
    EXPECT_FALSE(allSelectedPinned({QStringLiteral("a"), QStringLiteral("b")}, all));
    EXPECT_TRUE(allSelectedBlurred({QStringLiteral("missing")}, all));
}

class DroppedFiles : public ::testing::Test {
protected:
    // Writes the bytes to a file in the temporary folder and returns its path. If the file cannot
    // be opened, the test is marked failed but the path is still returned.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(DroppedFiles, ReadsTextFilesWithinTheLimit)
{
    // A file of exactly kDroppedTextLimit bytes is read whole. One byte more is refused as too
    // large.
    const QByteArray limit(kDroppedTextLimit, 'a');
    auto exact = readDroppedTextFile(write(QStringLiteral("Notes.TXT"), limit));
    ASSERT_TRUE(exact.text);
    EXPECT_EQ(exact.text->size(), kDroppedTextLimit);

    auto over = readDroppedTextFile(write(QStringLiteral("big.md"), limit + "a"));
    EXPECT_FALSE(over.text);
    EXPECT_EQ(over.problem, DroppedFileProblem::tooLarge);

    // The UTF-8 byte order mark is dropped, and the bytes C3 A9 decode to é.
    auto bom = readDroppedTextFile(write(QStringLiteral("b.markdown"), QByteArray("\xEF\xBB\xBF# Hi \xC3\xA9")));
    ASSERT_TRUE(bom.text);
    EXPECT_EQ(*bom.text, QStringLiteral("# Hi é"));

    // One mark is removed, never two; bytes that are not UTF-8 are read as replacement characters.
    auto twoMarks = readDroppedTextFile(write(QStringLiteral("m.md"), QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx")));
    ASSERT_TRUE(twoMarks.text);
    // Only the first mark goes; the second stays in the text as U+FEFF.
    EXPECT_EQ(*twoMarks.text, QString(QChar(0xFEFF)) + u'x');
    // The length is given explicitly. The bytes FF and FE are not valid UTF-8, so each becomes one
    // U+FFFD.
    auto binary = readDroppedTextFile(write(QStringLiteral("x.txt"), QByteArray("ok\xFF\xFE zz", 7)));
    ASSERT_TRUE(binary.text);
    EXPECT_EQ(*binary.text, QStringLiteral("ok\uFFFD\uFFFD zz"));

    // The png file's bytes are plain ASCII, so its name is what makes it not text. A path that
    // does not exist is reported as unreadable.
    EXPECT_EQ(readDroppedTextFile(write(QStringLiteral("photo.png"), "png")).problem, DroppedFileProblem::notText);
    EXPECT_EQ(readDroppedTextFile(dir.filePath(QStringLiteral("missing.txt"))).problem, DroppedFileProblem::unreadable);
}

TEST_F(DroppedFiles, PlansOfDrops)
{
    const QString md = write(QStringLiteral("notes.md"), "first");
    const QString txt = write(QStringLiteral("more.txt"), "second");
    const QString png = write(QStringLiteral("photo.png"), "png");
    // One byte over the limit.
    const QString big = write(QStringLiteral("huge.txt"), QByteArray(kDroppedTextLimit + 1, 'x'));
    // A folder whose name ends in .md, so that a check on the name alone would take it for a text
    // file.
    QDir(dir.path()).mkdir(QStringLiteral("folder.md"));
    const QString folder = dir.filePath(QStringLiteral("folder.md"));

    // One text file: its name without the extension becomes the title and its content the body.
    auto one = planDrop({md});
    EXPECT_EQ(one.kind, DropPlan::Kind::text);
    EXPECT_EQ(one.title, QStringLiteral("notes"));
    EXPECT_EQ(one.body, QStringLiteral("first"));

    // Two text files: there is no title, and the contents are joined with a blank line between
    // them.
    auto two = planDrop({md, txt});
    EXPECT_EQ(two.kind, DropPlan::Kind::text);
    EXPECT_FALSE(two.title);
    EXPECT_EQ(two.body, QStringLiteral("first\n\nsecond"));

    // One file that is not text turns the whole drop into attachments, keeping the order in which
    // the paths came. The text file is not read into a body.
    auto mixed = planDrop({txt, png});
    EXPECT_EQ(mixed.kind, DropPlan::Kind::attachments);
    EXPECT_EQ(mixed.paths, (QStringList{txt, png}));
    EXPECT_EQ(mixed.problem, DroppedFileProblem::none);

    // A text file over the limit also becomes an attachment, and the problem and its path are kept
    // for a message.
    auto tooBig = planDrop({big});
    EXPECT_EQ(tooBig.kind, DropPlan::Kind::attachments);
    EXPECT_EQ(tooBig.problem, DroppedFileProblem::tooLarge);
    EXPECT_EQ(tooBig.problemPath, big);

    // A folder or a missing path anywhere stops the whole drop.
    for (const auto &bad : {folder, dir.filePath(QStringLiteral("gone.txt"))}) {
        // The good .md file comes first, so the refusal comes from the later path, and problemPath
        // names that path.
        auto refused = planDrop({md, bad});
        EXPECT_EQ(refused.kind, DropPlan::Kind::refused);
        EXPECT_EQ(refused.problemPath, bad);
    }
}

TEST(DroppedFileTitle, DropsOnlyTheLastExtension)
{
    // Both kinds of separator are handled. A backslash path and a forward-slash path each give
    // their last segment, with only the final extension removed.
    EXPECT_EQ(droppedFileTitle(QStringLiteral("C:\\Users\\me\\notes.backup.md")), QStringLiteral("notes.backup"));
    EXPECT_EQ(droppedFileTitle(QStringLiteral("docs/README")), QStringLiteral("README"));
}

} // namespace
} // namespace marlix
