#pragma once

// The toast of a reminder and the notification id of a note.

#include "workspace/reminders/reminder_sound.h"

#include <QString>

namespace marlix {

// 32-bit FNV-1a over the id's UTF-16 code units, masked to 31 bits after every step: stable
// across runs and never negative.
int notificationIdFor(const QString &noteId);

// The sound preview's id: outside the range of notificationIdFor, so it never replaces a note's.
inline constexpr int kSoundPreviewNotificationId = -1;

// One XML text without declaration or white space between elements; launch, title and body
// have & < > " escaped.
QString reminderToastXml(const QString &body, const QString &launch, WindowsReminderSound sound, const QString &title);

} // namespace marlix
