// Stands in for a downloaded installer in the updater's platform test: it leaves a mark beside
// its own file (<program>.ran), found through the system rather than its arguments, since the
// platform starts an installer with none.
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>

int main()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        return 1;
    const std::wstring mark = std::wstring(path, length) + L".ran";
    FILE *file = _wfopen(mark.c_str(), L"w");
#else
#include <climits>
#include <unistd.h>

int main()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    if (length <= 0 || length == static_cast<ssize_t>(sizeof(path)))
        return 1;
    const std::string mark = std::string(path, static_cast<std::size_t>(length)) + ".ran";
    FILE *file = std::fopen(mark.c_str(), "w");
#endif
    if (!file)
        return 1;
    const bool written = std::fputs("ran\n", file) >= 0;
    return std::fclose(file) == 0 && written ? 0 : 1;
}
