#pragma once

// What a desktop without toasts needs of a toast: its texts, its launch argument and its sound,
// read back from the toast XML the reminders build.

#include <QString>

#include <optional>

namespace marlix::notifications {

struct ToastContent {
    QString launch;
    QString title;
    QString body;
    // The Windows sound after "ms-winsoundevent:Notification." ("Looping.Alarm2"); empty for none.
    QString soundName;
    bool loops = false;
    bool silent = false;
};

// None when the text is not a toast.
std::optional<ToastContent> readToastContent(const QString &xml);

// The freedesktop sound theme's name for a Windows sound.
QString freedesktopSoundName(const ToastContent &content);

} // namespace marlix::notifications
