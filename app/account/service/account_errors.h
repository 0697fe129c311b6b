#pragma once

// The three failures the account screens show, the device rows they carry and the one place
// where a server's error code becomes a message for the user.

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace marlix {

class NoteApiError;

// A failed account operation. `message` is ready to show (in the language current when the
// error was made); `code` is the server's code or one the app made ("network",
// "wrong_recovery_key", or "" for a password that does not open the data key).
class AccountError : public std::runtime_error {
public:
    AccountError(QString message, std::string code);

    const QString &message() const { return message_; }
    const std::string &code() const { return code_; }

private:
    QString message_;
    std::string code_;
};

// The server needs the authenticator code for this sign-in.
class TwoStepRequired : public std::runtime_error {
public:
    TwoStepRequired();
};

// One signed-in device (one server session).
struct DeviceRecord {
    std::string id;
    std::string platform; // "" when absent or null
    QDateTime since;      // local time
    QDateTime lastSeen;   // local time
    bool current = false; // only for the JSON value true

    bool operator==(const DeviceRecord &) const = default;
};

// The account is signed in on the allowed number of devices already.
class DeviceLimitReached : public std::runtime_error {
public:
    DeviceLimitReached(std::vector<DeviceRecord> devices, std::optional<std::string> swapToken, int swapsLeft,
                       int maxDevices);

    const std::vector<DeviceRecord> &devices() const { return devices_; }
    // None: no swap is left this month, so no device can be signed out from the sheet.
    const std::optional<std::string> &swapToken() const { return swapToken_; }
    int swapsLeft() const { return swapsLeft_; }
    int maxDevices() const { return maxDevices_; }

private:
    std::vector<DeviceRecord> devices_;
    std::optional<std::string> swapToken_;
    int swapsLeft_;
    int maxDevices_;
};

// Epoch seconds (a JSON number; absent or null = 0), truncated, as a local date-time.
// std::range_error when the milliseconds fall outside +-8,640,000,000,000,000;
// ReplyTypeError when the value is not a number.
QDateTime timeFromEpochSeconds(const Json &value);

// "id" (required text), "platform", "since"/"createdAt", "lastSeen"/"seenAt", "current".
// ReplyTypeError for a missing id, a wrong type or a value that is not an object.
DeviceRecord parseDeviceRecord(const Json &object);

// The decoded body of a "device_limit" reply: "devices" (absent or null = none), "swapToken",
// "swapsLeft" (default 0) and "maxDevices" (default 3), numbers truncated. A number beyond the
// range of int is held at the nearest end of that range.
DeviceLimitReached parseDeviceLimit(const Json &body);

// The message shown for a server error code (any unknown one: the generic connection text).
QString accountErrorTextForCode(const std::string &code);
// accountErrorTextForCode of the error's code.
QString accountErrorText(const NoteApiError &error);

} // namespace marlix
