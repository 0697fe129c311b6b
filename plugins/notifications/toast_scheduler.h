#pragma once

// Holds toasts until their instant, in this process. Reminders reach years ahead, further than one
// timer interval can, and a suspended machine or a changed clock would make a long timer fire
// early, late or never: so the timer is armed for at most kLongestWait at a time and every wake
// compares against the wall clock again. A toast fires once, when the wall clock reaches it.

#include "notifications/notification_facility.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <map>

namespace marlix::notifications {

inline constexpr std::chrono::milliseconds kLongestWait{60 * 1000};

class ToastScheduler final : public QObject {
    Q_OBJECT
public:
    using Fire = std::function<void(int id, const QString &toastXml)>;
    ToastScheduler(WallClock clock, Fire fire, QObject *parent = nullptr);

    void schedule(int id, QString toastXml, std::int64_t atMs);
    void cancel(int id);
    void cancelAll();
    bool isPending(int id) const { return entries_.count(id) != 0; }
    int pendingCount() const { return int(entries_.size()); }

    // Fires every toast that is due, then arms the timer for the next one. The timer runs this;
    // tests call it after moving their clock.
    void check();
    // The interval the timer is armed with, none when nothing waits.
    std::optional<std::int64_t> armedIntervalMs() const;

private:
    struct Entry {
        QString toastXml;
        std::int64_t atMs = 0;
    };
    void rearm();

    WallClock clock_;
    Fire fire_;
    std::map<int, Entry> entries_;
    QTimer timer_;
};

} // namespace marlix::notifications
