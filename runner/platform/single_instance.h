#pragma once

// One running copy per user session. The first copy holds a lock for its whole life; a later copy
// sees the lock taken, asks the first to bring its window forward and ends.

#include "platform/activation_socket.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace marlix::runner {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // True when this is the first copy; the lock is then held until this object goes (at exit).
    // A lock that cannot be made at all counts as first: the program must still start.
    virtual bool acquire() = 0;
    // Asks the first copy to come forward. Best-effort and short: a first copy that is still
    // starting (or gone) is not waited for.
    virtual void activateFirstInstance() = 0;

signals:
    // In the first copy: a later copy asked for the window.
    void activationRequested();
};

// This system's lock: on Windows the mutex "Local\MarlixNoteSingleInstance" (one per logon) with
// a pipe for the activation; on Linux a LockFileSingleInstance for this environment.
std::unique_ptr<SingleInstance> systemSingleInstance();

// Linux: flock on "<runtime folder>/marlix-note-<uid>-<session>.lock", and a local socket beside
// it for the activation. The runtime folder is $XDG_RUNTIME_DIR (else Qt's runtime location);
// the session is $XDG_SESSION_ID, else the display.
class LockFileSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    LockFileSingleInstance(QString runtimeFolder, QString sessionKey);
    ~LockFileSingleInstance() override;

    static std::unique_ptr<LockFileSingleInstance> forEnvironment(const QProcessEnvironment &environment);

    bool acquire() override;
    void activateFirstInstance() override;

    QString lockPath() const;
    QString socketPath() const;

private:
    QString runtimeFolder_;
    QString sessionKey_;
    int lockFd_ = -1;
    ActivationServer server_;
};

} // namespace marlix::runner
