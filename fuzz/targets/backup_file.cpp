// The backup file's decoder: any bytes as a file go through the outer reader (only
// NotABackupFileError refuses them), nothing opens under the wrong key, and a file sealed under the
// right key goes on through decryption and the shape check. Any plaintext the shape check accepts
// encodes to a file that decodes to the same notes and tags, byte for byte the same each time.
//
// The first byte picks what the rest is: 0 a whole file, 1 the decrypted plaintext. The right key
// is the one of the golden backup fixture (its salt and password), derived once.

#include "fuzz_keys.h"
#include "fuzz_support.h"

#include "core/base64.h"
#include "portability/backup_file.h"

#include <cstdint>
#include <optional>

using namespace marlix;
using namespace marlix::fuzz;

namespace {

QByteArray goldenSalt()
{
    QByteArray salt;
    for (char c = 1; c <= 16; ++c)
        salt.append(c);
    return salt;
}

QByteArray goldenNonce()
{
    QByteArray nonce;
    for (char c = 0x21; c <= 0x2c; ++c)
        nonce.append(c);
    return nonce;
}

const SecretBytes &backupKey()
{
    static const SecretBytes key =
        AppCrypto::derivePasswordKeyNow(goldenSalt(), SecretBytes(std::string_view("correct horse 42 battery")));
    return key;
}

const SecretBytes &otherKey()
{
    static const SecretBytes key = [] {
        SecretBytes k = backupKey();
        k.data()[0] ^= 0x80;
        return k;
    }();
    return key;
}

bool opens(const BackupEnvelope &envelope, const SecretBytes &key)
{
    try {
        (void)openBackupPayload(envelope, key);
        return true;
    } catch (const WrongBackupPasswordError &) {
        return false;
    }
}

void roundTrip(const BackupContents &contents)
{
    const QByteArray file = encodeBackupFileWith(contents.notes, contents.tags, backupKey(), goldenSalt(), goldenNonce());
    check(file == encodeBackupFileWith(contents.notes, contents.tags, backupKey(), goldenSalt(), goldenNonce()),
          "encoding the same contents twice gave other bytes");
    check(file.contains(QByteArray::fromStdString(base64Encode(goldenSalt()))), "the salt is not in the file");
    BackupContents back;
    try {
        const QByteArray plain = openBackupPayload(readBackupEnvelope(file), backupKey());
        check(plain.toStdString() == dumpJson(backupPlaintext(contents.notes, contents.tags)),
              "the sealed plaintext is not the tree's text");
        back = readBackupPlaintext(std::string_view(plain.constData(), std::size_t(plain.size())));
    } catch (const std::exception &e) {
        fail("a file of accepted contents does not decode", e.what());
    }
    check(back.notes == contents.notes, "the notes changed on the way through a file");
    check(back.tags == contents.tags, "the tags changed on the way through a file");
}

// The plaintext read note by note from its own text and from the tree of the same text must
// agree: both refuse it, or both give the same notes and tags.
void fromPlaintext(std::string_view text)
{
    std::optional<BackupContents> streamed;
    try {
        streamed = readBackupPlaintext(text);
    } catch (const NotABackupFileError &) {
    } catch (const JsonError &) {
    }
    const auto tree = tryParseJson(text);
    std::optional<BackupContents> fromTree;
    if (tree) {
        try {
            fromTree = readBackupPlaintext(*tree);
        } catch (const NotABackupFileError &) {
        }
    }
    check(streamed.has_value() == fromTree.has_value(), "the note-by-note reader and the tree disagree on accepting");
    if (!streamed)
        return;
    check(streamed->notes == fromTree->notes && streamed->tags == fromTree->tags,
          "the note-by-note reader and the tree read other contents");
    roundTrip(*streamed);
}

void writeSeeds()
{
    NoteRecord note;
    note.id = QStringLiteral("5f0c5a7e-1d2b-4c3d-8e4f-5a6b7c8d9e0f");
    note.title = QStringLiteral("Plan \"B\" — خطة");
    note.body = QStringLiteral("Line one\nLine two");
    note.createdAt = 1'700'000'000'123'000;
    note.updatedAt = 1'700'000'500'456'000;
    note.locked = true;
    note.lockSalt = QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA==");
    note.isChecklist = true;
    note.checklistItems = {{QStringLiteral("r1"), QStringLiteral("Shop"), false, true, std::nullopt},
                           {QStringLiteral("r2"), QStringLiteral("Eggs"), true, false, QStringLiteral("Qty")}};
    note.bodyRuns = {TextRun{4, true, false, TextSizeLevel::large}, TextRun{13, false, true, TextSizeLevel::small}};
    note.tagIds = {QStringLiteral("t1")};
    note.location = QStringLiteral("Cairo");
    note.attachments = {{QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("a.png"), 42,
                         QStringLiteral("a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2V5a2U=")}};
    note.reminderAt = 1'800'000'000'000'000;
    NoteRecord plain;
    plain.id = QStringLiteral("import-md-00112233445566778899aabbccddeeff");
    plain.title = QStringLiteral("Second");
    plain.createdAt = -2'000;
    const std::vector<TagRecord> tags{{QStringLiteral("t1"), QStringLiteral("Work"), 0xffe05d5d},
                                      {QStringLiteral("t2"), QStringLiteral("بيت"), 0xff4a7fc1}};
    const QByteArray file = encodeBackupFileWith({note, plain}, tags, backupKey(), goldenSalt(), goldenNonce());
    writeSeed("file", std::string(1, '\0') + file.toStdString());
    writeSeed("plaintext", "\x01" + dumpJson(backupPlaintext({note, plain}, tags)));
    writeSeed("plaintext-no-tags", "\x01" R"({"notes":[{"id":"a","createdAt":1,"updatedAt":8640000000000000,"title":"x"}]})");
    writeSeed("bom", std::string(1, '\0') + "\xEF\xBB\xBF" + file.toStdString());
    writeSeed("version-2", std::string(1, '\0') + R"({"format":"marlix-note-backup","version":2,"salt":"AQIDBAUGBwgJCgsMDQ4PEA==","payload":{"nonce":"AAAAAAAAAAAAAAAA","cipherText":"","mac":"AAAAAAAAAAAAAAAAAAAAAA=="}})");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (seedFolder()) {
        writeSeeds();
        std::exit(0);
    }
    backupKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest = bytesOf(data + 1, size - 1);
    if (data[0] % 2 == 1) {
        fromPlaintext(rest);
        return 0;
    }

    BackupEnvelope envelope;
    try {
        envelope = readBackupEnvelope(QByteArrayView(rest.data(), static_cast<qsizetype>(rest.size())));
    } catch (const NotABackupFileError &) {
        return 0;
    }
    check(envelope.salt.size() == 16, "a salt that is not 16 bytes was taken");
    check(!opens(envelope, otherKey()), "a backup opened under the wrong key");
    if (envelope.salt != goldenSalt())
        return 0;
    QByteArray plain;
    try {
        plain = openBackupPayload(std::move(envelope), backupKey());
    } catch (const WrongBackupPasswordError &) {
        return 0;
    }
    fromPlaintext(std::string_view(plain.constData(), std::size_t(plain.size())));
    return 0;
}
