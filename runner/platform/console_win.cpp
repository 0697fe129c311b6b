#include "platform/console.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <windows.h>

namespace marlix::runner {

namespace {

void createAndAttachConsole()
{
    if (!::AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

} // namespace

void attachConsole()
{
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent())
        createAndAttachConsole();
}

} // namespace marlix::runner
