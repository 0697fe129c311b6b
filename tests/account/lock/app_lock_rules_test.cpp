// The app-open lock's rules and the note lock's formats, without screens or a server.

#include "account/lock/device_auth.h"
#include "account/lock/note_lock.h"
#include "core/base64.h"
#include "core/secure_store.h"
#include "engine/method_channel.h"
#include "shell/app_lock_delay.h"
#include "shell/texts/language_notifier.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <chrono>

namespace marlix {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Every case measures from this one fixed pause time, so only the differences added to it matter.
constexpr std::int64_t kPausedAt = 1'765'000'000'000'000; // microseconds since the epoch

// Lets the cases write durations such as 59s and get the raw microsecond count relockDue takes.
std::int64_t us(std::chrono::microseconds d)
{
    return d.count();
}

TEST(AppLockDelayTest, ResumeLocksAtTheDelayOrWhenTheClockWentBack)
{
    struct Case {
        const char *name;
        AppLockDelay delay;
        std::int64_t elapsedUs;
        bool locks;
    };
    // The boundaries show the rule: a delay locks at exactly its length (60 s locks, 1 µs short
    // does not), immediately locks even at zero, never still locks after 3650 days though not
    // after one, and any negative elapsed time, a clock set back, locks whatever the delay.
    const Case cases[] = {
        {"1 minute, 59 s", AppLockDelay::after1Minute, us(59s), false},
        {"1 minute, 1 us short", AppLockDelay::after1Minute, us(60s) - 1, false},
        {"1 minute, exactly 60 s", AppLockDelay::after1Minute, us(60s), true},
        {"30 seconds, 31 s", AppLockDelay::after30Seconds, us(31s), true},
        {"5 minutes, 4 min 59 s", AppLockDelay::after5Minutes, us(299s), false},
        {"immediately, no time at all", AppLockDelay::immediately, 0, true},
        {"immediately, 1 s", AppLockDelay::immediately, us(1s), true},
        {"never, a day", AppLockDelay::never, us(24h), false},
        {"never, 3650 days", AppLockDelay::never, us(24h * 3650), true},
        {"never, clock set back an hour", AppLockDelay::never, -us(1h), true},
        {"1 minute, clock set back 1 us", AppLockDelay::after1Minute, -1, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(relockDue(kPausedAt, kPausedAt + c.elapsedUs, c.delay), c.locks) << c.name;
}

TEST(AppLockDelayTest, StoredNamesReadBackAndAnythingElseIsImmediately)
{
    // A fresh in-memory store is installed globally so saved values can be read and replaced
    // directly.
    auto store = std::make_shared<InMemorySecureStore>();
    setSecureStore(store);
    // Each delay is saved under "marlix_applock_delay_" plus the user id as its plain name and
    // must load back unchanged.
    for (AppLockDelay delay : kAppLockDelays) {
        runTask(saveAppLockDelay("uid-ada", delay));
        EXPECT_EQ(store->values().at("marlix_applock_delay_uid-ada"), appLockDelayName(delay));
        EXPECT_EQ(runTask(loadAppLockDelay("uid-ada")), delay) << appLockDelayName(delay);
    }
    // Missing, empty, differently cased, space-padded, numeric or unknown names all load as
    // immediately, the strictest setting.
    const std::optional<std::string> unknown[] = {std::nullopt, "", "After1Minute", "after1minute", " never",
                                                  "60", "after10Minutes"};
    for (const auto &stored : unknown) {
        // The key is erased first so the nullopt case really has nothing stored.
        store->values().erase("marlix_applock_delay_uid-ada");
        if (stored)
            store->values()["marlix_applock_delay_uid-ada"] = *stored;
        EXPECT_EQ(runTask(loadAppLockDelay("uid-ada")), AppLockDelay::immediately) << stored.value_or("(none)");
    }
    // A failing read is not turned into immediately: the store's error reaches the caller.
    store->setFailReads(true);
    EXPECT_THROW(runTask(loadAppLockDelay("uid-ada")), SecureStoreError);
}

TEST(AppLockDelayTest, LabelsFollowTheLanguage)
{
    setSecureStore(std::make_shared<InMemorySecureStore>());
    runTask(languageNotifier().setLanguage(AppLanguage::en));
    EXPECT_EQ(appLockDelayLabel(AppLockDelay::after30Seconds), QStringLiteral("After 30 seconds"));
    EXPECT_EQ(appLockDelayLabel(AppLockDelay::never), QStringLiteral("Never"));
    runTask(languageNotifier().setLanguage(AppLanguage::de));
    EXPECT_EQ(appLockDelayLabel(AppLockDelay::after1Minute), QStringLiteral("Nach 1 Minute"));
    // English is restored so later tests in the same process see English labels.
    runTask(languageNotifier().setLanguage(AppLanguage::en));
}

TEST(NoteLockHashTest, KnownAnswersWithNothingTrimmed)
{
    // Expected values from a separate SHA-256 tool over the same UTF-8 bytes, base64 encoded.
    const QString salt = QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA==");
    struct Case {
        QString password;
        QString hash;
    };
    // The first two passwords differ only in a trailing space and hash differently, so the
    // password is hashed untrimmed; the empty password still gets a hash.
    const Case cases[] = {
        {QStringLiteral("pässwort 1 "), QStringLiteral("8GMr5yhDNrUG+ZpvdeIabIIC+fJ+pr5Oq4N8ESbASow=")},
        {QStringLiteral("pässwort 1"), QStringLiteral("mbm472CsmVg4z3cfEEZfNdoJmaVz9JUoc3jUVLLfFCM=")},
        {QString(), QStringLiteral("YJsJm+2OUHzfiaAZDHPLcuPm3FXnZkH0/ZooJXzeouA=")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(account::noteLockHashNow(c.password, salt), c.hash) << c.password.toStdString();
        EXPECT_EQ(runTask(account::noteLockHash(c.password, salt)), c.hash);
    }
}

TEST(NoteLockHashTest, SaltsAreSixteenRandomBytesSoOnePasswordHashesApart)
{
    const QString a = account::newNoteLockSalt();
    const QString b = account::newNoteLockSalt();
    // 24 base64 characters with padding decode to 16 bytes; the 44-character hash is the base64
    // form of a 32-byte SHA-256 digest.
    for (const QString &salt : {a, b}) {
        EXPECT_EQ(salt.size(), 24);
        const auto bytes = base64Decode(salt.toStdString());
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), 16);
    }
    EXPECT_NE(a, b);
    const QString ha = account::noteLockHashNow(QStringLiteral("same"), a);
    EXPECT_EQ(ha.size(), 44);
    // Two fresh salts differ, so one password stored twice yields two different hashes.
    EXPECT_NE(ha, account::noteLockHashNow(QStringLiteral("same"), b));
}

TEST(NoteLockHashTest, OnlyTheExactPasswordMatchesAndAHalfLockNever)
{
    NoteRecord note;
    note.locked = true;
    note.lockSalt = QStringLiteral("c2FsdHNhbHRzYWx0c2FsdA==");
    note.lockHash = account::noteLockHashNow(QStringLiteral(" secret "), *note.lockSalt);
    // Matching is exact: dropping the spaces or changing case fails.
    EXPECT_TRUE(account::noteLockMatches(note, QStringLiteral(" secret ")));
    EXPECT_FALSE(account::noteLockMatches(note, QStringLiteral("secret")));
    EXPECT_FALSE(account::noteLockMatches(note, QStringLiteral(" Secret ")));
    // A lock missing its salt or its hash matches nothing, not even an empty password.
    NoteRecord noSalt = note;
    noSalt.lockSalt.reset();
    EXPECT_FALSE(account::noteLockMatches(noSalt, QStringLiteral(" secret ")));
    NoteRecord noHash = note;
    noHash.lockHash.reset();
    EXPECT_FALSE(account::noteLockMatches(noHash, QString()));
}

TEST(DeviceAuthTest, OnlyASuccessOfTrueCountsAndNoPluginIsNo)
{
    using engine::EncodableValue;
    struct Case {
        const char *name;
        std::function<void(engine::MethodResult &)> answer;
        bool expected;
    };
    // Only a success carrying the boolean true counts; false, an error, the string "true" or
    // notImplemented all mean no.
    const Case cases[] = {
        {"verified", [](engine::MethodResult &r) { r.success(EncodableValue(true)); }, true},
        {"refused", [](engine::MethodResult &r) { r.success(EncodableValue(false)); }, false},
        {"unavailable", [](engine::MethodResult &r) { r.error("unavailable", "no polkit"); }, false},
        {"not a bool", [](engine::MethodResult &r) { r.success(EncodableValue(std::string("true"))); }, false},
        {"not implemented", [](engine::MethodResult &r) { r.notImplemented(); }, false},
    };
    for (const Case &c : cases) {
        // Each case gets its own messenger and channel so one case's handler never answers another
        // case's calls.
        engine::BinaryMessenger messenger;
        engine::MethodChannel plugin(&messenger, account::kDeviceAuthChannel);
        std::vector<std::string> methods;
        std::vector<std::string> reasons;
        // The handler records every method name and any string under the "reason" key, then
        // answers with the case's reply.
        plugin.setMethodCallHandler([&](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
            methods.push_back(call.method);
            if (const auto *map = call.arguments.getIf<engine::EncodableMap>()) {
                auto it = map->find(EncodableValue("reason"));
                if (it != map->end())
                    reasons.push_back(*it->second.getIf<std::string>());
            }
            c.answer(*result);
        });
        account::ChannelDeviceAuth auth(&messenger);
        EXPECT_EQ(runTask(auth.authenticateWithDevice(QStringLiteral("Unlock it"))), c.expected) << c.name;
        EXPECT_EQ(runTask(auth.isDeviceAuthAvailable()), c.expected) << c.name;
        // Both calls reach the plugin in this order, and only authenticate carries a reason.
        EXPECT_EQ(methods, (std::vector<std::string>{"authenticate", "isAvailable"})) << c.name;
        EXPECT_EQ(reasons, std::vector<std::string>{"Unlock it"}) << c.name;
    }
    // Nobody serving the channel: both are no, and nothing throws.
    engine::BinaryMessenger empty;
    account::ChannelDeviceAuth none(&empty);
    EXPECT_FALSE(runTask(none.authenticateWithDevice(QStringLiteral("x"))));
    EXPECT_FALSE(runTask(none.isDeviceAuthAvailable()));
}

} // namespace
} // namespace marlix
