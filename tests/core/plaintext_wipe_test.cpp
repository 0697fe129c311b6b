#include "core/json.h"
#include "core/note_json_text.h"
#include "core/plaintext_wipe.h"
#include "core/secret_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace marlix;

namespace {

bool allZero(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() == 0; });
}

// A text with a buffer of its own (not literal data), as a record read from an item has.
QString owned(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

// A wipe zeroes what the record alone holds, and never a text another holder (an editor, a list)
// still shows: that one would be corrupted under it.
TEST(PlaintextWipe, ANoteRecordLosesItsOwnTextsAndLeavesSharedOnesAlone)
{
    NoteRecord note;
    note.title = owned("the title only this record holds");
    note.body = owned("a body the editor still shows");
    note.location = owned("a place");
    note.checklistItems.push_back(ChecklistItem{owned("1"), owned("buy bread"), false, false, owned("label")});
    note.attachments.push_back(AttachmentRecord{owned("0123"), owned("scan.pdf"), 3, owned("a2V5")});
    const QString shown = note.body;
    const qsizetype titleLength = note.title.size();

    wipeNoteTexts(note);
    EXPECT_EQ(note.title.size(), titleLength);
    EXPECT_TRUE(allZero(note.title));
    EXPECT_TRUE(allZero(*note.location));
    EXPECT_TRUE(allZero(note.checklistItems[0].text));
    EXPECT_TRUE(allZero(*note.checklistItems[0].label));
    EXPECT_TRUE(allZero(note.attachments[0].name));
    EXPECT_TRUE(allZero(note.attachments[0].key));
    EXPECT_EQ(note.body, QStringLiteral("a body the editor still shows"));
    EXPECT_EQ(shown, QStringLiteral("a body the editor still shows"));

    // A literal has no buffer to wipe; it is left as it is.
    QString literal = QStringLiteral("literal");
    EXPECT_FALSE(wipeIfUnshared(literal));
    EXPECT_EQ(literal, QStringLiteral("literal"));

    // The shared record of the cache: a holder's copy of its texts outlives the record intact.
    QString kept;
    {
        NoteRecord record;
        record.body = owned("read on after the cache let go");
        auto shared = makeWipedSharedNote(std::move(record));
        kept = shared->body;
    }
    EXPECT_EQ(kept, QStringLiteral("read on after the cache let go"));
}

TEST(PlaintextWipe, EveryTextOfADataMapIsZeroedInPlace)
{
    Json data = parseJsonObject(R"({"title":"secret title","n":5,"list":["a longer secret text",{"deep":"x"}],"none":null})");
    // Where each text's bytes are: the buffers stay (emptied), so they can be read after.
    std::vector<std::pair<const char *, std::size_t>> buffers;
    for (const Json *text : {&data["title"], &data["list"][0], &data["list"][1]["deep"]}) {
        const auto &bytes = text->get_ref<const std::string &>();
        buffers.emplace_back(bytes.data(), bytes.size());
    }
    wipeJsonTexts(data);
    for (const auto &[bytes, size] : buffers)
        EXPECT_TRUE(std::all_of(bytes, bytes + size, [](char c) { return c == 0; })) << std::string(bytes, size);
    EXPECT_EQ(data["title"], "");
    EXPECT_EQ(data["list"][0], "");
    EXPECT_EQ(data["list"][1]["deep"], "");
    EXPECT_EQ(data["n"], 5);
    EXPECT_TRUE(data["none"].is_null());
}

// A writer that reserves the bound writes the text without growing, so no shorter copy of a
// note's text is freed on the way: the bound holds for texts that escape the most.
TEST(PlaintextWipe, TheTextBoundHoldsForEveryKindOfEscape)
{
    const std::string controls(40, '\x01');
    const std::string brokenUtf8 = "\xff\xfe\xc3";
    const std::vector<Json> values = {
        Json("plain"),
        Json(controls),
        Json(std::string(100, '"') + std::string(100, '\\')),
        Json(brokenUtf8 + std::string(70, '\x80')),
        Json::array({Json(controls), Json(1.0e-300), Json(-9223372036854775807LL - 1), Json(true), Json(nullptr)}),
        parseJsonObject(R"({"t":"line\nbreaks\tand\u0000nul","k":[{"a":"\u2028"}]})"),
    };
    for (const auto &value : values)
        EXPECT_GE(jsonTextBound(value), dumpJson(value).size()) << dumpJson(value);
}

// The editor tells versions apart by these texts: they are the data map's own compact text, so
// any change a save would write makes them differ, and they hold nothing once wiped.
TEST(PlaintextWipe, ANoteTextIsTheDataMapsTextAndIsZeroedInPlace)
{
    NoteRecord note;
    note.id = owned("a-note");
    note.title = owned("a title with \"quotes\" and \x01 a control");
    note.body = owned("body");
    note.checklistItems.push_back(ChecklistItem{owned("1"), owned("buy bread"), false, false, std::nullopt});
    EXPECT_EQ(NoteJsonText(note).text(), dumpJson(noteToJson(note)));
    EXPECT_TRUE(NoteJsonText(note) == NoteJsonText(NoteRecord(note)));

    const std::vector<std::pair<const char *, std::function<void(NoteRecord &)>>> changes = {
        {"title", [](NoteRecord &n) { n.title += QLatin1Char('!'); }},
        {"body", [](NoteRecord &n) { n.body = owned("Body"); }},
        {"pin", [](NoteRecord &n) { n.pinned = !n.pinned; }},
        {"item", [](NoteRecord &n) { n.checklistItems[0].checked = true; }},
        {"runs", [](NoteRecord &n) { n.bodyRuns = {TextRun{4, true, false, TextSizeLevel::normal}}; }},
    };
    for (const auto &[what, change] : changes) {
        NoteRecord other = note;
        change(other);
        EXPECT_FALSE(NoteJsonText(note) == NoteJsonText(other)) << what;
    }

    NoteJsonText text(note);
    const char *bytes = text.text().data();
    const std::size_t size = text.text().size();
    text.wipe();
    EXPECT_TRUE(text.text().empty());
    EXPECT_TRUE(std::all_of(bytes, bytes + size, [](char c) { return c == 0; }));
}
