/*
 * Checks the note and tag record code: the exact compact JSON a note writes, and reading it back
 * with the id and times passed in by the caller rather than taken from the map. It covers which
 * keys take defaults and which wrong types make the whole read throw JsonTypeError. It also covers
 * the helpers for copying with changes, file extensions, text direction, list order, email form
 * and new ids. fullNote sets every field away from its default, so the golden text and the round
 * trip cover each key.
 */
#include "core/note_record.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace marlix;

namespace {

// Sets every field away from its default, including a labelled header checklist item, two style
// runs and one attachment, so a key the writer or reader drops shows up in the golden text or the
// round trip.
NoteRecord fullNote()
{
    NoteRecord note;
    note.id = QStringLiteral("5f0c3c1e-2b7a-4d7e-9a51-0c9b1f2e3d4a");
    note.title = QString::fromUtf8("Caf\xC3\xA9 list");
    note.body = QString::fromUtf8("Milk\n\xD9\x82\xD9\x87\xD9\x88\xD8\xA9");
    note.createdAt = usFromMs(1'600'000'000'000);
    note.updatedAt = usFromMs(1'700'000'000'000);
    note.locked = true;
    note.lockSalt = QStringLiteral("c2FsdA==");
    note.lockHash = QStringLiteral("aGFzaA==");
    note.editLocked = true;
    note.isChecklist = true;
    note.checklistItems = {ChecklistItem{"i1", "Milk", true, false, std::nullopt},
                           ChecklistItem{"h", "Dairy", false, true, QStringLiteral("L")}};
    note.bodyRuns = {TextRun{4, true, false, TextSizeLevel::large}, TextRun{5, false, true, TextSizeLevel::small}};
    note.archived = true;
    note.blurred = true;
    note.tagIds = {QStringLiteral("t1"), QStringLiteral("t2")};
    note.location = QStringLiteral("Cairo");
    note.attachments = {AttachmentRecord{"0123456789abcdef0123456789abcdef", "photo.JPG", 2048, "AAAA"}};
    // Microseconds below the millisecond are dropped when written.
    note.reminderAt = usFromMs(1'700'000'000'123) + 999;
    return note;
}

// The written map holds no id, createdAt, updatedAt or deletedAt, and its keys come in a fixed
// order. Non-ASCII text is written as raw UTF-8 while the newline is escaped, and reminderAt is
// whole milliseconds: 1700000000123 once the extra 999 µs are dropped.
TEST(NoteJson, FullNoteGoldenText)
{
    const std::string expected =
        "{\"title\":\"Caf\xC3\xA9 list\",\"body\":\"Milk\\n\xD9\x82\xD9\x87\xD9\x88\xD8\xA9\",\"locked\":true,"
        "\"lockSalt\":\"c2FsdA==\",\"lockHash\":\"aGFzaA==\",\"editLocked\":true,\"isChecklist\":true,"
        "\"checklistItems\":[{\"id\":\"i1\",\"text\":\"Milk\",\"checked\":true,\"isHeader\":false,\"label\":null},"
        "{\"id\":\"h\",\"text\":\"Dairy\",\"checked\":false,\"isHeader\":true,\"label\":\"L\"}],"
        "\"bodyRuns\":[{\"length\":4,\"bold\":true,\"italic\":false,\"size\":\"large\"},"
        "{\"length\":5,\"bold\":false,\"italic\":true,\"size\":\"small\"}],"
        "\"archived\":true,\"pinned\":false,\"blurred\":true,\"tagIds\":[\"t1\",\"t2\"],\"location\":\"Cairo\","
        "\"attachments\":[{\"id\":\"0123456789abcdef0123456789abcdef\",\"name\":\"photo.JPG\",\"size\":2048,"
        "\"key\":\"AAAA\"}],\"reminderAt\":1700000000123}";
    EXPECT_EQ(dumpJson(noteToJson(fullNote())), expected);
}

// A default record writes empty strings, false and empty arrays for its plain fields, and null for
// each optional: lockSalt, lockHash, location and reminderAt.
TEST(NoteJson, AbsentValuesAreWrittenAsNull)
{
    NoteRecord note;
    const std::string text = dumpJson(noteToJson(note));
    EXPECT_EQ(text,
              "{\"title\":\"\",\"body\":\"\",\"locked\":false,\"lockSalt\":null,\"lockHash\":null,\"editLocked\":false,"
              "\"isChecklist\":false,\"checklistItems\":[],\"bodyRuns\":[],\"archived\":false,\"pinned\":false,"
              "\"blurred\":false,\"tagIds\":[],\"location\":null,\"attachments\":[],\"reminderAt\":null}");
}

TEST(NoteJson, RoundTripThroughText)
{
    NoteRecord note = fullNote();
    // The id and the created, updated and deleted times are passed in beside the map, since the
    // written text carries none of them.
    const NoteRecord read = noteFromJson(parseJson(dumpJson(noteToJson(note))), note.createdAt, note.id,
                                         note.updatedAt, usFromMs(1'750'000'000'000));
    // The expected record is brought in line with what the text can carry: reminderAt loses its
    // 999 µs, and deletedAt comes from the fifth argument.
    note.reminderAt = usFromMs(1'700'000'000'123);
    note.deletedAt = usFromMs(1'750'000'000'000);
    EXPECT_EQ(read, note);
}

TEST(NoteJson, EmptyMapReadsAsPlainNote)
{
    // With only four arguments the deleted time stays absent, as the last check shows.
    const NoteRecord note = noteFromJson(Json::object(), 10, QStringLiteral("n"), 20);
    NoteRecord expected;
    expected.id = QStringLiteral("n");
    expected.createdAt = 10;
    expected.updatedAt = 20;
    EXPECT_EQ(note, expected);
    EXPECT_EQ(note.deletedAt, std::nullopt);
}

// For all sixteen written keys, null reads exactly like an absent key.
TEST(NoteJson, NullTakesTheDefaultForEveryKey)
{
    Json data = Json::object();
    for (const char *key : {"title", "body", "locked", "lockSalt", "lockHash", "editLocked", "isChecklist",
                            "checklistItems", "bodyRuns", "archived", "pinned", "blurred", "tagIds", "location",
                            "attachments", "reminderAt"})
        data[key] = nullptr;
    const NoteRecord note = noteFromJson(data, 0, QStringLiteral("n"), 0);
    EXPECT_EQ(note, noteFromJson(Json::object(), 0, QStringLiteral("n"), 0));
}

// Each case puts one bad value beside a valid title, and the read must throw rather than return a
// partly read note. Reals pass for reminderAt and attachment size only within range, and never for
// a run's length.
TEST(NoteJson, WrongTypesFailTheWholeRead)
{
    struct Case {
        const char *key;
        const char *value;
    };
    const std::vector<Case> cases = {
        {"title", "5"},
        {"body", "true"},
        {"locked", "\"yes\""},
        {"editLocked", "0"},
        {"pinned", "[]"},
        {"lockSalt", "1"},
        {"lockHash", "{}"},
        {"location", "false"},
        {"checklistItems", "{}"},
        {"checklistItems", "[1]"},
        {"checklistItems", "[{\"text\":\"no id\"}]"},
        {"checklistItems", "[{\"id\":null}]"},
        {"checklistItems", "[{\"id\":\"a\",\"label\":3}]"},
        {"checklistItems", "[{\"id\":\"a\",\"checked\":\"true\"}]"},
        {"bodyRuns", "[{\"bold\":true}]"},
        {"bodyRuns", "[{\"length\":1.5}]"},
        {"bodyRuns", "[{\"length\":\"3\"}]"},
        {"bodyRuns", "[{\"length\":2,\"italic\":1}]"},
        {"tagIds", "\"t1\""},
        {"tagIds", "[\"t1\",2]"},
        {"attachments", "[{\"id\":\"a\"}]"},
        {"attachments", "[{\"key\":\"k\"}]"},
        {"attachments", "[{\"id\":\"a\",\"key\":\"k\",\"size\":\"big\"}]"},
        {"attachments", "[{\"id\":\"a\",\"key\":\"k\",\"name\":7}]"},
        {"attachments", "[{\"id\":\"a\",\"key\":\"k\",\"size\":1e300}]"},
        {"reminderAt", "\"1700000000000\""},
        {"reminderAt", "true"},
        {"reminderAt", "8640000000000001"},
        {"reminderAt", "-8640000000000001"},
        {"reminderAt", "1e16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        Json data = Json::object();
        data["title"] = "kept only when the read succeeds";
        data[c.key] = parseJson(c.value);
        EXPECT_THROW(noteFromJson(data, 0, QStringLiteral("n"), 0), JsonTypeError);
    }
    // A top-level value that is not an object fails the same way.
    EXPECT_THROW(noteFromJson(Json::array(), 0, QStringLiteral("n"), 0), JsonTypeError);
}

// Reals are cut toward zero, not floored: -1.9 gives -1, and 1.7e12 or a trailing .9 give
// 1700000000000. Magnitudes up to 8640000000000000 are read, and the wrong-type cases show that
// one past either end throws.
TEST(NoteJson, ReminderAtAcceptsIntegersAndTruncatedReals)
{
    struct Case {
        const char *value;
        std::int64_t ms;
    };
    for (const Case &c : std::vector<Case>{{"1700000000000", 1700000000000},
                                           {"1700000000000.9", 1700000000000},
                                           {"1.7e12", 1700000000000},
                                           {"-1.9", -1},
                                           {"8640000000000000", 8640000000000000},
                                           {"-8640000000000000", -8640000000000000}}) {
        SCOPED_TRACE(c.value);
        Json data = Json::object();
        data["reminderAt"] = parseJson(c.value);
        const NoteRecord note = noteFromJson(data, 0, QStringLiteral("n"), 0);
        ASSERT_TRUE(note.reminderAt.has_value());
        EXPECT_EQ(*note.reminderAt, usFromMs(c.ms));
    }
}

// msFromUs floors toward minus infinity: -1 µs and -999 µs both give -1 ms, and -1001 µs gives -2
// ms.
TEST(NoteJson, MillisecondsFloorMicroseconds)
{
    struct Case {
        TimeUs us;
        std::int64_t ms;
    };
    for (const Case &c : std::vector<Case>{{0, 0}, {999, 0}, {1000, 1}, {-1, -1}, {-999, -1}, {-1000, -1}, {-1001, -2},
                                           {INT64_MIN, INT64_MIN / 1000 - 1}}) {
        EXPECT_EQ(msFromUs(c.us), c.ms) << c.us;
    }
    NoteRecord note;
    // Under the same floor, a reminder at -1 µs writes -1 rather than 0.
    note.reminderAt = -1;
    EXPECT_EQ(noteToJson(note)["reminderAt"], -1);
}

// Missing element values take defaults: an attachment name becomes "file", a missing size is 0,
// and a real size of 12.9 is cut to 12.
TEST(NoteJson, ElementDefaultsAndLenientSize)
{
    const AttachmentRecord attachment = attachmentFromJson(parseJson(R"({"id":"a","key":"k","size":12.9})"));
    EXPECT_EQ(attachment.name, QStringLiteral("file"));
    EXPECT_EQ(attachment.size, 12);
    EXPECT_EQ(attachmentFromJson(parseJson(R"({"id":"a","key":"k"})")).size, 0);

    // An unknown, wrongly typed, null or differently cased size reads as normal and writes back as
    // "normal", so size names must match case exactly.
    for (const char *size : {"\"huge\"", "2", "null", "\"Large\""}) {
        SCOPED_TRACE(size);
        const TextRun run = styleRunFromJson(parseJson(std::string("{\"length\":3,\"size\":") + size + "}"));
        EXPECT_EQ(run.size, TextSizeLevel::normal);
        EXPECT_EQ(styleRunToJson(run)["size"], "normal");
    }
    // Only id is needed for a checklist item; the rest default to empty text, unchecked, not a
    // header and no label.
    const ChecklistItem item = checklistItemFromJson(parseJson(R"({"id":"x"})"));
    EXPECT_EQ(item, (ChecklistItem{"x", "", false, false, std::nullopt}));
}

// An absent colour takes the default, and -1 gives 0xFFFFFFFF. Values past either 32-bit end, a
// real such as 1.0, or a string all throw. A null name reads as an empty string, while a missing
// or non-string id throws.
TEST(TagJson, ColourAndRequiredId)
{
    EXPECT_EQ(tagFromJson(parseJson(R"({"id":"t"})")).color, 0xFF8A8478u);
    EXPECT_EQ(tagFromJson(parseJson(R"({"id":"t","color":4294967295})")).color, 0xFFFFFFFFu);
    // The same bits written as a signed 32-bit number.
    EXPECT_EQ(tagFromJson(parseJson(R"({"id":"t","color":-1})")).color, 0xFFFFFFFFu);
    EXPECT_EQ(tagFromJson(parseJson(R"({"id":"t","name":null})")).name, QString());
    for (const char *bad : {R"({"id":"t","color":4294967296})", R"({"id":"t","color":-2147483649})",
                            R"({"id":"t","color":1.0})", R"({"id":"t","color":"red"})", R"({"name":"x"})",
                            R"({"id":3})", R"([])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(tagFromJson(parseJson(bad)), JsonTypeError);
    }
    // Colour is written unsigned: 0xFF112233 is 4278190080 + 1122867 = 4279312947.
    const TagRecord tag{"t1", QString::fromUtf8("\xD8\xB9\xD9\x85\xD9\x84"), 0xFF112233u};
    EXPECT_EQ(dumpJson(tagToJson(tag)), "{\"id\":\"t1\",\"name\":\"\xD8\xB9\xD9\x85\xD9\x84\",\"color\":4279312947}");
    EXPECT_EQ(tagFromJson(tagToJson(tag)), tag);
}

// Only the engaged fields of NoteChanges apply, so an engaged empty tag list clears the tags.
// clearLock unsets locked and drops both salt and hash, and empty changes give back an equal
// record.
TEST(NoteRecordCopy, ChangesOnlyWhatIsGiven)
{
    const NoteRecord note = fullNote();
    NoteRecord expected = note;
    expected.title = QStringLiteral("New");
    expected.pinned = true;
    expected.tagIds = {};
    NoteChanges changes;
    changes.title = QStringLiteral("New");
    changes.pinned = true;
    changes.tagIds = QStringList{};
    EXPECT_EQ(copyNoteWith(note, changes), expected);

    NoteRecord unlocked = note;
    unlocked.locked = false;
    unlocked.lockSalt.reset();
    unlocked.lockHash.reset();
    NoteChanges clear;
    clear.clearLock = true;
    EXPECT_EQ(copyNoteWith(note, clear), unlocked);
    EXPECT_EQ(copyNoteWith(note, NoteChanges{}), note);

    // copyRunWith follows the same rule: the unset length and italic keep their values.
    const TextRun run{3, false, false, TextSizeLevel::normal};
    RunChanges runChanges;
    runChanges.bold = true;
    runChanges.size = TextSizeLevel::large;
    EXPECT_EQ(copyRunWith(run, runChanges), (TextRun{3, true, false, TextSizeLevel::large}));
}

// The extension is the text after the last dot, lowercased. No dot or a trailing dot gives an
// empty text, and a leading dot makes the rest the extension.
TEST(NoteHelpers, FileExtension)
{
    struct Case {
        const char *name;
        const char *extension;
    };
    for (const Case &c : std::vector<Case>{{"photo.JPG", "jpg"},
                                           {"README", ""},
                                           {"backup.tar.gz", "gz"},
                                           {"trailing.", ""},
                                           {".hidden", "hidden"}}) {
        AttachmentRecord attachment;
        attachment.name = QString::fromUtf8(c.name);
        EXPECT_EQ(fileExtension(attachment), QString::fromUtf8(c.extension)) << c.name;
    }
}

// The first letter with a strong direction decides. Emoji and digits are passed over, and text
// with no such letter (empty, digits and punctuation, or the CJK-only case) reads right to left.
TEST(NoteHelpers, TextDirection)
{
    struct Case {
        const char *what;
        QString text;
        Qt::LayoutDirection direction;
    };
    const std::vector<Case> cases = {
        {"empty", QString(), Qt::RightToLeft},
        {"digits and punctuation", QStringLiteral("123 !? - 4.5"), Qt::RightToLeft},
        {"Latin word", QStringLiteral("Hello"), Qt::LeftToRight},
        {"digits then Latin", QStringLiteral("42 apples"), Qt::LeftToRight},
        {"Arabic then Latin", QString::fromUtf8("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 hello"), Qt::RightToLeft},
        {"Latin then Arabic", QString::fromUtf8("hello \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"), Qt::LeftToRight},
        {"Hebrew", QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), Qt::RightToLeft},
        {"Cyrillic", QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8"), Qt::LeftToRight},
        {"Latin-1 letter", QString::fromUtf8("\xC3\xA9t\xC3\xA9"), Qt::LeftToRight},
        {"presentation form", QString::fromUtf8("\xEF\xBB\xB7"), Qt::RightToLeft},
        {"CJK only", QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"), Qt::RightToLeft},
        {"emoji then Latin", QString::fromUtf8("\xF0\x9F\x98\x80 ok"), Qt::LeftToRight},
        // A lone high surrogate is one code point of its own: the letter after it still counts.
        {"lone surrogate then Latin", QString(QChar(0xD83D)) + QStringLiteral("a"), Qt::LeftToRight},
        {"lone low surrogate then Arabic", QString(QChar(0xDE00)) + QString::fromUtf8("\xD9\x85"), Qt::RightToLeft},
    };
    for (const Case &c : cases)
        EXPECT_EQ(textDirectionOf(c.text), c.direction) << c.what;
}

// Pinned notes come first whatever their time, then the later updatedAt. Two notes equal in pin
// and time compare as 0 even with different ids, and noteSortsBefore is the less-than form for
// std::sort.
TEST(NoteHelpers, NoteOrder)
{
    NoteRecord oldPinned;
    oldPinned.id = "old pinned";
    oldPinned.pinned = true;
    oldPinned.updatedAt = 1;
    NoteRecord newer;
    newer.id = "newer";
    newer.updatedAt = 300;
    NoteRecord older;
    older.id = "older";
    older.updatedAt = 200;
    EXPECT_LT(compareNotes(oldPinned, newer), 0);
    EXPECT_GT(compareNotes(older, newer), 0);
    NoteRecord twin = older;
    twin.id = "twin";
    EXPECT_EQ(compareNotes(older, twin), 0);

    std::vector<NoteRecord> list = {older, newer, oldPinned};
    std::sort(list.begin(), list.end(), noteSortsBefore);
    EXPECT_EQ(list[0].id, "old pinned");
    EXPECT_EQ(list[1].id, "newer");
    EXPECT_EQ(list[2].id, "older");
}

// Only the ends are trimmed, tabs included, and the text is lowercased; inner spaces stay.
TEST(NoteHelpers, NormalizeEmail)
{
    EXPECT_EQ(normalizeEmail(QStringLiteral("  John.Doe@Example.COM \t")), QStringLiteral("john.doe@example.com"));
    EXPECT_EQ(normalizeEmail(QStringLiteral(" A B@X.com ")), QStringLiteral("a b@x.com"));
}

// The pattern requires lowercase hex, version digit 4 and a variant digit of 8, 9, a or b. Rounds
// alternate between the free function and IdGenerator, and 500 distinct ids show that neither
// repeats.
TEST(NoteHelpers, NewUuidIsRandomVersionFour)
{
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    const IdGenerator generator;
    for (int i = 0; i < 500; ++i) {
        const QString id = i % 2 ? newUuid() : generator.newUuid();
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 500);
}

} // namespace
