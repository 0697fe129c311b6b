#pragma once

// The shared rules for new passwords and new user ids.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace marlix {

// None when the password is acceptable; otherwise the message to show (first failing rule):
// at least 10 UTF-16 units (no trimming), a letter (A-Z, a-z or U+0600-U+06FF) and an ASCII
// digit, not one of the common passwords (compared lower-cased).
std::optional<QString> validateNewPassword(const std::optional<QString> &password);

// A new 28-character user id over A-Z, a-z, 0-9, every character equally likely.
std::string generateUserId();
// The same from the given random source, asked for 40 bytes at a time.
std::string generateUserId(const std::function<QByteArray(int count)> &randomBytes);

} // namespace marlix
