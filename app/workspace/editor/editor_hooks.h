#pragma once

// What the editor hands to features built elsewhere: the reminders layer schedules a saved note's
// reminder, the share sheet takes the note as text. Each is installed once by its owner; without
// one the editor skips that step.

#include "core/note_record.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace marlix {

// After every write of a note: (signed-in user id, note id, reminderAt).
using NoteReminderScheduler = std::function<QCoro::Task<>(QString userId, QString noteId, std::optional<TimeUs> at)>;
void setNoteReminderScheduler(NoteReminderScheduler scheduler);
const NoteReminderScheduler &noteReminderScheduler();

// The share sheet for a text with a subject.
using NoteTextSharer = std::function<void(const QString &subject, const QString &text)>;
void setNoteTextSharer(NoteTextSharer sharer);
const NoteTextSharer &noteTextSharer();

// The note lock's menu action, from the lock the editor holds now: the lock to hold instead, or
// none when nothing changed. Without one the lock button stays disabled.
struct NoteLockState {
    bool locked = false;
    std::optional<QString> lockSalt;
    std::optional<QString> lockHash;
};
using NoteLockToggler = std::function<QCoro::Task<std::optional<NoteLockState>>(QWidget *editor, NoteLockState current)>;
void setNoteLockToggler(NoteLockToggler toggler);
const NoteLockToggler &noteLockToggler();

} // namespace marlix
