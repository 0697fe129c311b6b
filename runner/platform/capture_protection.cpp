#include "platform/capture_protection.h"

#include <QVariant>
#include <QWidget>

namespace marlix::runner {

bool SystemCaptureProtection::setDisplayAffinity(QWidget *window, DisplayAffinity affinity)
{
    if (!window)
        return false;
    window->setProperty("marlixDisplayAffinity", static_cast<unsigned>(affinity));
    return affinity == DisplayAffinity::none;
}

} // namespace marlix::runner
