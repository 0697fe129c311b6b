#pragma once

// Whether the app animates. People who turn animations off in the system settings (motion
// sickness, slow remote sessions) get every screen without movement; tests turn it off too.

namespace marlix {

// Asked of the system once, on first use; true when the system does not say.
bool platformAllowsAnimations();

// The platform's choice unless set here.
bool appAnimationsEnabled();
void setAppAnimationsEnabled(bool enabled);

} // namespace marlix
