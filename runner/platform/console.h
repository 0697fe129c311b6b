#pragma once

// Output of a program started from a console (or a debugger) reaches that console.

namespace marlix::runner {

// Windows: attach to the parent's console; when there is none and a debugger is attached, open
// a console of our own and point the standard streams at it.
// Linux: nothing to do, the standard streams are inherited.
void attachConsole();

} // namespace marlix::runner
