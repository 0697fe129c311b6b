#pragma once

// Asks polkit, on the system bus, whether the user at the keyboard is the owner of this session:
// polkit's authentication agent shows its own prompt (the user's password, or a fingerprint where
// the desktop offers one). Tests put a scripted authority on a private bus.

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <functional>
#include <memory>

namespace marlix::plugins {

// The action that the policy file org.marlix.note.policy declares.
inline constexpr const char *deviceAuthActionId = "org.marlix.note.verify-owner";

enum class PolkitAnswer {
    authorized,    // polkit says yes (after the user proved it, when it asked)
    challenge,     // polkit would ask the user (only without interaction)
    notAuthorized, // the user failed, dismissed the prompt, or the policy says no
    unavailable    // no polkit, the policy is not installed, or the call failed
};

class PolkitAuthority {
public:
    virtual ~PolkitAuthority() = default;
    // `reason` fills the prompt's "$(reason)".
    virtual QCoro::Task<PolkitAnswer> checkAuthorization(QString reason, bool allowUserInteraction) = 0;
};

// polkit's Authority on the bus that `bus` gives (the system bus in the product), checked for this
// process. The bus is asked for on the first check, not before.
using BusConnector = std::function<QDBusConnection()>;
std::shared_ptr<PolkitAuthority> dbusPolkitAuthority(BusConnector bus);

} // namespace marlix::plugins
