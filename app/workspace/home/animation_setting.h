#pragma once

// Whether the desktop lets applications animate. People who turn animations off in the system
// settings (motion sickness, slow remote sessions) get the home's screens without movement.

namespace marlix {

// Asked of the system once, on first use; true when the system does not say.
bool platformAllowsAnimations();

} // namespace marlix
