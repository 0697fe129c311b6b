#pragma once

// What the editor hands to features built elsewhere: the reminders layer schedules a saved note's
// reminder, the share sheet takes the note as text. Each is installed once by its owner; without
// one the editor skips that step.

#include "core/note_record.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace marlix {

// After every write of a note: (signed-in user id, note id, reminderAt).
using NoteReminderScheduler = std::function<QCoro::Task<>(QString userId, QString noteId, std::optional<TimeUs> at)>;
void setNoteReminderScheduler(NoteReminderScheduler scheduler);
const NoteReminderScheduler &noteReminderScheduler();

// The share sheet for a text with a subject.
using NoteTextSharer = std::function<void(const QString &subject, const QString &text)>;
void setNoteTextSharer(NoteTextSharer sharer);
const NoteTextSharer &noteTextSharer();

// The share sheet for one file held in memory: its bytes, MIME type and file name.
using NoteFileSharer = std::function<void(const QByteArray &bytes, const QString &mimeType, const QString &name)>;
void setNoteFileSharer(NoteFileSharer sharer);
const NoteFileSharer &noteFileSharer();

} // namespace marlix
