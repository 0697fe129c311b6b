#include "common/desktop_opener.h"

#include <QDesktopServices>

namespace marlix::plugins {

namespace {

class SystemDesktopOpener final : public DesktopOpener {
public:
    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

} // namespace

std::shared_ptr<DesktopOpener> systemDesktopOpener()
{
    return std::make_shared<SystemDesktopOpener>();
}

} // namespace marlix::plugins
