#pragma once

// Whether the app has been unlocked since it started (never stored), and the per-user choice
// of the app-open lock, kept under "marlix_applock_" + uid.

#include <QCoro/QCoroTask>
#include <QObject>

#include <string>

namespace marlix {

std::string appLockEnabledKey(const std::string &uid);

class AppLockStatus : public QObject {
    Q_OBJECT
public:
    explicit AppLockStatus(QObject *parent = nullptr) : QObject(parent) {}

    bool isUnlocked() const { return unlocked_; }

    // Each notifies only when the flag actually changes.
    void markUnlocked();
    void markLocked();

signals:
    void changed();

private:
    bool unlocked_ = false;
};

// The process-wide status, locked when first used; never destroyed.
AppLockStatus &appLockStatus();

void markAppUnlocked();
void markAppLocked();

// True only when the stored text is exactly "true". Store failures reach the caller.
QCoro::Task<bool> isAppLockEnabled(std::string uid);
QCoro::Task<> saveAppLockEnabled(std::string uid, bool enabled);

} // namespace marlix
