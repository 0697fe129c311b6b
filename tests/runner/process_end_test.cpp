// The ends of the program other than the window's close: each runs the flush, bounded, before
// the event loop ends or the handler returns. The Windows handlers hand their messages to the
// same ProcessEnd; on Windows they are called here with the messages themselves.
#include "platform/end_signals.h"
#include "process_end.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace marlix::runner {
namespace {

using namespace std::chrono_literals;

// A flush that takes `takes` on the event loop and counts its runs and ends.
struct FlushProbe {
    explicit FlushProbe(std::chrono::milliseconds takes) : takes(takes) {}
    // A flush still waiting ends with its test: no frame of it is left to the end of the program.
    ~FlushProbe()
    {
        if (!waiting)
            return;
        waiting->start(0);
        QElapsedTimer clock;
        clock.start();
        while (waiting && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ProcessEnd::Flush flush()
    {
        return [this]() -> QCoro::Task<> {
            ++started;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(takes);
            waiting = &timer;
            co_await qCoro(timer).waitForTimeout();
            waiting = nullptr;
            ++finished;
        };
    }
    std::chrono::milliseconds takes;
    int started = 0;
    int finished = 0;
    QTimer *waiting = nullptr;
};

// Runs the application's event loop until something calls exit; -1 when nothing did in time.
int runEventLoop(std::chrono::milliseconds limit = 10s)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(limit);
    return QCoreApplication::exec();
}

TEST(ProcessEnd, ARequestToEndFlushesFirstThenEndsTheLoopOnce)
{
    FlushProbe probe(50ms);
    ProcessEnd end(probe.flush());
    QTimer::singleShot(0, [&] {
        end.requestEnd();
        end.requestEnd(); // a second TERM while the first flushes
    });
    EXPECT_EQ(runEventLoop(), 0);
    EXPECT_EQ(probe.started, 1);
    EXPECT_EQ(probe.finished, 1);
    EXPECT_TRUE(end.isEnding());
}

TEST(ProcessEnd, AFlushThatHangsIsWaitedForOnlyUpToTheLimit)
{
    FlushProbe probe(1h);
    ProcessEnd end(probe.flush(), 100ms);
    QTimer::singleShot(0, [&] { end.requestEnd(); });
    EXPECT_EQ(runEventLoop(5s), 0);
    EXPECT_EQ(probe.started, 1);
    EXPECT_EQ(probe.finished, 0);
}

TEST(ProcessEnd, TheSessionEndingFlushesBeforeTheHandlerReturns)
{
    FlushProbe probe(50ms);
    ProcessEnd end(probe.flush());
    // WM_QUERYENDSESSION: written before the answer; the program stays (it may be cancelled).
    EXPECT_TRUE(end.queryEndSession());
    EXPECT_EQ(probe.finished, 1);
    EXPECT_FALSE(end.isEnding());
    // WM_ENDSESSION that says the session goes on after all: nothing to do.
    end.endSession(false);
    EXPECT_EQ(probe.started, 1);
    // It really ends: what was typed since is written before the handler returns.
    int finishedWhenReturned = -1;
    QTimer::singleShot(0, [&] {
        end.endSession(true);
        finishedWhenReturned = probe.finished;
    });
    EXPECT_EQ(runEventLoop(), 0);
    EXPECT_EQ(finishedWhenReturned, 2);
    EXPECT_TRUE(end.isEnding());
}

TEST(ProcessEnd, AConsoleCloseOnItsOwnThreadWaitsForTheFlushOnTheUiThread)
{
    FlushProbe probe(100ms);
    ProcessEnd end(probe.flush());
    bool handled = false;
    int finishedWhenReturned = -1;
    std::thread console([&] {
        handled = end.consoleEvent(ProcessEnd::ConsoleEvent::close);
        finishedWhenReturned = probe.finished;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    EXPECT_EQ(runEventLoop(), 0);
    console.join();
    EXPECT_TRUE(handled);
    EXPECT_EQ(finishedWhenReturned, 1);
}

TEST(ProcessEnd, AConsoleInterruptIsARequestToEnd)
{
    FlushProbe probe(10ms);
    ProcessEnd end(probe.flush());
    EXPECT_TRUE(end.consoleEvent(ProcessEnd::ConsoleEvent::interrupt));
    EXPECT_EQ(runEventLoop(), 0);
    EXPECT_EQ(probe.finished, 1);
}

#ifndef Q_OS_WIN
TEST(EndSignals, TermIntAndHupEachFlushAndEndTheLoop)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        FlushProbe probe(20ms);
        ProcessEnd end(probe.flush());
        auto handlers = installEndSignals(end);
        QTimer::singleShot(0, [number] { ::raise(number); });
        EXPECT_EQ(runEventLoop(), 0);
        EXPECT_EQ(probe.finished, 1);
    }
    // Uninstalled again: the defaults are back (SIGHUP's would end this test program).
    struct sigaction now {};
    ::sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(EndSignals, WindowMessagesAreNotSessionEndsHere)
{
    FlushProbe probe(1ms);
    ProcessEnd end(probe.flush());
    qintptr result = 7;
    EXPECT_FALSE(handleSessionEndMessage(end, "xcb_generic_event_t", nullptr, &result));
    EXPECT_FALSE(handleConsoleControl(end, 2));
    EXPECT_EQ(probe.started, 0);
}
#else
TEST(EndSignals, TheWindowsHandlersRunTheFlush)
{
    FlushProbe probe(20ms);
    ProcessEnd end(probe.flush());
    MSG query{};
    query.message = WM_QUERYENDSESSION;
    qintptr result = 0;
    ASSERT_TRUE(handleSessionEndMessage(end, "windows_generic_MSG", &query, &result));
    EXPECT_EQ(result, TRUE);
    EXPECT_EQ(probe.finished, 1);
    EXPECT_TRUE(handleConsoleControl(end, CTRL_SHUTDOWN_EVENT));
    EXPECT_EQ(probe.finished, 2);
    MSG ending{};
    ending.message = WM_ENDSESSION;
    ending.wParam = TRUE;
    bool taken = false;
    QTimer::singleShot(0, [&] { taken = handleSessionEndMessage(end, "windows_generic_MSG", &ending, &result); });
    EXPECT_EQ(runEventLoop(), 0);
    EXPECT_TRUE(taken);
    EXPECT_EQ(probe.finished, 3);
}
#endif

} // namespace
} // namespace marlix::runner
