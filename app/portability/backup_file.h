#pragma once

// The encrypted backup file (".mnbak"): the live notes and the tag list as one JSON text, sealed
// with AES-256-GCM under a key derived from a backup password of the user's choice.

#include "core/app_crypto.h"
#include "core/json.h"
#include "core/note_record.h"
#include "core/secret_bytes.h"
#include "core/tags_repository.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <stdexcept>
#include <vector>

namespace marlix {

inline constexpr const char *kBackupFormat = "marlix-note-backup";
inline constexpr std::int64_t kBackupVersion = 1;

struct BackupContents {
    std::vector<NoteRecord> notes;
    std::vector<TagRecord> tags;
};

// The file is not a backup of this format, or its content has the wrong shape.
class NotABackupFileError : public std::runtime_error {
public:
    explicit NotABackupFileError(const std::string &why) : std::runtime_error("not a backup file: " + why) {}
};

// The payload does not decrypt: a wrong password or a modified file, which cannot be told apart.
class WrongBackupPasswordError : public std::runtime_error {
public:
    WrongBackupPasswordError() : std::runtime_error("wrong backup password, or the file was modified") {}
};

// {"notes":[data map + "id","createdAt","updatedAt"...],"tags":[...]}, in the given order.
Json backupPlaintext(const std::vector<NoteRecord> &notes, const std::vector<TagRecord> &tags);

// The whole file with a given key, salt and nonce; the random parts are the caller's.
QByteArray encodeBackupFileWith(const std::vector<NoteRecord> &notes, const std::vector<TagRecord> &tags,
                                const SecretBytes &key, QByteArrayView salt, QByteArrayView nonce);

// A fresh salt and nonce; the key derivation runs on a worker.
QCoro::Task<QByteArray> encodeBackupFile(std::vector<NoteRecord> notes, QString password,
                                         std::vector<TagRecord> tags);

// Checks the outer form before the slow key derivation, then decrypts and checks the shape.
// NotABackupFileError or WrongBackupPasswordError.
QCoro::Task<BackupContents> decodeBackupFile(QByteArray bytes, QString password);

// The outer form alone: salt and the payload's parts decoded from base64, or NotABackupFileError.
struct BackupEnvelope {
    QByteArray salt;
    CipherResult payload;
};
BackupEnvelope readBackupEnvelope(QByteArrayView bytes);
// The payload decrypted in its own buffer; WrongBackupPasswordError when it does not open.
QByteArray openBackupPayload(BackupEnvelope envelope, const SecretBytes &key);
// The decrypted plaintext read into records: NotABackupFileError for a wrong shape, JsonError for
// a text that is not JSON. The tree form reads the same text of the tree.
BackupContents readBackupPlaintext(std::string_view plain);
BackupContents readBackupPlaintext(const Json &plain);
// backupPlaintext's text, written note by note.
std::string backupPlaintextText(const std::vector<NoteRecord> &notes, const std::vector<TagRecord> &tags);

struct RestoreOutcome {
    int stored = 0;
    int skipped = 0;
};

// A restore that failed after storing some notes; the ones stored stay.
class RestoreInterruptedError : public std::runtime_error {
public:
    RestoreInterruptedError(RestoreOutcome sofar, const std::string &cause)
        : std::runtime_error("restore interrupted: " + cause), outcome(sofar) {}
    RestoreOutcome outcome;
};

// Adds the file's notes under ids that are free (file order, one store each) and appends the
// tags whose ids are new; existing notes and tags are never changed.
QCoro::Task<RestoreOutcome> mergeBackupContents(BackupContents contents, TagsRepository tags);

} // namespace marlix
