#pragma once

// What the root gate reads from the session holder and the encryption session, behind one
// small interface so the gate can follow them (and tests can drive it).

#include "shell/gate_decision.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace marlix {

class GateSources : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<GateUser> signedInUser() const = 0;
    virtual bool hasDataKey() const = 0;
    virtual QCoro::Task<bool> restoreDataKey(QString uid) = 0;
    virtual void lockEncryptionSession() = 0;
    // Signs out on this device (the lock screen's sign-out until the account service takes it).
    virtual QCoro::Task<> signOutLocally() = 0;

signals:
    // The signed-in user or the key changed.
    void changed();
};

// The gate's view of the process-wide SessionHolder and EncryptionSession.
std::shared_ptr<GateSources> coreGateSources();

} // namespace marlix
