/*
 * Tests the close-flush hook: HostWindow passes each event to the engine's top-level hook, which
 * holds back a Close while registered flushes run and closes the window once they end. The fixture
 * installs a ManualSleeper, so timed waits stay pending until the test releases them. A shared log
 * records flush completions and the final close in order. The cases cover flushes finishing out of
 * order, a flush cut off by kCloseFlushLimit, no flushes at all, a pending theme save, and
 * secure-store writes already sent over the plugin channel.
 */
#include "core/async_utils.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "shell/channel_secure_store.h"
#include "shell/close_flush.h"
#include "shell/theme_mode.h"
#include "shell/window_close.h"
#include "shell_fakes.h"
#include "support/run_task.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace marlix;
using marlix::test::processEventsUntil;

namespace {

// Hands its events to the engine's hook first, as the runner's window does.
class HostWindow : public QWidget {
public:
    engine::Engine *engine = nullptr;
    std::vector<std::string> *log = nullptr;

protected:
    // When the hook claims an event, its answer is returned without calling QWidget::event. A
    // Close it claims is ignored, so QWidget::close returns false and the window stays up.
    bool event(QEvent *event) override
    {
        if (engine) {
            if (auto handled = engine->handleTopLevelEvent(event)) {
                if (event->type() == QEvent::Close)
                    event->ignore();
                return *handled;
            }
        }
        // Reached only for a Close the hook lets through, so a "closed" entry marks the real
        // close.
        if (event->type() == QEvent::Close && log)
            log->push_back("closed");
        return QWidget::event(event);
    }
};

struct CloseFixture : ::testing::Test {
    // ManualSleeper records each requested duration and keeps that sleep pending until releaseAll,
    // so tests can check timed waits and end them.
    std::shared_ptr<test::ManualSleeper> sleeper = std::make_shared<test::ManualSleeper>();
    test::ScopedUiSleeper scopedSleeper{sleeper};
    std::vector<std::string> log;
    HostWindow window;
    QWidget *view = new QWidget(&window);
    // Declared after log, window and view so it is destroyed first, while the window and its child
    // view still exist.
    std::unique_ptr<engine::Engine> engine;

    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        engine = std::make_unique<engine::Engine>(engine::EngineProject{}, view);
        window.engine = engine.get();
        window.log = &log;
        installCloseFlushHook(engine.get());
        window.show();
        ASSERT_TRUE(processEventsUntil([&] { return window.isVisible(); }));
    }

    bool closed() const { return std::find(log.begin(), log.end(), "closed") != log.end(); }
};

// A flush body that suspends until release is set, then logs name + " flushed" so tests can see
// the completion order.
QCoro::Task<> waitFor(std::shared_ptr<AsyncEvent> release, std::vector<std::string> *log, std::string name)
{
    co_await awaitEvent(release);
    log->push_back(name + " flushed");
}

} // namespace

TEST_F(CloseFixture, TheFirstCloseWaitsForEveryFlushThenTheWindowCloses)
{
    auto first = std::make_shared<AsyncEvent>();
    auto second = std::make_shared<AsyncEvent>();
    CloseFlushRegistration a([&, first] { return waitFor(first, &log, "editor"); });
    CloseFlushRegistration b([&, second] { return waitFor(second, &log, "store"); });

    // The close is held while flushes run: both calls return false and the window stays visible.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    // Closing again while flushing changes nothing.
    EXPECT_FALSE(window.close());
    // The second flush is released first. After "store flushed" the window is still up, so the
    // close waits for every flush, whatever order they finish in.
    second->set();
    ASSERT_TRUE(processEventsUntil([&] { return log.size() == 1; }));
    EXPECT_TRUE(window.isVisible());
    first->set();
    ASSERT_TRUE(processEventsUntil([&] { return closed(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"store flushed", "editor flushed", "closed"}));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(CloseFixture, AFlushThatNeverEndsHoldsTheCloseOnlyUntilTheLimit)
{
    // Each call awaits a fresh event that nothing ever sets, so this flush never ends on its own.
    CloseFlushRegistration stuck([] { return awaitEvent(std::make_shared<AsyncEvent>()); });
    EXPECT_FALSE(window.close());
    ASSERT_TRUE(processEventsUntil([&] { return sleeper->pendingCount() == 1; }));
    // The hook's single pending sleep is exactly kCloseFlushLimit; releasing it lets the limit
    // elapse.
    EXPECT_EQ(sleeper->durations, std::vector<std::chrono::milliseconds>{kCloseFlushLimit});
    EXPECT_TRUE(window.isVisible());
    sleeper->releaseAll();
    ASSERT_TRUE(processEventsUntil([&] { return closed(); }));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(CloseFixture, WithNothingToFlushTheWindowClosesOnTheNextTurn)
{
    EXPECT_FALSE(window.close());
    ASSERT_TRUE(processEventsUntil([&] { return closed(); }));
}

TEST_F(CloseFixture, AThemeChosenJustBeforeClosingIsStoredBeforeTheWindowGoes)
{
    auto store = std::make_shared<test::RecordingSecureStore>();
    test::ScopedStore scopedStore(store);
    // Two changes leave one delayed save of kThemeSaveDelay pending, and the value stored at close
    // is "dark" from setDarkMode.
    setThemeMode(AppThemeMode::light);
    setDarkMode(true);
    ASSERT_EQ(sleeper->durations, std::vector<std::chrono::milliseconds>{kThemeSaveDelay});

    EXPECT_FALSE(window.close());
    ASSERT_TRUE(processEventsUntil([&] { return closed(); }));
    EXPECT_EQ(store->writes, (std::vector<std::pair<std::string, std::string>>{{kThemeModeKey, "dark"}}));

    // The delayed save finds its work done.
    sleeper->releaseAll();
    // Still one write: the save done at close is not repeated when the delayed save runs.
    EXPECT_EQ(store->writes.size(), 1u);
}

TEST_F(CloseFixture, SecureStoreWritesAlreadySentAreCarriedOutBeforeTheWindowGoes)
{
    // The plug-in's side: writes are held until the test answers them; a flush answers after them.
    engine::MethodChannel plugin(engine->messenger(), kSecureStorageChannel);
    std::vector<std::unique_ptr<engine::MethodResult>> heldWrites;
    std::unique_ptr<engine::MethodResult> heldFlush;
    // Every call is logged, so the final log also shows that only a write and a flush reached the
    // plugin.
    plugin.setMethodCallHandler([&](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
        log.push_back("plugin " + call.method);
        if (call.method == "write")
            heldWrites.push_back(std::move(result));
        else if (call.method == "flush")
            heldFlush = std::move(result);
        else
            result->success();
    });
    ChannelSecureStore store(engine->messenger());
    bool written = false;
    // Detached so the write stays in flight, held by the plugin, while the window is closed.
    detach([](ChannelSecureStore *target, bool *done) -> QCoro::Task<> {
        co_await target->write("marlix_language", "fr");
        *done = true;
    }(&store, &written));
    ASSERT_TRUE(processEventsUntil([&] { return heldWrites.size() == 1; }));

    EXPECT_FALSE(window.close());
    ASSERT_TRUE(processEventsUntil([&] { return heldFlush != nullptr; }));
    // The write is answered before the flush. The log then shows the close coming after both, and
    // written confirms the write's caller resumed.
    heldWrites.front()->success();
    heldFlush->success();
    ASSERT_TRUE(processEventsUntil([&] { return closed(); }));
    EXPECT_TRUE(written);
    EXPECT_EQ(log, (std::vector<std::string>{"plugin write", "plugin flush", "closed"}));
}
