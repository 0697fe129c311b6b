#pragma once

// Hands an address to the desktop: the browser, the mail program, or the default application of a
// local file. Tests replace it with a recorder.

#include <QUrl>

#include <memory>

namespace marlix::plugins {

class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // True when the desktop took the address.
    virtual bool openUrl(const QUrl &url) = 0;
};

// QDesktopServices::openUrl.
std::shared_ptr<DesktopOpener> systemDesktopOpener();

} // namespace marlix::plugins
