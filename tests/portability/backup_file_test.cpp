#include "portability/backup_file.h"

#include "core/app_crypto.h"
#include "core/base64.h"
#include "core/batch_file_writes.h"
#include "core/encryption_session.h"
#include "core/file_io.h"
#include "core/item_store.h"
#include "core/state_error.h"
#include "core/session_holder.h"
#include "portability/import_store.h"
#include "portability_test_support.h"
#include "support/run_task.h"

#include <QFile>

#include <filesystem>
#include <functional>

namespace marlix {
namespace {

using test::fullNote;
using test::readFixture;
using test::runTask;

const QString kPassword = QStringLiteral("correct horse 42 battery");

QByteArray fixedSalt()
{
    QByteArray salt;
    for (char c = 1; c <= 16; ++c)
        salt.append(c);
    return salt;
}

QByteArray fixedNonce()
{
    QByteArray nonce;
    for (char c = 0x21; c <= 0x2c; ++c)
        nonce.append(c);
    return nonce;
}

const SecretBytes &fixedKey()
{
    static const SecretBytes key = AppCrypto::derivePasswordKeyNow(fixedSalt(), SecretBytes(kPassword.toStdString()));
    return key;
}

std::vector<NoteRecord> goldenNotes()
{
    NoteRecord plain;
    plain.id = QStringLiteral("import-md-00112233445566778899aabbccddeeff");
    plain.title = QStringLiteral("Second");
    plain.body = QStringLiteral("x");
    plain.createdAt = -2'000; // before the epoch
    plain.updatedAt = 0;
    return {fullNote(QStringLiteral("5f0c5a7e-1d2b-4c3d-8e4f-5a6b7c8d9e0f")), plain};
}

std::vector<TagRecord> goldenTags()
{
    return {{QStringLiteral("t1"), QStringLiteral("Work"), 0xffe05d5d}, {QStringLiteral("t2"), QStringLiteral("بيت"), 0xff4a7fc1}};
}

// A file of this format around any plaintext, sealed with the fixed key: for shape errors that
// only show after decryption.
QByteArray fileAround(const std::string &plaintext, const QByteArray &salt = fixedSalt())
{
    auto sealed = crypto::aesGcmEncryptWithNonce(QByteArrayView(plaintext.data(), qsizetype(plaintext.size())),
                                                 fixedKey(), fixedNonce(), {});
    Json file = Json::object();
    file["format"] = "marlix-note-backup";
    file["version"] = 1;
    file["salt"] = base64Encode(salt);
    file["payload"] = boxToJson(AppCrypto::encodeBox(sealed));
    return QByteArray::fromStdString(dumpJson(file));
}

QByteArray golden()
{
    return readFixture(QStringLiteral("golden.mnbak"));
}

TEST(BackupFileFormat, GoldenFileStillDecodesAndEncodesByteForByte)
{
    auto encoded = encodeBackupFileWith(goldenNotes(), goldenTags(), fixedKey(), fixedSalt(), fixedNonce());
    if (qEnvironmentVariableIsSet("MARLIX_WRITE_FIXTURES")) {
        QFile out(QStringLiteral(MARLIX_PORTABILITY_DATA "/golden.mnbak"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(encoded);
    }
    auto file = golden();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(encoded, file);
    EXPECT_TRUE(file.startsWith(R"({"format":"marlix-note-backup","version":1,"salt":"AQIDBAUGBwgJCgsMDQ4PEA==","payload":{"nonce":")"));

    auto contents = runTask(decodeBackupFile(file, kPassword));
    EXPECT_EQ(contents.notes, goldenNotes());
    EXPECT_EQ(contents.tags, goldenTags());
}

TEST(BackupFileFormat, PlaintextCarriesTheDataMapThenIdAndWholeMilliseconds)
{
    NoteRecord note = fullNote(QStringLiteral("n1"));
    note.createdAt = 1'234'567; // 1234.567 ms
    note.updatedAt = -1;        // just before the epoch
    auto text = dumpJson(backupPlaintext({note}, {}));
    auto data = dumpJson(noteToJson(note));
    data.pop_back(); // the data map's closing brace
    EXPECT_EQ(text, R"({"notes":[)" + data + R"(,"id":"n1","createdAt":1234,"updatedAt":-1}],"tags":[]})");
}

TEST(BackupFileFormat, RoundTripWithARandomSaltKeepsEveryField)
{
    auto notes = goldenNotes();
    notes[1].createdAt = 1'000'000;
    auto first = runTask(encodeBackupFile(notes, kPassword, goldenTags()));
    auto second = runTask(encodeBackupFile(notes, kPassword, goldenTags()));
    EXPECT_NE(first, second) << "salt and nonce are fresh each time";
    auto contents = runTask(decodeBackupFile(first, kPassword));
    EXPECT_EQ(contents.notes, notes);
    EXPECT_TRUE(contents.notes[0].locked) << "locked notes stay locked";
    EXPECT_EQ(contents.tags, goldenTags());
}

struct BadFile {
    const char *name;
    std::function<QByteArray()> bytes;
    bool wrongPassword; // else: not a backup file
};

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

QByteArray goldenWith(const std::string &from, const std::string &to)
{
    return QByteArray::fromStdString(replaced(golden().toStdString(), from, to));
}

QByteArray goldenWithChangedCipherText()
{
    auto text = golden().toStdString();
    auto at = text.find(R"("cipherText":")") + 20;
    text[at] = text[at] == 'A' ? 'B' : 'A';
    return QByteArray::fromStdString(text);
}

QByteArray goldenWithShortTag()
{
    auto file = parseJsonObject(golden().toStdString());
    auto mac = *base64Decode(file["payload"]["mac"].get<std::string>());
    file["payload"]["mac"] = base64Encode(mac.left(15));
    return QByteArray::fromStdString(dumpJson(file));
}

const std::string kGoodNote = R"({"title":"a","id":"n1","createdAt":1,"updatedAt":2})";

TEST(BackupFileFormat, RefusesWhatIsNotAnIntactBackup)
{
    const BadFile cases[] = {
        {"byte-order mark", [] { return QByteArray("\xEF\xBB\xBF") + golden(); }, false},
        {"truncated", [] { return golden().left(golden().size() - 3); }, false},
        {"not JSON", [] { return QByteArray("PK\x03\x04 not a backup"); }, false},
        {"invalid UTF-8", [] { return goldenWith("marlix-note-backup", "marlix-note-backup\xff"); }, false},
        {"an array", [] { return QByteArray("[1,2]"); }, false},
        {"another format", [] { return goldenWith("marlix-note-backup", "other-backup"); }, false},
        {"version 2", [] { return goldenWith(R"("version":1)", R"("version":2)"); }, false},
        {"version 1.0", [] { return goldenWith(R"("version":1)", R"("version":1.0)"); }, false},
        {"salt not base64", [] { return goldenWith("AQIDBAUGBwgJCgsMDQ4PEA==", "AQIDBAUGBwgJCgsMDQ4P!A=="); }, false},
        {"salt too short", [] { return goldenWith("AQIDBAUGBwgJCgsMDQ4PEA==", "AQIDBA=="); }, false},
        {"payload not a box", [] { return goldenWith(R"("payload":{"nonce")", R"("payload":{"once")"); }, false},
        {"nonce not base64", [] { return goldenWith(R"("nonce":")", R"("nonce":"*)"); }, false},
        {"cipher text not a text", [] { return goldenWith(R"("cipherText":")", R"("cipherText":7,"x":")"); }, false},
        {"data after the file", [] { return golden() + " {}"; }, false},
        {"short tag", goldenWithShortTag, false},
        {"changed cipher text", goldenWithChangedCipherText, true},
        {"notes missing", [] { return fileAround(R"({"tags":[]})"); }, false},
        {"notes not a list", [] { return fileAround(R"({"notes":{}})"); }, false},
        {"note without id", [] { return fileAround(R"({"notes":[{"title":"a","createdAt":1,"updatedAt":2}]})"); }, false},
        {"note id a number", [] { return fileAround(R"({"notes":[{"id":7,"createdAt":1,"updatedAt":2}]})"); }, false},
        {"note id unusable as a file name", [] { return fileAround(R"({"notes":[{"id":"../x","createdAt":1,"updatedAt":2}]})"); }, false},
        {"time beyond 8.64e15", [] { return fileAround(R"({"notes":[{"id":"n1","createdAt":8640000000000001,"updatedAt":2}]})"); }, false},
        {"time a real", [] { return fileAround(R"({"notes":[{"id":"n1","createdAt":5.0,"updatedAt":2}]})"); }, false},
        {"mistyped field", [] { return fileAround(R"({"notes":[{"title":3,"id":"n1","createdAt":1,"updatedAt":2}]})"); }, false},
        {"tags not a list", [] { return fileAround(R"({"notes":[)" + kGoodNote + R"(],"tags":"t"})"); }, false},
        {"tag mistyped", [] { return fileAround(R"({"notes":[)" + kGoodNote + R"(],"tags":[{"id":1}]})"); }, false},
    };
    for (const auto &bad : cases) {
        SCOPED_TRACE(bad.name);
        auto bytes = bad.bytes();
        try {
            runTask(decodeBackupFile(bytes, kPassword));
            ADD_FAILURE() << "decoded";
        } catch (const NotABackupFileError &) {
            EXPECT_FALSE(bad.wrongPassword);
        } catch (const WrongBackupPasswordError &) {
            EXPECT_TRUE(bad.wrongPassword);
        } catch (const std::exception &error) {
            ADD_FAILURE() << "other error: " << error.what();
        }
    }
}

TEST(BackupFileFormat, ReadsTheFileAsAnyJsonWriterMayHaveWrittenIt)
{
    // White space between tokens, keys in another order, an escaped "/" in the base64 and a
    // repeated key whose last value counts: the same contents as the golden file.
    std::string text = golden().toStdString();
    const auto cipherAt = text.find(R"("cipherText":")") + 14;
    const auto cipherEnd = text.find('"', cipherAt);
    std::string cipher = text.substr(cipherAt, cipherEnd - cipherAt);
    for (std::size_t at = cipher.find('/'); at != std::string::npos; at = cipher.find('/', at + 2))
        cipher.replace(at, 1, "\\/");
    ASSERT_NE(cipher.find("\\/"), std::string::npos) << "the golden cipher text has a slash to escape";
    text.replace(cipherAt, cipherEnd - cipherAt, cipher);
    text = replaced(text, R"({"format":"marlix-note-backup","version":1,)",
                    "{ \"version\" : 2 ,\n \"version\":1, \"format\":\"marlix-note-backup\",\t");
    text = replaced(text, R"("payload":{)", "\"payload\" :\r\n { ");
    const auto contents = runTask(decodeBackupFile(QByteArray::fromStdString(text), kPassword));
    const auto expected = runTask(decodeBackupFile(golden(), kPassword));
    EXPECT_EQ(contents.notes, expected.notes);
    EXPECT_EQ(contents.tags, expected.tags);
}

TEST(BackupFileFormat, WrongPasswordAndEdgeValues)
{
    EXPECT_THROW(runTask(decodeBackupFile(golden(), kPassword + QStringLiteral(" "))), WrongBackupPasswordError);
    // The edge values themselves are in range, and "tags" may be missing.
    auto contents = runTask(decodeBackupFile(
        fileAround(R"({"notes":[{"id":"n1","createdAt":-8640000000000000,"updatedAt":8640000000000000}]})"), kPassword));
    ASSERT_EQ(contents.notes.size(), 1u);
    EXPECT_EQ(contents.notes[0].updatedAt, maxDateTimeMs * 1000);
    EXPECT_TRUE(contents.tags.empty());
}

class BackupMergeTest : public test::SignedInTest {};

NoteRecord simpleNote(const QString &id, const QString &title)
{
    NoteRecord note;
    note.id = id;
    note.title = title;
    note.body = title + QStringLiteral(" body");
    note.createdAt = 1'600'000'000'000'000;
    note.updatedAt = 1'600'000'100'000'000;
    return note;
}

TEST_F(BackupMergeTest, StoresOnlyFreeIdsAndAppendsOnlyNewTags)
{
    put(simpleNote(QStringLiteral("live"), QStringLiteral("Mine")));
    auto trashed = simpleNote(QStringLiteral("trashed"), QStringLiteral("In trash"));
    trashed.deletedAt = 1'650'000'000'000'000;
    put(trashed);
    runTask(tags.saveTags({{QStringLiteral("t1"), QStringLiteral("Mine"), 0xff000001}}));

    BackupContents contents;
    contents.notes = {simpleNote(QStringLiteral("live"), QStringLiteral("From file")),
                      simpleNote(QStringLiteral("trashed"), QStringLiteral("From file")),
                      simpleNote(QStringLiteral("new"), QStringLiteral("New one")),
                      simpleNote(QStringLiteral("new"), QStringLiteral("Twice in the file")),
                      simpleNote(QString::fromLatin1(tagsItemId), QStringLiteral("Tag list id"))};
    contents.notes[2].archived = true;
    contents.tags = {{QStringLiteral("t2"), QStringLiteral("B"), 2},
                     {QStringLiteral("t1"), QStringLiteral("Renamed"), 3},
                     {QStringLiteral("t3"), QStringLiteral("C"), 4}};
    auto outcome = runTask(mergeBackupContents(contents, tags));
    EXPECT_EQ(outcome.stored, 1);
    EXPECT_EQ(outcome.skipped, 4);

    auto stored = allNotes();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].title, QStringLiteral("Mine"));
    EXPECT_EQ(stored[1].title, QStringLiteral("New one"));
    EXPECT_EQ(stored[1].createdAt, contents.notes[2].createdAt);
    EXPECT_EQ(stored[1].updatedAt, contents.notes[2].updatedAt);
    EXPECT_FALSE(stored[1].deletedAt);
    EXPECT_TRUE(stored[1].archived);
    EXPECT_EQ(stored[2].title, QStringLiteral("In trash"));
    EXPECT_TRUE(stored[2].deletedAt);

    auto current = runTask(tags.currentTags());
    ASSERT_EQ(current.size(), 3u);
    EXPECT_EQ(current[0], (TagRecord{QStringLiteral("t1"), QStringLiteral("Mine"), 0xff000001}));
    EXPECT_EQ(current[1].id, QStringLiteral("t2"));
    EXPECT_EQ(current[2].id, QStringLiteral("t3"));
}

TEST_F(BackupMergeTest, BackupRestoredIntoTheSameAccountAddsNothing)
{
    put(simpleNote(QStringLiteral("a"), QStringLiteral("A")));
    put(simpleNote(QStringLiteral("b"), QStringLiteral("B")));
    auto live = runTask(notes.listLiveNotes());
    auto bytes = runTask(encodeBackupFile(live, kPassword, {}));
    auto outcome = runTask(mergeBackupContents(runTask(decodeBackupFile(bytes, kPassword)), tags));
    EXPECT_EQ(outcome.stored, 0);
    EXPECT_EQ(outcome.skipped, 2);
    EXPECT_TRUE(runTask(tags.currentTags()).empty()) << "a file without tags saves no tag list";
}

TEST_F(BackupMergeTest, NoteDeletedForeverComesBack)
{
    auto note = put(simpleNote(QStringLiteral("gone"), QStringLiteral("Gone")));
    auto bytes = runTask(encodeBackupFile({note}, kPassword, {}));
    runTask(notes.deleteNotesForever({note}));
    ASSERT_TRUE(allNotes().empty());
    auto outcome = runTask(mergeBackupContents(runTask(decodeBackupFile(bytes, kPassword)), tags));
    EXPECT_EQ(outcome.stored, 1);
    ASSERT_EQ(allNotes().size(), 1u);
    EXPECT_EQ(allNotes()[0].title, QStringLiteral("Gone"));
}

TEST_F(BackupMergeTest, FailureWhileStoringSaysHowFarItGot)
{
    BackupContents contents;
    contents.notes = {simpleNote(QStringLiteral("x"), QStringLiteral("X"))};
    encryptionSession().lockEncryptionSession();
    try {
        runTask(mergeBackupContents(contents, tags));
        ADD_FAILURE() << "merged without a data key";
    } catch (const RestoreInterruptedError &error) {
        EXPECT_EQ(error.outcome.stored, 0);
    }
}

// More notes than one batch of the store's writes.
std::vector<NoteRecord> manyNotes(int count)
{
    std::vector<NoteRecord> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back(simpleNote(QStringLiteral("many-%1").arg(i, 5, 10, QChar(u'0')), QStringLiteral("N%1").arg(i)));
    return notes;
}

TEST_F(BackupMergeTest, ARestoreOfSeveralBatchesIsFlushedOnceAtItsEnd)
{
    BackupContents contents;
    contents.notes = manyNotes(4100);
    int wholeFlushes = 0;
    int fileFlushes = 0;
    setFlushObserver([&](FlushScope scope, const std::filesystem::path &) {
        wholeFlushes += scope == FlushScope::fileSystem;
        fileFlushes += scope == FlushScope::file;
    });
    auto outcome = runTask(mergeBackupContents(contents, tags));
    setFlushObserver(nullptr);
    EXPECT_EQ(outcome.stored, 4100);
    EXPECT_EQ(wholeFlushes, 1);
    EXPECT_EQ(fileFlushes, batchFlushesEachFile() ? 4100 : 0);
    const auto stored = allNotes();
    ASSERT_EQ(stored.size(), 4100u);
    EXPECT_EQ(stored.back().title, QStringLiteral("N4099"));
}

TEST_F(BackupMergeTest, ABatchThatCannotBeWrittenLeavesTheEarlierOnesStoredAndFlushed)
{
    BackupContents contents;
    contents.notes = manyNotes(2500);
    // A folder in the way of one note of the second batch fails that batch's write.
    const auto folder = sessionHolder().store()->folder();
    std::filesystem::create_directories(folder / "many-02400.json" / "x");
    int wholeFlushes = 0;
    setFlushObserver([&](FlushScope scope, const std::filesystem::path &) { wholeFlushes += scope == FlushScope::fileSystem; });
    try {
        runTask(mergeBackupContents(contents, tags));
        ADD_FAILURE() << "the blocked write went unreported";
    } catch (const RestoreInterruptedError &error) {
        EXPECT_EQ(error.outcome.stored, 2000);
    }
    setFlushObserver(nullptr);
    EXPECT_EQ(wholeFlushes, 1) << "what was stored is flushed before the failure is told";
    EXPECT_EQ(allNotes().size(), 2000u);
    EXPECT_FALSE(std::filesystem::exists(folder / "many-02100.json")) << "nothing of the failed batch stays";
}

TEST_F(BackupMergeTest, TakenIdsNeedASignedInStore)
{
    put(simpleNote(QStringLiteral("a"), QStringLiteral("A")));
    auto taken = runTask(takenItemIds());
    EXPECT_EQ(taken, (std::set<std::string>{"a", tagsItemId}));
    runTask(sessionHolder().signOutLocally());
    try {
        runTask(takenItemIds());
        ADD_FAILURE() << "no error";
    } catch (const StateError &error) {
        EXPECT_STREQ(error.what(), "signed out");
    }
}

} // namespace
} // namespace marlix
