#pragma once

// The 22 Windows sounds a reminder can ring with, stored by name, one setting per device.

#include <QString>

#include <array>
#include <optional>

namespace marlix {

class AppTexts;

enum class WindowsReminderSound {
    alarm1, alarm2, alarm3, alarm4, alarm5, alarm6, alarm7, alarm8, alarm9, alarm10,
    ring1, ring2, ring3, ring4, ring5, ring6, ring7, ring8, ring9, ring10,
    chime, silent,
};

inline constexpr int kReminderSoundCount = 22;
// In the order of the enumeration, which is the picker's order.
const std::array<WindowsReminderSound, kReminderSoundCount> &allReminderSounds();

// "alarm1" … "silent".
QString reminderSoundName(WindowsReminderSound sound);
std::optional<WindowsReminderSound> reminderSoundFromName(const QString &name);
// The Windows name ("Looping.Alarm", "Looping.Call3", "Reminder"); empty for silent.
QString windowsSoundName(WindowsReminderSound sound);
bool reminderSoundLoops(WindowsReminderSound sound);
// The number after "alarm" or "ring"; 0 for the others.
int reminderSoundNumber(WindowsReminderSound sound);
QString reminderSoundLabel(WindowsReminderSound sound, const AppTexts &texts);

} // namespace marlix
