/*
 * Defines the account error types and turns server JSON into them: device rows, the device-limit
 * reply and the message for an error code. The reading helpers treat an absent key and a JSON null
 * the same way. A value of the wrong type throws ReplyTypeError, and a missing optional value
 * falls back to a default. Times go through timeFromEpochSeconds, which checks the range before
 * converting seconds to milliseconds. Counts go through truncatedInt, which clamps to the range of
 * int.
 */
#include "account/service/account_errors.h"

#include "core/note_api_client.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <cmath>
#include <limits>

namespace marlix {

AccountError::AccountError(QString message, std::string code)
    : std::runtime_error("account error: " + (code.empty() ? std::string("(none)") : code)),
      message_(std::move(message)), code_(std::move(code))
{
}

TwoStepRequired::TwoStepRequired() : std::runtime_error("two-step code required") {}

DeviceLimitReached::DeviceLimitReached(std::vector<DeviceRecord> devices, std::optional<std::string> swapToken,
                                       int swapsLeft, int maxDevices)
    : std::runtime_error("device limit reached"), devices_(std::move(devices)), swapToken_(std::move(swapToken)),
      swapsLeft_(swapsLeft), maxDevices_(maxDevices)
{
}

namespace {

constexpr std::int64_t kMaxDateMs = 8'640'000'000'000'000;

// Returns null for a missing key and for a key holding JSON null alike, so callers only test for
// one case.
const Json *field(const Json &object, const char *name)
{
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// The value of the first of the two keys that is present and not null.
const Json *fieldOr(const Json &object, const char *name, const char *fallback)
{
    if (auto *value = field(object, name))
        return value;
    return field(object, fallback);
}

std::optional<std::string> optionalText(const Json &object, const char *name)
{
    auto *value = field(object, name);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw ReplyTypeError(std::string("\"") + name + "\" is not a text");
    return value->get<std::string>();
}

// A JSON number truncated toward zero and held inside int; the range is checked on the double
// or 64-bit form before anything is converted.
int truncatedInt(const Json *value, int fallback, const char *name)
{
    if (!value)
        return fallback;
    if (!value->is_number())
        throw ReplyTypeError(std::string("\"") + name + "\" is not a number");
    constexpr auto low = std::numeric_limits<int>::min();
    constexpr auto high = std::numeric_limits<int>::max();
    // Example: 3.9 becomes 3, -2.7 becomes -2, and 5e9 is above the int maximum so it becomes
    // 2147483647.
    if (auto whole = jsonTruncatedNumber(*value)) {
        if (*whole < low)
            return low;
        if (*whole > high)
            return high;
        return static_cast<int>(*whole);
    }
    // A number beyond 64 bits: only its sign matters.
    const double v = value->get<double>();
    return v < 0 ? low : high;
}

} // namespace

QDateTime timeFromEpochSeconds(const Json &value)
{
    std::int64_t seconds = 0;
    // A null value keeps seconds at 0, so the result is the epoch instant expressed in local time.
    if (!value.is_null()) {
        if (!value.is_number())
            throw ReplyTypeError("a time is not a number");
        auto whole = jsonTruncatedNumber(value);
        // A number too large for 64 bits is reported as a range error, not a type error.
        if (!whole)
            throw std::range_error("time out of range");
        seconds = *whole;
    }
    // Compared before multiplying, so the product cannot overflow.
    if (seconds > kMaxDateMs / 1000 || seconds < -kMaxDateMs / 1000)
        throw std::range_error("time out of range");
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::LocalTime);
}

DeviceRecord parseDeviceRecord(const Json &object)
{
    if (!object.is_object())
        throw ReplyTypeError("a device is not an object");
    auto id = object.find("id");
    if (id == object.end() || !id->is_string())
        throw ReplyTypeError("a device has no id");
    DeviceRecord record;
    record.id = id->get<std::string>();
    record.platform = optionalText(object, "platform").value_or(std::string());
    // A null Json is passed when neither key of a pair is present, so a missing time becomes the
    // epoch instead of an error.
    const Json none;
    auto *since = fieldOr(object, "since", "createdAt");
    auto *lastSeen = fieldOr(object, "lastSeen", "seenAt");
    record.since = timeFromEpochSeconds(since ? *since : none);
    record.lastSeen = timeFromEpochSeconds(lastSeen ? *lastSeen : none);
    auto current = object.find("current");
    // Only a JSON boolean true sets the flag. A 1 or the text "true" leaves it false.
    record.current = current != object.end() && current->is_boolean() && current->get<bool>();
    return record;
}

DeviceLimitReached parseDeviceLimit(const Json &body)
{
    std::vector<DeviceRecord> devices;
    std::optional<std::string> swapToken;
    int swapsLeft = 0;
    int maxDevices = 3;
    // A body that is not an object gives the defaults: no devices, no swap token, 0 swaps left and
    // a maximum of 3.
    if (body.is_object()) {
        if (auto *list = field(body, "devices")) {
            if (!list->is_array())
                throw ReplyTypeError("\"devices\" is not a list");
            // One malformed element throws for the whole reply, so no partial list is returned.
            for (const auto &element : *list)
                devices.push_back(parseDeviceRecord(element));
        }
        swapToken = optionalText(body, "swapToken");
        swapsLeft = truncatedInt(field(body, "swapsLeft"), 0, "swapsLeft");
        // Example: "maxDevices": 2.9 gives 2, while "maxDevices": "3" throws ReplyTypeError.
        maxDevices = truncatedInt(field(body, "maxDevices"), 3, "maxDevices");
    }
    return DeviceLimitReached(std::move(devices), std::move(swapToken), swapsLeft, maxDevices);
}

QString accountErrorTextForCode(const std::string &code)
{
    const auto &texts = currentTexts();
    // Codes are compared exactly. An empty code, a different letter case or any unknown code falls
    // through to the generic connection text.
    if (code == "invalid_email")
        return texts.emailInvalid();
    if (code == "wrong_credentials")
        return texts.noAccountOrWrongDetails();
    if (code == "email_in_use")
        return texts.emailAlreadyRegistered();
    if (code == "wrong_code")
        return texts.codeWrongOrExpired();
    if (code == "wrong_mfa")
        return texts.authenticatorCodeWrong();
    if (code == "too_many_attempts")
        return texts.tooManyAttempts();
    if (code == "mail_unavailable")
        return texts.emailSendFailed();
    if (code == "expired")
        return texts.signInTookTooLong();
    return texts.somethingWentWrongCheckConnection();
}

QString accountErrorText(const NoteApiError &error)
{
    // Only the code is used; any message the error itself carries is not shown.
    return accountErrorTextForCode(error.code());
}

} // namespace marlix
