// Screenshot blocking and the sensitive clipboard over a stand-in runner channel.

#include "core/local_note_server.h"
#include "service_test_support.h"
#include "support/run_task.h"

#include "account/service/screen_privacy.h"

#include "engine/method_channel.h"
#include "shell/screen_security.h"
#include "shell/texts/app_language.h"
#include "shell/texts/app_texts.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace marlix {
namespace {

using namespace std::chrono_literals;
using engine::EncodableValue;
using test::runTask;

// Tests the screenshot-blocking setting and the sensitive clipboard copy, with a FakeRunner
// answering calls on the screen security channel through the fixture's messenger. Each test gets
// an in-memory store set to English, a recording sleeper whose waits can be held and released on
// demand, and a clipboard preset to "before". Tests run the async functions to completion with
// runTask, then pump events so queued replies and resumed waits can run. The runner's handler only
// exists while a FakeRunner is alive, so it must be built before the call under test. A clear can
// only be expected after its held wait is released.
struct ChannelCall {
    std::string method;
    EncodableValue arguments;
};

// Plays the runner's part: records each call and answers it as told.
class FakeRunner {
public:
    enum class Answer { success, error, notImplemented };

    // Registering in the constructor means any call made while this object lives reaches the
    // handler; with no FakeRunner in scope the channel has no handler at all.
    explicit FakeRunner(engine::BinaryMessenger *messenger) : channel_(messenger, kScreenSecurityChannel)
    {
        channel_.setMethodCallHandler([this](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
            // The call is recorded before it is answered, so calls the runner fails or rejects
            // still count toward calls.size().
            calls.push_back({call.method, call.arguments});
            // The answer is read at call time, so a test can switch it between calls without
            // building a new runner.
            if (answer == Answer::success)
                result->success();
            else if (answer == Answer::error)
                result->error("failed", "the runner failed");
            else
                result->notImplemented();
        });
    }

    std::vector<ChannelCall> calls;
    Answer answer = Answer::success;

private:
    engine::MethodChannel channel_;
};

// Builds the single-entry map the runner receives as arguments, e.g. mapOf("secure", false) gives
// {"secure": false}.
EncodableValue mapOf(const char *key, EncodableValue value)
{
    return EncodableValue(engine::EncodableMap{{EncodableValue(key), std::move(value)}});
}

class ScreenPrivacyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store_ = test::useEnglishOnMemoryStore();
        sleeper_ = std::make_shared<test::RecordingSleeper>();
        options_.messenger = &messenger_;
        options_.store = store_;
        options_.sleeper = sleeper_;
        // A known starting text lets tests tell whether the plain clipboard was written at all.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    // Releasing every held wait keeps no auto-clear task suspended once the fixture is torn down.
    void TearDown() override { sleeper_->releaseAll(); }

    // Lets queued replies and resumed sleeps run.
    static void settle() { test::processEventsUntil([] { return false; }, 30ms); }

    engine::BinaryMessenger messenger_;
    std::shared_ptr<InMemorySecureStore> store_;
    std::shared_ptr<test::RecordingSleeper> sleeper_;
    PrivacyOptions options_;
};

TEST_F(ScreenPrivacyTest, ScreenshotsAreBlockedUnlessExactlyTrueIsStored)
{
    // Only the exact string "true" allows screenshots; absence, other casings, "1", "yes", the
    // empty string and " true" with a leading space all leave them blocked.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {std::nullopt, true}, {"true", false}, {"True", true}, {"TRUE", true}, {"1", true},
        {"yes", true},        {"", true},      {"false", true}, {" true", true},
    };
    for (const auto &[stored, blocked] : cases) {
        // Erasing first keeps a value from the previous case from leaking into the nullopt case.
        store_->values().erase(kAllowScreenshotsKey);
        if (stored)
            store_->values()[kAllowScreenshotsKey] = *stored;
        EXPECT_EQ(runTask(isScreenCaptureBlocked(options_)), blocked) << stored.value_or("(none)");
    }
    // A failed read throws here instead of falling back, unlike the clipboard delay, which falls
    // back to 60.
    store_->setFailReads(true);
    EXPECT_THROW(runTask(isScreenCaptureBlocked(options_)), SecureStoreError);
}

TEST_F(ScreenPrivacyTest, SavingTheChoiceStoresItInvertedAndTellsTheRunnerAtOnce)
{
    FakeRunner runner(&messenger_);
    // The store keeps the opposite of the argument: not blocking (false) is saved as allow "true",
    // and the runner is sent setSecure with secure false.
    runTask(saveBlockScreenshots(false, options_));
    EXPECT_EQ(store_->values().at(kAllowScreenshotsKey), "true");
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].method, "setSecure");
    EXPECT_EQ(runner.calls[0].arguments, mapOf("secure", EncodableValue(false)));

    runTask(saveBlockScreenshots(true, options_));
    EXPECT_EQ(store_->values().at(kAllowScreenshotsKey), "false");
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[1].arguments, mapOf("secure", EncodableValue(true)));

    // A failing runner is not the caller's problem; a failing store is, and nothing is sent.
    runner.answer = FakeRunner::Answer::error;
    // An error reply from the runner is swallowed; this is the third recorded call.
    runTask(applyScreenSecurity(true, options_));
    store_->setFailWrites(true);
    EXPECT_THROW(runTask(saveBlockScreenshots(false, options_)), SecureStoreError);
    // Still three: the write failed before anything was sent, so no setSecure followed the throw.
    EXPECT_EQ(runner.calls.size(), 3u);
}

TEST_F(ScreenPrivacyTest, WithoutARunnerTheChoiceIsStillStored)
{
    runTask(saveBlockScreenshots(false, options_));
    EXPECT_EQ(store_->values().at(kAllowScreenshotsKey), "true");
    // No messenger at all (before start-up set one) is the same.
    setScreenSecurityMessenger(nullptr);
    PrivacyOptions noMessenger;
    noMessenger.store = store_;
    runTask(applyScreenSecurity(true, noMessenger));
}

TEST_F(ScreenPrivacyTest, ClipboardDelayReadsOnlyTheOfferedValues)
{
    // Only 0, 15, 30, 60 and 120 are accepted; any other text, including the well-formed "45",
    // "15.0" or "0x0f", falls back to 60.
    const std::pair<std::optional<std::string>, int> cases[] = {
        {std::nullopt, 60}, {"15", 15}, {"30", 30}, {"60", 60}, {"120", 120}, {"0", 0},
        {"45", 60},         {"abc", 60}, {"", 60},  {"-15", 60}, {"15.0", 60}, {"0x0f", 60},
    };
    for (const auto &[stored, seconds] : cases) {
        store_->values().erase(kClipboardClearSecondsKey);
        if (stored)
            store_->values()[kClipboardClearSecondsKey] = *stored;
        EXPECT_EQ(runTask(loadClipboardClearSeconds(options_)), seconds) << stored.value_or("(none)");
    }
    store_->setFailReads(true);
    // A failed read returns the default 60 rather than throwing.
    EXPECT_EQ(runTask(loadClipboardClearSeconds(options_)), 60);

    runTask(saveClipboardClearSeconds(120, options_));
    EXPECT_EQ(store_->values().at(kClipboardClearSecondsKey), "120");
    store_->setFailWrites(true);
    // A failed write is swallowed, and the earlier "120" stays stored.
    runTask(saveClipboardClearSeconds(15, options_));
    EXPECT_EQ(store_->values().at(kClipboardClearSecondsKey), "120");
}

TEST(ClipboardClearLabel, ReadsEachDelayInEveryLanguage)
{
    // The offered delays, then a stored value no choice offers (one second, 45 seconds, three
    // minutes), which must still read as the delay it is.
    const int seconds[] = {0, 15, 30, 60, 120, 1, 45, 180};
    struct Row {
        AppLanguage language;
        // Eight labels, one for each entry in seconds.
        const char *labels[8];
    };
    const Row rows[] = {
        {AppLanguage::en, {"Never", "After 15 seconds", "After 30 seconds", "After 1 minute", "After 2 minutes",
                           "After 1 second", "After 45 seconds", "After 3 minutes"}},
        {AppLanguage::de, {"Nie", "Nach 15 Sekunden", "Nach 30 Sekunden", "Nach 1 Minute", "Nach 2 Minuten",
                           "Nach 1 Sekunde", "Nach 45 Sekunden", "Nach 3 Minuten"}},
        {AppLanguage::fr, {"Jamais", "Après 15 secondes", "Après 30 secondes", "Après 1 minute", "Après 2 minutes",
                           "Après 1 seconde", "Après 45 secondes", "Après 3 minutes"}},
        {AppLanguage::ru, {"Никогда", "Через 15 секунд", "Через 30 секунд", "Через 1 минуту", "Через 2 минуты",
                           "Через 1 секунду", "Через 45 секунд", "Через 3 минуты"}},
        {AppLanguage::ar, {"أبدًا", "بعد 15 ثانية", "بعد 30 ثانية", "بعد دقيقة", "بعد دقيقتين", "بعد ثانية",
                           "بعد 45 ثانية", "بعد 3 دقائق"}},
        {AppLanguage::arEg, {"أبداً", "بعد 15 ثانية", "بعد 30 ثانية", "بعد دقيقة", "بعد دقيقتين", "بعد ثانية",
                             "بعد 45 ثانية", "بعد 3 دقائق"}},
    };
    for (const Row &row : rows) {
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(clipboardClearLabel(seconds[i], textsOf(row.language)), QString::fromUtf8(row.labels[i]))
                << appLanguageName(row.language).toStdString() << " seconds=" << seconds[i];
    }
}

TEST_F(ScreenPrivacyTest, ACopyThroughTheRunnerIsClearedThroughItAfterTheDelay)
{
    FakeRunner runner(&messenger_);
    store_->values()[kClipboardClearSecondsKey] = "15";
    // Holding 15s makes that wait pause until released, so the state between copy and clear can be
    // checked.
    sleeper_->hold(15s);
    runTask(copySensitiveWithAutoClear(QStringLiteral("ABCD-1234"), options_));

    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0].method, "copySensitive");
    EXPECT_EQ(runner.calls[0].arguments, mapOf("text", EncodableValue(std::string("ABCD-1234"))));
    // The runner put it on the clipboard; the plain one was not touched.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // The delay comes from the stored "15", converted to a single 15-second wait.
    EXPECT_EQ(sleeper_->durations(), (std::vector<std::chrono::milliseconds>{15s}));
    EXPECT_EQ(sleeper_->heldCount(), 1u);

    sleeper_->releaseAll();
    // Once the wait ends the clear goes back through the runner as clearIfSame with the same text,
    // leaving the runner to decide whether its clipboard still holds it.
    ASSERT_TRUE(test::processEventsUntil([&] { return runner.calls.size() == 2; }));
    EXPECT_EQ(runner.calls[1].method, "clearIfSame");
    EXPECT_EQ(runner.calls[1].arguments, mapOf("text", EncodableValue(std::string("ABCD-1234"))));
}

TEST_F(ScreenPrivacyTest, WithoutTheRunnerThePlainClipboardIsUsedAndClearedOnlyWhenUnchanged)
{
    // Both a missing implementation and an error reply make the copy fall back to the plain
    // clipboard.
    for (auto answer : {FakeRunner::Answer::notImplemented, FakeRunner::Answer::error}) {
        FakeRunner runner(&messenger_);
        runner.answer = answer;
        // Drops the durations recorded in the previous iteration, so each pass sees only its own
        // wait.
        sleeper_->clear();
        sleeper_->hold(60s);

        // Unchanged: cleared after the default delay.
        runTask(copySensitiveWithAutoClear(QStringLiteral("KEY-ONE"), options_));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("KEY-ONE"));
        EXPECT_EQ(sleeper_->durations(), (std::vector<std::chrono::milliseconds>{60s}));
        sleeper_->releaseAll();
        ASSERT_TRUE(test::processEventsUntil([] { return QGuiApplication::clipboard()->text().isEmpty(); }));

        // Something else copied meanwhile: left alone. The runner is never asked to clear.
        runTask(copySensitiveWithAutoClear(QStringLiteral("KEY-TWO"), options_));
        // The trailing space makes the text differ, so the exact comparison at clear time leaves
        // it in place.
        QGuiApplication::clipboard()->setText(QStringLiteral("KEY-TWO "));
        sleeper_->releaseAll();
        settle();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("KEY-TWO "));
        // Even in fallback the runner saw only copy attempts, never a clearIfSame.
        for (const auto &call : runner.calls)
            EXPECT_EQ(call.method, "copySensitive");
    }
}

TEST_F(ScreenPrivacyTest, EachCopyHasItsOwnCheckAndNeverKeepsTheKey)
{
    // No FakeRunner is built in this test, so every copy goes to the plain clipboard.
    sleeper_->hold(60s);
    // No handler on the channel at all: plain clipboard.
    runTask(copySensitiveWithAutoClear(QStringLiteral("SAME"), options_));
    runTask(copySensitiveWithAutoClear(QStringLiteral("SAME"), options_));
    // Each copy schedules its own wait, so two identical copies give two held waits.
    EXPECT_EQ(sleeper_->heldCount(), 2u);
    // The earlier check also clears the later identical copy: the check compares text only.
    sleeper_->releaseAll();
    ASSERT_TRUE(test::processEventsUntil([] { return QGuiApplication::clipboard()->text().isEmpty(); }));

    // "Never": nothing is scheduled and the copy stays.
    store_->values()[kClipboardClearSecondsKey] = "0";
    sleeper_->clear();
    runTask(copySensitiveWithAutoClear(QStringLiteral("KEEP"), options_));
    settle();
    EXPECT_TRUE(sleeper_->durations().empty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("KEEP"));
}

TEST_F(ScreenPrivacyTest, TheDelayIsReadAtTheMomentOfCopying)
{
    // Both delays are held so neither copy's wait completes during the test.
    sleeper_->hold(30s);
    sleeper_->hold(120s);
    store_->values()[kClipboardClearSecondsKey] = "30";
    runTask(copySensitiveWithAutoClear(QStringLiteral("FIRST"), options_));
    store_->values()[kClipboardClearSecondsKey] = "120";
    runTask(copySensitiveWithAutoClear(QStringLiteral("SECOND"), options_));
    // The waits follow the value stored when each copy ran, 30s then 120s, so a later change never
    // alters a wait already scheduled.
    EXPECT_EQ(sleeper_->durations(), (std::vector<std::chrono::milliseconds>{30s, 120s}));
}

} // namespace
} // namespace marlix
