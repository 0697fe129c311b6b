/*
 * Maps each reminder sound to its stored name, its Windows toast sound, whether it loops and its
 * translated label. The enumeration is read as two blocks of ten, alarms then rings, followed by
 * chime and silent. isAlarm and isRing test those ranges, and each public function classifies a
 * sound with them before using its number within the block.
 */
#include "workspace/reminders/reminder_sound.h"

#include "shell/texts/app_texts.h"

namespace marlix {

namespace {

bool isAlarm(WindowsReminderSound sound)
{
    return sound >= WindowsReminderSound::alarm1 && sound <= WindowsReminderSound::alarm10;
}

bool isRing(WindowsReminderSound sound)
{
    return sound >= WindowsReminderSound::ring1 && sound <= WindowsReminderSound::ring10;
}

} // namespace

// Built once, on the first call, by casting 0 to 21 to the enumeration, so it holds only while the
// enumerators stay contiguous from zero in that order.
const std::array<WindowsReminderSound, kReminderSoundCount> &allReminderSounds()
{
    static const auto sounds = [] {
        std::array<WindowsReminderSound, kReminderSoundCount> all{};
        for (int i = 0; i < kReminderSoundCount; ++i)
            all[std::size_t(i)] = WindowsReminderSound(i);
        return all;
    }();
    return sounds;
}

// Position inside its block, counted from 1: ring3 has value 12, so 12 - 10 + 1 = 3.
int reminderSoundNumber(WindowsReminderSound sound)
{
    if (isAlarm(sound))
        return int(sound) - int(WindowsReminderSound::alarm1) + 1;
    if (isRing(sound))
        return int(sound) - int(WindowsReminderSound::ring1) + 1;
    return 0;
}

QString reminderSoundName(WindowsReminderSound sound)
{
    if (isAlarm(sound))
        return QStringLiteral("alarm") + QString::number(reminderSoundNumber(sound));
    if (isRing(sound))
        return QStringLiteral("ring") + QString::number(reminderSoundNumber(sound));
    return sound == WindowsReminderSound::chime ? QStringLiteral("chime") : QStringLiteral("silent");
}

// A linear search comparing case-sensitively with reminderSoundName, so "Alarm1" or an unknown
// name gives nullopt.
std::optional<WindowsReminderSound> reminderSoundFromName(const QString &name)
{
    for (const auto sound : allReminderSounds()) {
        if (reminderSoundName(sound) == name)
            return sound;
    }
    return std::nullopt;
}

QString windowsSoundName(WindowsReminderSound sound)
{
    // Number 1 gets no suffix: alarm1 gives "Looping.Alarm" and ring3 gives "Looping.Call3"; chime
    // and silent have 0, so their suffix is empty too.
    const int n = reminderSoundNumber(sound);
    const QString suffix = n > 1 ? QString::number(n) : QString();
    if (isAlarm(sound))
        return QStringLiteral("Looping.Alarm") + suffix;
    if (isRing(sound))
        return QStringLiteral("Looping.Call") + suffix;
    return sound == WindowsReminderSound::chime ? QStringLiteral("Reminder") : QString();
}

bool reminderSoundLoops(WindowsReminderSound sound)
{
    return isAlarm(sound) || isRing(sound);
}

QString reminderSoundLabel(WindowsReminderSound sound, const AppTexts &texts)
{
    if (isAlarm(sound))
        return texts.soundAlarm(reminderSoundNumber(sound));
    if (isRing(sound))
        return texts.soundRing(reminderSoundNumber(sound));
    return sound == WindowsReminderSound::chime ? texts.soundShortChime() : texts.soundSilent();
}

} // namespace marlix
