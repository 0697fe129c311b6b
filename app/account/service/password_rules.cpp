/*
 * Checks a proposed new password against three rules in order (length, a letter and a digit, not a
 * common password) and returns the first failing message in the current language; it also builds
 * random user ids. The id generator asks a random source for batches of bytes, keeps only bytes
 * below 248 and maps each one by remainder onto the 62 letters and digits, so every character is
 * equally likely. The form without arguments draws from AppCrypto's secure random bytes.
 */
#include "account/service/password_rules.h"

#include "core/app_crypto.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace marlix {

namespace {

// Lower case; each passes the length and letter-and-digit rules, so only this list stops it.
constexpr std::array<std::string_view, 17> kCommonPasswords{
    "password123", "password1234", "passw0rd123", "qwerty1234",  "qwerty123456", "qwertyuiop1",
    "1q2w3e4r5t",  "1234567890a",  "a1234567890", "abc1234567",  "abcd123456",   "iloveyou123",
    "welcome123",  "letmein123",   "admin12345",  "football123", "monkey12345",
};

// Only ASCII letters and UTF-16 units U+0600..U+06FF count as letters, so an accented Latin letter
// such as é (U+00E9) does not meet the letter rule.
bool isAcceptedLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x0600 && c <= 0x06FF);
}

constexpr std::string_view kUserIdAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kUserIdLength = 28;
// On average about 38.75 of the 40 bytes are kept, since 248 of 256 values pass, so one batch
// usually fills all 28 characters and the loop rarely asks again.
constexpr int kUserIdBatch = 40;
// 248 = 4 * 62: bytes from here on would favour the first eight characters.
constexpr unsigned kUserIdByteLimit = 248;
// Keeps the cut-off a whole multiple of the alphabet size, so every remainder from 0 to 61 comes
// from exactly four byte values.
static_assert(kUserIdAlphabet.size() == 62 && kUserIdByteLimit == 4 * 62);

} // namespace

std::optional<QString> validateNewPassword(const std::optional<QString> &password)
{
    const auto &texts = currentTexts();
    // size() counts UTF-16 units, so a character outside the BMP counts as two; a missing password
    // fails the same way as a short one.
    if (!password || password->size() < 10)
        return texts.passwordMinTenChars();
    bool letter = false;
    bool digit = false;
    for (QChar c : *password) {
        letter = letter || isAcceptedLetter(c.unicode());
        digit = digit || (c.unicode() >= u'0' && c.unicode() <= u'9');
    }
    if (!letter || !digit)
        return texts.passwordNeedsLettersAndNumbers();
    // Lower-cases with Qt's Unicode rules before comparing, so "PassWord123" matches
    // "password123"; only exact whole-string matches are refused.
    const std::string lowered = password->toLower().toStdString();
    if (std::find(kCommonPasswords.begin(), kCommonPasswords.end(), lowered) != kCommonPasswords.end())
        return texts.passwordTooCommon();
    return std::nullopt;
}

std::string generateUserId(const std::function<QByteArray(int count)> &randomBytes)
{
    std::string id;
    id.reserve(kUserIdLength);
    while (id.size() < kUserIdLength) {
        const QByteArray batch = randomBytes(kUserIdBatch);
        // An empty batch throws CryptoError instead of letting the loop ask the source again.
        if (batch.isEmpty())
            throw CryptoError("the random source gave no bytes");
        for (char byte : batch) {
            const auto value = static_cast<unsigned char>(byte);
            // For example, byte 250 is skipped and byte 70 gives 70 % 62 = 8, which is 'I';
            // accepted bytes that come after the 28th character are ignored.
            if (value < kUserIdByteLimit && id.size() < kUserIdLength)
                id.push_back(kUserIdAlphabet[value % kUserIdAlphabet.size()]);
        }
    }
    return id;
}

std::string generateUserId()
{
    return generateUserId([](int count) { return AppCrypto::secureRandomBytes(count); });
}

} // namespace marlix
