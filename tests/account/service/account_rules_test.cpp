// The account service's pure parts: the password rule, user ids, device-limit and device parsing,
// the error mapping of runAccountCall and the texts it gives.

#include "service_test_support.h"
#include "support/run_task.h"

#include "account/service/account_errors.h"
#include "account/service/account_service.h"
#include "account/service/password_rules.h"
#include "account/service/run_account_call.h"

#include "core/http_errors.h"
#include "core/note_api_client.h"
#include "core/state_error.h"
#include "shell/texts/language_notifier.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

#include <limits>

namespace marlix {
namespace {

using test::runTask;

class AccountRulesTest : public ::testing::Test {
protected:
    void SetUp() override { store_ = test::useEnglishOnMemoryStore(); }
    std::shared_ptr<InMemorySecureStore> store_;
};

const QString kTooShort = QStringLiteral("Password must be at least 10 characters");
const QString kLettersDigits = QStringLiteral("It must contain both letters and numbers");
const QString kCommon = QStringLiteral("This password is too common and easy to guess — pick something stronger");

// Each case gives the first rule that fails, in the order length, then letters and digits, then
// the common list; nullopt means accepted. For example "password123" has 11 characters with
// letters and digits, so only the list refuses it, and "PassWord123" shows that the list match
// ignores case.
TEST_F(AccountRulesTest, ValidateNewPasswordAppliesTheRulesInOrder)
{
    struct Case {
        const char *name;
        std::optional<QString> password;
        std::optional<QString> expected;
    };
    // A missing password and an empty one both count as length zero. "abcdefgh1" fails on length
    // before its letters and digits are looked at. In the last case, "a1" plus four emoji is 2 +
    // 4×2 = 10 UTF-16 units, which is enough, though it is only six code points.
    const Case cases[] = {
        {"none", std::nullopt, kTooShort},
        {"empty", QString(), kTooShort},
        {"nine characters", QStringLiteral("abcdefgh1"), kTooShort},
        {"nine letters and a digit", QStringLiteral("abcdefghi1"), std::nullopt},
        {"ten letters, no digit", QStringLiteral("abcdefghij"), kLettersDigits},
        {"ten digits, no letter", QStringLiteral("1234567890"), kLettersDigits},
        {"Arabic letters with a digit", QStringLiteral("كلمةسريةقوية1"), std::nullopt},
        {"letters outside the accepted blocks", QStringLiteral("ééééééééé1"), kLettersDigits},
        {"Arabic-Indic digits are no digits", QStringLiteral("abcdefghi١"), kLettersDigits},
        {"listed password", QStringLiteral("password123"), kCommon},
        {"listed password upper-cased", QStringLiteral("PassWord123"), kCommon},
        // Spaces are not trimmed: they count as characters and make the text another one.
        {"spaces make up the length", QStringLiteral(" abcdefg1 "), std::nullopt},
        {"nine with one space short", QStringLiteral("abcdefg1 "), kTooShort},
        {"listed password with a space", QStringLiteral("password123 "), std::nullopt},
        // UTF-16 units: one emoji counts two.
        {"surrogate pairs count twice", QStringLiteral("a1") + QString::fromUtf8("😀😀😀😀"), std::nullopt},
    };
    // Comparing the optionals checks both whether a message comes back and which one. The case
    // name marks a failing row.
    for (const auto &c : cases)
        EXPECT_EQ(validateNewPassword(c.password), c.expected) << c.name;
}

// The ids are drawn from a byte source that the test feeds batch by batch. Each byte below 248
// gives alphabet[b % 62], and each byte from 248 to 255 is dropped. Since 248 = 4 × 62, every
// character is then reached by exactly four byte values. The source is asked for 40 bytes again
// until 28 characters are made.
TEST_F(AccountRulesTest, GenerateUserIdSkipsBytesFromTwoHundredFortyEight)
{
    // The 62 symbols run upper case, then lower case, then digits, so index 0 is 'A' and index 61
    // is '9'. For example, 247 % 62 = 61 gives '9'.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    struct Case {
        const char *name;
        std::vector<QByteArray> batches; // handed out in turn
        std::string expected;
        // This is how many times the source must be asked. It shows that none of the 40-byte
        // requests is wasted or repeated.
        int batchesUsed;
    };
    auto repeatedByte = [](unsigned char b, int n) { return QByteArray(n, static_cast<char>(b)); };
    QByteArray firstBatch;
    // Odd positions get 248 + (i % 8), that is 249, 251, 253 or 255, which are all dropped. Even
    // positions get i itself.
    for (int i = 0; i < 40; ++i)
        firstBatch.append(static_cast<char>(i % 2 ? 248 + (i % 8) : i));
    // 20 usable bytes (0, 2, 4, ..., 38) in the first batch, 8 more from the second.
    std::string mixed;
    // The even bytes 0 to 38 are below 62, so each one maps to its own alphabet index. The
    // remaining 8 characters come from byte 3 in the second batch, which is 'D'.
    for (int i = 0; i < 40; i += 2)
        mixed.push_back(alphabet[i]);
    // In "61 and 62 wrap around", only 28 of the 40 bytes are used: 20 give '9' and 8 give 'A', so
    // one batch is enough. In "a batch of skipped bytes asks again", two batches give nothing and
    // the third fills all 28 places with 'B'.
    const Case cases[] = {
        {"all zero", {repeatedByte(0, 40)}, std::string(28, 'A'), 1},
        {"61 and 62 wrap around", {repeatedByte(61, 20) + repeatedByte(62, 20)},
         std::string(20, '9') + std::string(8, 'A'), 1},
        {"247 is the last usable byte", {repeatedByte(247, 40)}, std::string(28, alphabet[247 % 62]), 1},
        {"a batch of skipped bytes asks again", {repeatedByte(255, 40), repeatedByte(248, 40), repeatedByte(1, 40)},
         std::string(28, 'B'), 3},
        {"skipped bytes in between", {firstBatch, repeatedByte(3, 40)}, mixed + std::string(8, 'D'), 2},
    };
    for (const auto &c : cases) {
        int asked = 0;
        const std::string id = generateUserId([&](int count) {
            // Every request has to be for exactly 40 bytes, whatever is still missing.
            EXPECT_EQ(count, 40);
            // at() throws if the generator asks for more batches than the case gives, so an extra
            // request fails the test instead of reading past the vector.
            return c.batches.at(static_cast<std::size_t>(asked++));
        });
        EXPECT_EQ(id, c.expected) << c.name;
        EXPECT_EQ(asked, c.batchesUsed) << c.name;
    }
}

// Here the real random source is used. All 50 ids must be 28 alphabet characters and must differ
// from each other.
TEST_F(AccountRulesTest, GeneratedUserIdsAreTwentyEightAlphabetCharacters)
{
    const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]{28}$"));
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto id = generateUserId();
        EXPECT_TRUE(form.match(QString::fromStdString(id)).hasMatch()) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 50u);
}

QDateTime localAt(std::int64_t seconds)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::LocalTime);
}

// since is preferred over createdAt, and lastSeen over seenAt. A null counts as absent, and a time
// missing from both keys falls back to the epoch. current is true only for the JSON boolean true.
// Fractions are cut toward zero, so -3.7 gives -3. 8640000000000 is the largest accepted second:
// the range cases below refuse one more.
TEST_F(AccountRulesTest, DeviceRecordFieldsAndFallbacks)
{
    struct Case {
        const char *name;
        const char *json;
        // The fields are given in the order id, platform, since, last seen and current, as the
        // first case shows.
        DeviceRecord expected;
    };
    const Case cases[] = {
        {"all fields", R"({"id":"d1","platform":"windows","since":100,"lastSeen":200,"current":true})",
         {"d1", "windows", localAt(100), localAt(200), true}},
        {"createdAt and seenAt when the others are absent",
         R"({"id":"d2","createdAt":300,"seenAt":400})", {"d2", "", localAt(300), localAt(400), false}},
        {"null falls back as absent", R"({"id":"d3","since":null,"createdAt":5,"lastSeen":null,"seenAt":6})",
         {"d3", "", localAt(5), localAt(6), false}},
        {"since wins over createdAt", R"({"id":"d4","since":7,"createdAt":8})", {"d4", "", localAt(7), localAt(0), false}},
        {"neither: the epoch", R"({"id":"d5","platform":null})", {"d5", "", localAt(0), localAt(0), false}},
        {"current as a text is false", R"({"id":"d6","current":"true"})", {"d6", "", localAt(0), localAt(0), false}},
        {"current as 1 is false", R"({"id":"d7","current":1})", {"d7", "", localAt(0), localAt(0), false}},
        {"fractions are truncated", R"({"id":"d8","since":12.9,"lastSeen":-3.7})",
         {"d8", "", localAt(12), localAt(-3), false}},
        {"the last second in range", R"({"id":"d9","since":8640000000000})",
         {"d9", "", localAt(8640000000000), localAt(0), false}},
    };
    for (const auto &c : cases) {
        const auto record = parseDeviceRecord(parseJson(c.json));
        EXPECT_EQ(record, c.expected) << c.name;
        EXPECT_EQ(record.since.timeSpec(), Qt::LocalTime) << c.name;
    }
}

// Wrong types give ReplyTypeError: a missing or non-text id, a non-text platform, a time given as
// text such as "100", and a top level that is not an object. Numbers outside the accepted span
// give std::range_error instead, so callers can tell the two kinds apart.
TEST_F(AccountRulesTest, DeviceRecordRefusesBadValues)
{
    const char *typeErrors[] = {
        R"({"platform":"windows"})",      // no id
        R"({"id":5})",                     // id not a text
        R"({"id":"d","platform":7})",      // platform not a text
        R"({"id":"d","since":"100"})",     // time not a number
        R"(["id"])",                       // not an object
    };
    for (const char *json : typeErrors)
        EXPECT_THROW(parseDeviceRecord(parseJson(json)), ReplyTypeError) << json;

    const char *rangeErrors[] = {
        R"({"id":"d","since":8640000000001})",
        R"({"id":"d","lastSeen":-8640000000001})",
        R"({"id":"d","since":1e300})",
        R"({"id":"d","since":18446744073709551615})",
    };
    for (const char *json : rangeErrors)
        EXPECT_THROW(parseDeviceRecord(parseJson(json)), std::range_error) << json;
}

// Absent or null fields give no devices, no swap token, swapsLeft 0 and maxDevices 3. The "error"
// key is not needed. Numbers are cut toward zero (2.7 gives 2, 5.99 gives 5, -1.5 gives -1) and
// are held at the ends of int when outside it. Unlike parseDeviceRecord, a top level that is not
// an object gives the defaults rather than throwing.
TEST_F(AccountRulesTest, ParseDeviceLimitDefaultsAndRanges)
{
    constexpr int maxInt = std::numeric_limits<int>::max();
    constexpr int minInt = std::numeric_limits<int>::min();
    struct Case {
        const char *name;
        const char *json;
        std::size_t devices;
        std::optional<std::string> swapToken;
        int swapsLeft;
        int maxDevices;
    };
    const Case cases[] = {
        {"only the code", R"({"error":"device_limit"})", 0, std::nullopt, 0, 3},
        {"nulls are absent", R"({"error":"device_limit","devices":null,"swapToken":null,"swapsLeft":null,"maxDevices":null})",
         0, std::nullopt, 0, 3},
        {"full", R"({"error":"device_limit","devices":[{"id":"a"},{"id":"b"}],"swapToken":"t","swapsLeft":4,"maxDevices":3})",
         2, "t", 4, 3},
        {"fractions truncated", R"({"swapsLeft":2.7,"maxDevices":5.99})", 0, std::nullopt, 2, 5},
        {"negative fraction toward zero", R"({"swapsLeft":-1.5})", 0, std::nullopt, -1, 3},
        {"beyond int held at its ends", R"({"swapsLeft":1e12,"maxDevices":-1e12})", 0, std::nullopt, maxInt, minInt},
        {"beyond 64 bits", R"({"swapsLeft":1e300,"maxDevices":-1e300})", 0, std::nullopt, maxInt, minInt},
        {"beyond 64-bit integer", R"({"swapsLeft":18446744073709551615})", 0, std::nullopt, maxInt, 3},
        {"not an object", R"("device_limit")", 0, std::nullopt, 0, 3},
    };
    for (const auto &c : cases) {
        const auto limit = parseDeviceLimit(parseJson(c.json));
        EXPECT_EQ(limit.devices().size(), c.devices) << c.name;
        EXPECT_EQ(limit.swapToken(), c.swapToken) << c.name;
        EXPECT_EQ(limit.swapsLeft(), c.swapsLeft) << c.name;
        EXPECT_EQ(limit.maxDevices(), c.maxDevices) << c.name;
    }
    // The devices keep the reply's order, z, a, m, and are not sorted by id.
    const auto ordered = parseDeviceLimit(parseJson(R"({"devices":[{"id":"z"},{"id":"a"},{"id":"m"}]})"));
    ASSERT_EQ(ordered.devices().size(), 3u);
    EXPECT_EQ(ordered.devices()[0].id, "z");
    EXPECT_EQ(ordered.devices()[2].id, "m");

    // devices must be a list whose entries are objects, swapsLeft must be a number and swapToken
    // must be a text, whereas a missing field is allowed.
    EXPECT_THROW(parseDeviceLimit(parseJson(R"({"devices":{"id":"a"}})")), ReplyTypeError);
    EXPECT_THROW(parseDeviceLimit(parseJson(R"({"devices":["a"]})")), ReplyTypeError);
    EXPECT_THROW(parseDeviceLimit(parseJson(R"({"swapsLeft":"2"})")), ReplyTypeError);
    EXPECT_THROW(parseDeviceLimit(parseJson(R"({"swapToken":5})")), ReplyTypeError);
}

// What runAccountCall makes of a failing step.
std::exception_ptr failureOf(std::exception_ptr thrown)
{
    try {
        // runAccountCall wraps a step that throws the given exception. runTask drives the step to
        // its end and rethrows whatever runAccountCall lets out, which the catch below captures.
        runTask(runAccountCall([thrown]() -> QCoro::Task<int> {
            std::rethrow_exception(thrown);
            // This line is never reached, but the co_return makes the lambda a coroutine, so it
            // can return QCoro::Task<int> at all.
            co_return 0;
        }));
    } catch (...) {
        return std::current_exception();
    }
    // Returned when the call threw nothing.
    return nullptr;
}

// A NoteApiError becomes an AccountError that keeps the server's code and gets that code's English
// text. The status is ignored. Codes without a text of their own, such as "server", "signed_out"
// and "not_found", keep their code but get the general text.
TEST_F(AccountRulesTest, RunAccountCallMapsServerCodesWhateverTheStatus)
{
    struct Case {
        int status;
        const char *code;
        const char *message;
    };
    const Case cases[] = {
        {400, "invalid_email", "That email address isn't valid."},
        {401, "wrong_credentials", "No account with those details, or they're wrong."},
        {409, "email_in_use", "That email is already registered to an account."},
        {400, "wrong_code", "That code is wrong or has expired."},
        {401, "wrong_mfa", "That code is wrong or expired — try a fresh one from the app."},
        {429, "too_many_attempts", "Too many attempts. Wait a little and try again."},
        {503, "mail_unavailable", "The e-mail could not be sent just now. Try again in a moment."},
        {410, "expired", "That took too long. Please sign in again."},
        {500, "server", "Something went wrong — check your connection and try again."},
        {401, "signed_out", "Something went wrong — check your connection and try again."},
        {404, "not_found", "Something went wrong — check your connection and try again."},
        // The status is not looked at: a code in a 200-like status still maps by its code.
        {418, "wrong_credentials", "No account with those details, or they're wrong."},
    };
    for (const auto &c : cases) {
        auto failure = failureOf(std::make_exception_ptr(NoteApiError(c.status, c.code, Json::object())));
        try {
            // The failure is rethrown so its type can be checked. Any exception that is not an
            // AccountError falls to the second catch.
            std::rethrow_exception(failure);
        } catch (const AccountError &error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message)) << c.code;
        } catch (...) {
            ADD_FAILURE() << c.code << " was not an AccountError";
        }
    }
}

TEST_F(AccountRulesTest, RunAccountCallMapsTwoStepDeviceLimitAndNetwork)
{
    // mfa_required becomes TwoStepRequired whatever the status is.
    for (int status : {401, 403, 500}) {
        auto failure = failureOf(std::make_exception_ptr(NoteApiError(status, "mfa_required", Json::object())));
        EXPECT_THROW(std::rethrow_exception(failure), TwoStepRequired) << status;
    }

    // The body has no maxDevices, so the 3 seen below is the default from parseDeviceLimit.
    auto body = parseJson(R"({"error":"device_limit","devices":[{"id":"x","current":false}],"swapToken":"s","swapsLeft":1})");
    try {
        std::rethrow_exception(failureOf(std::make_exception_ptr(NoteApiError(403, "device_limit", body))));
    } catch (const DeviceLimitReached &limit) {
        ASSERT_EQ(limit.devices().size(), 1u);
        EXPECT_EQ(limit.devices()[0].id, "x");
        EXPECT_EQ(limit.swapToken(), "s");
        EXPECT_EQ(limit.swapsLeft(), 1);
        EXPECT_EQ(limit.maxDevices(), 3);
    } catch (...) {
        ADD_FAILURE() << "device_limit was not a DeviceLimitReached";
    }

    // Refused or closed connections and timeouts all map to the same "network" code and text.
    const std::exception_ptr networkFailures[] = {
        std::make_exception_ptr(TransportError(QNetworkReply::ConnectionRefusedError, "refused")),
        std::make_exception_ptr(TransportError(QNetworkReply::RemoteHostClosedError, "closed")),
        std::make_exception_ptr(TimeoutError("headers late")),
    };
    for (const auto &thrown : networkFailures) {
        try {
            std::rethrow_exception(failureOf(thrown));
        } catch (const AccountError &error) {
            EXPECT_EQ(error.code(), "network");
            EXPECT_EQ(error.message(), QStringLiteral("No internet connection, try again."));
        } catch (...) {
            ADD_FAILURE() << "a transport failure was not mapped to network";
        }
    }
}

// Failures that are not from the server or the transport, such as StateError and ReplyTypeError,
// leave runAccountCall with their own type. Values pass through unchanged, and steps that return
// nothing still run.
TEST_F(AccountRulesTest, RunAccountCallPassesOtherFailuresAndValuesThrough)
{
    EXPECT_THROW(std::rethrow_exception(failureOf(std::make_exception_ptr(StateError(kSignedOutMessage)))),
                 StateError);
    EXPECT_THROW(std::rethrow_exception(failureOf(std::make_exception_ptr(ReplyTypeError("no token")))),
                 ReplyTypeError);
    EXPECT_EQ(runTask(runAccountCall([]() -> QCoro::Task<int> { co_return 42; })), 42);
    bool ran = false;
    runTask(runAccountCall([&ran]() -> QCoro::Task<> {
        ran = true;
        co_return;
    }));
    EXPECT_TRUE(ran);
}

TEST_F(AccountRulesTest, MessagesFollowTheCurrentLanguage)
{
    // The language is set before the call, and SetUp sets English again for the next test. Only ar
    // and arEg give "ar" for sign-up; the other languages checked give "en".
    runTask(languageNotifier().setLanguage(AppLanguage::ar));
    auto failure = failureOf(std::make_exception_ptr(TimeoutError("late")));
    try {
        std::rethrow_exception(failure);
    } catch (const AccountError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("لا يوجد اتصال بالإنترنت، حاول مرة أخرى."));
    }
    EXPECT_EQ(signUpLanguage(), "ar");
    runTask(languageNotifier().setLanguage(AppLanguage::arEg));
    EXPECT_EQ(signUpLanguage(), "ar");
    for (auto language : {AppLanguage::en, AppLanguage::de, AppLanguage::fr, AppLanguage::ru}) {
        runTask(languageNotifier().setLanguage(language));
        EXPECT_EQ(signUpLanguage(), "en");
    }
}

// The keys come out in the order they were inserted, not sorted. The sign-up test compares the
// same exact text in the request it sends.
TEST_F(AccountRulesTest, KdfObjectKeepsItsKeyOrder)
{
    EXPECT_EQ(dumpJson(accountKdfObject()), R"({"alg":"argon2id","m":19456,"t":2,"p":1})");
}

} // namespace
} // namespace marlix
