#include "command_line.h"

#include "utf_conversion.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#endif

namespace marlix::runner {

#ifdef Q_OS_WIN

std::vector<std::string> commandLineArguments(int, char **)
{
    return argumentsOfCommandLine(::GetCommandLineW());
}

std::vector<std::string> argumentsOfCommandLine(const wchar_t *line)
{
    int count = 0;
    wchar_t **split = ::CommandLineToArgvW(line, &count);
    if (!split)
        return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8FromUtf16(reinterpret_cast<const char16_t *>(split[i])));
    ::LocalFree(split);
    return arguments;
}

#else

std::vector<std::string> commandLineArguments(int argc, char **argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        const std::string bytes(argv[i]);
        // Valid UTF-8 is exactly what survives a round trip through UTF-16.
        arguments.push_back(utf8FromUtf16(utf16FromUtf8(bytes)) == bytes ? bytes : std::string());
    }
    return arguments;
}

#endif

} // namespace marlix::runner
