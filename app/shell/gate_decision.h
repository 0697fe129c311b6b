#pragma once

// What the root gate shows for a given state: the whole decision, free of widgets and waits.

#include <QString>

#include <optional>

namespace marlix {

struct GateUser {
    QString uid;
    QString email;

    bool operator==(const GateUser &) const = default;
};

enum class GateScreenKind {
    welcome,       // nobody signed in
    restoreSplash, // waiting for the key restore
    vaultUnlock,   // signed in without the data key
    lockSplash,    // waiting for the app-lock setting
    appLock,       // the app-open lock is on and the app is locked
    home,
};

enum class LockAnswer { waiting, on, off, failed };

struct GateState {
    std::optional<GateUser> user;
    bool hasDataKey = false;
    bool restoreFinished = false; // the restore of this user's key has completed
    bool appUnlocked = false;
    LockAnswer lockAnswer = LockAnswer::waiting;
};

struct GateDecision {
    GateScreenKind screen = GateScreenKind::welcome;
    bool framed = false;
    // Shown above every open page, which then takes no input.
    bool covers = false;
    // Steps scheduled for after the frame that shows the screen.
    bool lockKeyAfterFrame = false;
    bool markUnlockedAfterFrame = false;

    bool operator==(const GateDecision &) const = default;
};

// The decision also says which waits it read: a user without the key reads the restore, and a
// user with the key in a locked app reads the lock setting.
bool gateNeedsRestore(const GateState &state);
bool gateNeedsLockQuery(const GateState &state);

GateDecision decideGate(const GateState &state);

const char *gateScreenKindName(GateScreenKind kind);

} // namespace marlix
