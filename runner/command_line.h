#pragma once

// The command-line arguments handed to the application module.

#include <string>
#include <vector>

namespace marlix::runner {

// The process's arguments without the program path, each as UTF-8. An argument that cannot be
// converted exactly (not valid UTF-8 here, an unpaired surrogate on Windows) arrives as an empty
// text, in its place.
std::vector<std::string> commandLineArguments(int argc, char **argv);

#ifdef _WIN32
// Windows passes one command line, split here by the system's rules (the program path dropped).
std::vector<std::string> argumentsOfCommandLine(const wchar_t *line);
#endif

} // namespace marlix::runner
