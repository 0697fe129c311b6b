#include "platform/capture_protection.h"

#include <QWidget>

#include <windows.h>

namespace marlix::runner {

bool SystemCaptureProtection::setDisplayAffinity(QWidget *window, DisplayAffinity affinity)
{
    if (!window)
        return false;
    // winId() makes the native window if it does not exist yet; this runs before the first show.
    const auto handle = reinterpret_cast<HWND>(window->winId());
    return ::SetWindowDisplayAffinity(handle, static_cast<DWORD>(affinity)) != FALSE;
}

} // namespace marlix::runner
