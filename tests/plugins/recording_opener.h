#pragma once

#include "common/desktop_opener.h"

#include <QList>
#include <QUrl>

namespace marlix::test {

// Records what would have been handed to the desktop; can be told the desktop refuses.
class RecordingOpener final : public plugins::DesktopOpener {
public:
    QList<QUrl> opened;
    bool refuses = false;

    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return !refuses;
    }
};

} // namespace marlix::test
