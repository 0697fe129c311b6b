/*
 * Builds a reminder's Windows toast XML and a stable notification number per note id. The XML
 * takes its scenario, audio and loop flag from the sound and escapes each caller text before
 * inserting it.
 */
#include "workspace/reminders/reminder_toast.h"

#include <cstdint>

namespace marlix {

namespace {

QString escaped(QString text)
{
    // The ampersand goes first; replacing it after the others would turn "&lt;" into "&amp;lt;".
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    text.replace(u'"', QStringLiteral("&quot;"));
    return text;
}

} // namespace

int notificationIdFor(const QString &noteId)
{
    std::uint32_t h = 0x811C9DC5u;
    for (const QChar unit : noteId)
        h = ((h ^ unit.unicode()) * 16777619u) & 0x7FFFFFFFu;
    // An empty id never enters the loop, so only this mask clears the starting value's top bit.
    return int(h & 0x7FFFFFFFu);
}

QString reminderToastXml(const QString &body, const QString &launch, WindowsReminderSound sound, const QString &title)
{
    const bool loops = reminderSoundLoops(sound);
    // Alarm and ring sounds, which loop, use scenario alarm; chime and silent use reminder.
    QString xml = QStringLiteral("<toast launch=\"") + escaped(launch) + QStringLiteral("\" scenario=\"")
                  + (loops ? QStringLiteral("alarm") : QStringLiteral("reminder")) + QStringLiteral("\">");
    xml += QStringLiteral("<visual><binding template=\"ToastGeneric\"><text>") + escaped(title)
           + QStringLiteral("</text><text>") + escaped(body) + QStringLiteral("</text></binding></visual>");
    // Silent gets an explicit silent audio element; otherwise ring3, for example, becomes src
    // Notification.Looping.Call3 with loop true, and chime becomes Notification.Reminder with loop
    // false.
    if (sound == WindowsReminderSound::silent)
        xml += QStringLiteral("<audio silent=\"true\"/>");
    else
        xml += QStringLiteral("<audio src=\"ms-winsoundevent:Notification.") + windowsSoundName(sound)
               + QStringLiteral("\" loop=\"") + (loops ? QStringLiteral("true") : QStringLiteral("false"))
               + QStringLiteral("\"/>");
    xml += QStringLiteral("<actions><action activationType=\"system\" arguments=\"snooze\" content=\"\"/>"
                          "<action activationType=\"system\" arguments=\"dismiss\" content=\"\"/></actions></toast>");
    return xml;
}

} // namespace marlix
