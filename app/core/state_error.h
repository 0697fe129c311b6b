#pragma once

// An operation that needs a session or an open vault was called without one. Its texts are the
// system's own: "signed out" and "EncryptionSession is locked.".

#include <stdexcept>

namespace marlix {

class StateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char *kSignedOutMessage = "signed out";
inline constexpr const char *kLockedMessage = "EncryptionSession is locked.";

} // namespace marlix
