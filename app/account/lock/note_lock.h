#pragma once

// Note locks: a password of the user's own on one note, which keeps it from being opened inside
// the app. It encrypts nothing; the note stays sealed with the data key like every other. The
// salt and hash formats are kept as they are: synced notes and backups carry them.

#include "core/note_record.h"
#include "core/notes_repository.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace marlix::account {

// 16 bytes from the secure random source as padded standard base64 (24 characters).
QString newNoteLockSalt();
// Padded standard base64 (44 characters) of SHA-256 over the UTF-8 of salt + ":" + password,
// both exactly as given.
QString noteLockHashNow(const QString &password, const QString &salt);
QCoro::Task<QString> noteLockHash(QString password, QString salt);
// Whether `password` opens the note's lock; never for a lock without its salt or hash.
bool noteLockMatches(const NoteRecord &note, const QString &password);

// What the note password dialog closed with. The forgot action is its own kind, so no typed
// password (whatever its text) can stand for it.
struct NoteLockAnswer {
    enum class Kind { password, forgot };
    Kind kind = Kind::password;
    QString password;
};

// The dialog asking a note's password; `confirmLabel` none: "Open". None when cancelled.
QCoro::Task<std::optional<NoteLockAnswer>> askNoteLockPassword(QWidget *context, QString message, QString title,
                                                               std::optional<QString> confirmLabel = std::nullopt);
// The dialog asking a new note password twice; none when cancelled.
QCoro::Task<std::optional<QString>> askNewNoteLockPassword(QWidget *context);
// The forgot path's proof: the account password, checked with the server.
QCoro::Task<bool> reauthorizeForNoteLock(QWidget *context);

// Whether `note` may open now. A lock asks its password; the right one opens the note and leaves
// it locked. The forgot path, once the account password is confirmed, stores the note without
// its lock before it opens. `notes` none: a repository of the signed-in store.
QCoro::Task<bool> unlockNoteToOpen(QWidget *context, NoteRecord note, std::shared_ptr<NotesRepository> notes = nullptr);

// A note's lock as the editor holds it.
struct NoteLockValues {
    bool locked = false;
    std::optional<QString> lockSalt;
    std::optional<QString> lockHash;

    bool operator==(const NoteLockValues &) const = default;
};

// The editor's menu action: removes the lock (with its password, or through the forgot path) or
// sets a new one. Gives the values the editor holds now; none when nothing changed. The editor's
// next save stores them.
QCoro::Task<std::optional<NoteLockValues>> toggleNoteLock(QWidget *editor, NoteLockValues current);

} // namespace marlix::account
