#pragma once

// Reminders as desktop notifications: the one notification facility of the process, scheduling
// and cancelling a note's toast, rescheduling an account's reminders, and the two preferences
// (reminders on or off per user, the sound per device). Every call into the facility swallows
// its errors: a reminder that cannot be scheduled is not shown, and the note keeps its time.

#include "core/clock.h"
#include "core/note_record.h"
#include "core/notes_repository.h"
#include "workspace/reminders/reminder_sound.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace marlix::notifications {
class NotificationFacility;
}
namespace marlix::engine {
class BinaryMessenger;
}

namespace marlix {

inline constexpr const char *kReminderAppName = "Marlix Note";
inline constexpr const char *kReminderAppUserModelId = "MarlixApp.MarlixNote";
inline constexpr const char *kReminderActivatorGuid = "6f1c2a47-8e0b-4b2d-9a51-3c7d5e9f0a12";
inline constexpr const char *kReminderAlarmChannel = "marlix_note/reminder_alarm";
inline constexpr const char *kRemindersEnabledKeyPrefix = "marlix_reminders_enabled_";
inline constexpr const char *kReminderSoundKey = "marlix_reminder_sound_windows";

// The process's facility (the system's own on first use); tests put a recording one in first.
notifications::NotificationFacility &notificationsPlugin();
void setNotificationsPlugin(std::shared_ptr<notifications::NotificationFacility> facility);
// "Now" for reminders and for the facility's scheduler.
std::shared_ptr<Clock> reminderClock();
void setReminderClock(std::shared_ptr<Clock> clock);
// The messenger that carries "marlix_note/reminder_alarm"; none: the calls go nowhere.
void setReminderAlarmMessenger(engine::BinaryMessenger *messenger);

// The start-up step: initNotifications the first time in the process, nothing later.
QCoro::Task<> initNotificationsOnce();
QCoro::Task<> initNotifications();
// A tapped toast: its launch argument (a note id) waits in pendingNoteId for the home.
void onNotificationTapped(const QString &launch);

QCoro::Task<> scheduleNoteReminder(QString uid, QString noteId, std::optional<TimeUs> at);
QCoro::Task<> cancelNoteReminder(QString noteId);
QCoro::Task<> cancelAllReminders();
// scheduleNoteReminder for every note with a reminder, in list order, when reminders are on.
QCoro::Task<> rescheduleReminders(QString uid, NoteList notes);
// Every live note of the signed-in user (a fresh notes repository).
QCoro::Task<> rescheduleAccountReminders();
// At sign-out: the signed-out user's toasts go, so they never ring for the next user. Only one
// user is signed in at a time, so every pending reminder toast is theirs.
QCoro::Task<> cancelRemindersOfSignedOutUser(QString uid);

// A failing read is passed to the caller.
QCoro::Task<bool> areRemindersEnabled(QString uid);
QCoro::Task<> saveRemindersEnabled(QString uid, bool enabled);
// alarm1 when missing, unknown or unreadable.
QCoro::Task<WindowsReminderSound> loadReminderSound();
QCoro::Task<> saveReminderSound(WindowsReminderSound sound);

// Windows needs no permission: always true.
QCoro::Task<bool> requestNotificationPermission();
// "canScheduleExactAlarms"; no answer, no handler or an error count as true.
QCoro::Task<bool> queryExactAlarmPermission();
QCoro::Task<> showExactAlarmSettings();
QCoro::Task<> previewReminderSound(WindowsReminderSound sound);

} // namespace marlix
