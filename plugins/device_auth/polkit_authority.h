#pragma once

// Asks the system whether the user at the keyboard is the owner of this session. The Linux form is
// polkit on the system bus (polkit_authority_dbus.h): its authentication agent shows its own
// prompt (the user's password, or a fingerprint where the desktop offers one). Tests put a
// scripted authority on a private bus.

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

class QWidget;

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

// This system's authority. Linux: polkit on the system bus (its agent places its own prompt).
// Windows: Windows Hello, whose verification window is parented to the window of `view`.
std::shared_ptr<PolkitAuthority> systemDeviceAuthority(QWidget *view = nullptr);

} // namespace marlix::plugins
