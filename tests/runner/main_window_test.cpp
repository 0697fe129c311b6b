#include "channel_call.h"
#include "fake_platform.h"
#include "main_window.h"
#include "native_plugins.h"
#include "platform/clipboard_text.h"
#include "runner_entry.h"
#include "screen_security.h"
#include "window_placement.h"
#include "support/run_task.h"

#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace marlix::engine;
using namespace marlix::runner;
using marlix::test::callMethod;
using marlix::test::mapOf;
using marlix::test::processEventsUntil;

namespace {

EngineProject projectWithModule(const QString &path)
{
    EngineProject project;
    project.applicationModulePath = path;
    return project;
}

struct WindowFixture : ::testing::Test {
    marlix::test::FakePlatform fakes;
    std::unique_ptr<MainWindow> window;
    // Where create() opens the window, and how.
    QRect placeAt{10, 10, 1100, 780};
    bool startMaximized = false;
    QString placementFile;

    bool create(const QString &module = QStringLiteral(TEST_MODULE_PATH), bool withPlugins = false)
    {
        fakes.capture->probe = [this] {
            auto *controller = window ? window->viewController() : nullptr;
            const bool channels = controller && controller->engine()
                && controller->engine()->messenger()->hasHandler(screenSecurityChannelName);
            return std::string(channels ? " after the channels" : "");
        };
        auto log = fakes.log;
        window = std::make_unique<MainWindow>(projectWithModule(module), fakes.platform([log, withPlugins](Engine *engine) {
            const bool channels = engine->messenger()->hasHandler(screenSecurityChannelName);
            log->push_back(std::string("plugins") + (channels ? " after the channels" : ""));
            if (withPlugins)
                registerNativePlugins(engine);
        }));
        window->setPlacementFile(placementFile);
        window->setStartMaximized(startMaximized);
        const bool created = window->createWindow(QStringLiteral("Marlix Note"), placeAt.topLeft(), placeAt.size());
        fakes.capture->probe = nullptr;
        return created;
    }

    Engine *engine() const { return window->viewController()->engine(); }

    MethodReply screenSecurity(const std::string &method, EncodableValue arguments = {})
    {
        return callMethod(*engine()->messenger(), screenSecurityChannelName, method, std::move(arguments));
    }

    void waitUntilShown() { ASSERT_TRUE(processEventsUntil([&] { return window->isVisible(); })); }

    void drop(const QList<QUrl> &urls, bool *accepted = nullptr, QWidget *target = nullptr, QString text = {})
    {
        QMimeData data;
        if (!urls.isEmpty())
            data.setUrls(urls);
        // File managers also offer the paths as text.
        if (!text.isEmpty())
            data.setText(text);
        if (!target)
            target = window.get();
        // As a drag does it: the drop goes to whoever accepted the drag entering.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        if (accepted)
            *accepted = enter.isAccepted() && event.isAccepted();
    }
};

} // namespace

TEST_F(WindowFixture, SetsUpInOrderAndShowsOnlyAfterTheEnginesFirstFrame)
{
    ASSERT_TRUE(create());
    // Capture protection is on before anything can be seen or asked, the channels come after
    // the plug-ins, and the window waits for the first frame.
    EXPECT_EQ(*fakes.log, (marlix::test::Log{"plugins", "affinity exclude"}));
    EXPECT_TRUE(engine()->messenger()->hasHandler(screenSecurityChannelName));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->childWindow(), window->viewController()->view());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Marlix Note"));
    EXPECT_EQ(window->geometry(), QRect(10, 10, 1100, 780));
    EXPECT_EQ(window->viewController()->view()->size(), QSize(1100, 780));

    waitUntilShown();
    EXPECT_TRUE(window->captureProtection());
    EXPECT_EQ(fakes.capture->current, DisplayAffinity::excludeFromCapture);
}

TEST_F(WindowFixture, TheModulesFirstCallFindsTheScreenSecurityChannel)
{
    qputenv("MARLIX_TEST_ALLOW_CAPTURE", "1");
    ASSERT_TRUE(create());
    const bool allowed = processEventsUntil([&] { return fakes.capture->current == DisplayAffinity::none; });
    qunsetenv("MARLIX_TEST_ALLOW_CAPTURE");
    ASSERT_TRUE(allowed);
    // The app's "allow screenshots" arrives once it runs, never before protection was on.
    ASSERT_EQ(fakes.log->size(), 3u);
    EXPECT_EQ((*fakes.log)[0], "plugins");
    EXPECT_EQ((*fakes.log)[1], "affinity exclude");
    EXPECT_EQ((*fakes.log)[2].rfind("affinity none", 0), 0u);
    EXPECT_FALSE(window->captureProtection());
}

TEST_F(WindowFixture, ACreationThatFailsSetsNothingUpAndShowsNothing)
{
    EXPECT_FALSE(create(QStringLiteral("/nonexistent/app.so")));
    EXPECT_TRUE(fakes.log->empty());
    processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowFixture, SetSecureTakesOnlyABoolAndFallsBackToMonitorOnly)
{
    ASSERT_TRUE(create());
    waitUntilShown();
    struct Row {
        const char *name;
        EncodableValue arguments;
        bool secure;
    };
    const std::vector<Row> rows = {
        {"false", mapOf({{"secure", EncodableValue(false)}}), false},
        {"no arguments", EncodableValue(), true},
        {"false again", mapOf({{"secure", EncodableValue(false)}}), false},
        {"not a map", EncodableValue(EncodableList{EncodableValue(false)}), true},
        {"false again", mapOf({{"secure", EncodableValue(false)}}), false},
        {"key missing", mapOf({{"other", EncodableValue(false)}}), true},
        {"false again", mapOf({{"secure", EncodableValue(false)}}), false},
        {"a text", mapOf({{"secure", "no"}}), true},
        {"false again", mapOf({{"secure", EncodableValue(false)}}), false},
        {"an integer", mapOf({{"secure", EncodableValue(std::int32_t(0))}}), true},
        {"true", mapOf({{"secure", EncodableValue(true)}}), true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(screenSecurity("setSecure", row.arguments).isSuccess());
        EXPECT_EQ(window->captureProtection(), row.secure);
        EXPECT_EQ(fakes.capture->current, row.secure ? DisplayAffinity::excludeFromCapture : DisplayAffinity::none);
    }

    struct Refusal {
        const char *name;
        bool refuseExclude;
        bool refuseAll;
        marlix::test::Log asked;
    };
    const std::vector<Refusal> refusals = {
        {"exclude refused", true, false, {"affinity exclude (visible)", "affinity monitor (visible)"}},
        {"everything refused", false, true, {"affinity exclude (visible)", "affinity monitor (visible)"}},
    };
    for (const auto &row : refusals) {
        SCOPED_TRACE(row.name);
        fakes.capture->refuseExclude = row.refuseExclude;
        fakes.capture->refuseAll = row.refuseAll;
        fakes.log->clear();
        // Whatever the system did, the app is told it worked.
        EXPECT_TRUE(screenSecurity("setSecure", mapOf({{"secure", EncodableValue(true)}})).isSuccess());
        EXPECT_EQ(*fakes.log, row.asked);
    }
}

TEST_F(WindowFixture, SensitiveClipboardCallsAndUnknownMethods)
{
    ASSERT_TRUE(create());
    EXPECT_TRUE(screenSecurity("copySensitive").isSuccess());
    EXPECT_EQ(fakes.clipboard->text, std::u16string());
    EXPECT_EQ(fakes.clipboard->lastOwner, window.get());

    EXPECT_TRUE(screenSecurity("copySensitive", mapOf({{"text", "ABCD-EFGH-ملاحظة"}})).isSuccess());
    EXPECT_TRUE(screenSecurity("clearIfSame", mapOf({{"text", "something the user copied"}})).isSuccess());
    EXPECT_EQ(fakes.clipboard->text, std::u16string(u"ABCD-EFGH-ملاحظة"));
    EXPECT_TRUE(screenSecurity("clearIfSame", mapOf({{"text", "ABCD-EFGH-ملاحظة"}})).isSuccess());
    EXPECT_EQ(fakes.clipboard->text, std::nullopt);

    // Bad UTF-8 is copied with replacement characters, and a clear compares the same form.
    EXPECT_TRUE(screenSecurity("copySensitive", mapOf({{"text", EncodableValue(std::string("a\xFF"))}})).isSuccess());
    EXPECT_EQ(fakes.clipboard->text, (std::u16string{u'a', char16_t(0xFFFD)}));
    EXPECT_TRUE(screenSecurity("clearIfSame", mapOf({{"text", EncodableValue(std::string("a\xFF"))}})).isSuccess());
    EXPECT_EQ(fakes.clipboard->text, std::nullopt);

    EXPECT_TRUE(screenSecurity("setsecure").isNotImplemented());
    EXPECT_TRUE(screenSecurity("copy").isNotImplemented());
    // The runner serves no exact-alarm channel: the app takes exact alarms as allowed.
    EXPECT_TRUE(callMethod(*engine()->messenger(), "marlix_note/reminder_alarm", "canScheduleExactAlarms").isNotImplemented());
}

TEST(ScreenSecurityCalls, WithoutAWindowTheClipboardIsLeftAloneAndTheCallStillSucceeds)
{
    marlix::test::FakePlatform fakes;
    MainWindow window(projectWithModule(QStringLiteral(TEST_MODULE_PATH)), fakes.platform());
    ASSERT_FALSE(window.hasNativeWindow());
    fakes.clipboard->text = u"what the user copied";
    for (const char *method : {"copySensitive", "clearIfSame"}) {
        SCOPED_TRACE(method);
        std::optional<QByteArray> reply;
        auto result = std::make_unique<MethodResult>([&](const QByteArray &bytes) { reply = bytes; },
                                                     &StandardMethodCodec::instance());
        handleScreenSecurityCall(window, MethodCall{method, mapOf({{"text", "what the user copied"}})}, std::move(result));
        ASSERT_TRUE(reply.has_value());
        EXPECT_TRUE(StandardMethodCodec::instance().decodeReply(*reply).isSuccess());
        EXPECT_EQ(fakes.clipboard->text, std::u16string(u"what the user copied"));
        EXPECT_TRUE(fakes.log->empty());
    }
}

TEST(ClipboardText, TheBlockSizeBoundsTheReadWithOrWithoutANul)
{
    const char16_t held[] = {u'a', u'b', u'c', u'\0', u'x'};
    const char16_t unterminated[] = {u'k', u'e', u'y', u'1'};
    struct Row {
        const char *name;
        const char16_t *block;
        std::size_t bytes;
        std::u16string_view text;
    };
    const std::vector<Row> rows = {
        {"ends at its NUL", held, sizeof held, u"abc"},
        {"no NUL: the whole block and not one unit more", unterminated, sizeof unterminated, u"key1"},
        {"a block smaller than its text", unterminated, 2 * sizeof(char16_t), u"ke"},
        {"an odd last byte is dropped", unterminated, 2 * sizeof(char16_t) + 1, u"ke"},
        {"empty block", unterminated, 0, u""},
        {"no block", nullptr, 16, u""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(boundedClipboardText(row.block, row.bytes), row.text);
    }
}

TEST_F(WindowFixture, DroppedFilesGoToTheAppInOneCallInTheirOrder)
{
    ASSERT_TRUE(create());
    MethodChannel incoming(engine()->messenger(), incomingChannelName);
    std::vector<MethodCall> calls;
    incoming.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        calls.push_back(call);
        result->success();
    });

    bool accepted = false;
    drop({QUrl::fromLocalFile(QStringLiteral("/home/u/b.md")), QUrl(QStringLiteral("https://marlix.example/x")),
          QUrl::fromLocalFile(QStringLiteral("/home/u/ملاحظة.txt")), QUrl::fromLocalFile(QStringLiteral("/home/u/a.md"))},
         &accepted);
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(processEventsUntil([&] { return !calls.empty(); }));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "files");
    EXPECT_EQ(calls[0].arguments, EncodableValue(EncodableList{EncodableValue("/home/u/b.md"),
                                                                EncodableValue("/home/u/ملاحظة.txt"),
                                                                EncodableValue("/home/u/a.md")}));

    // Nothing that is a file: nothing is sent.
    drop({QUrl(QStringLiteral("https://marlix.example/x"))}, &accepted);
    EXPECT_FALSE(accepted);
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(calls.size(), 1u);
    incoming.setMethodCallHandler({});

    // With the engine gone a drop goes nowhere, and nothing breaks.
    window->close();
    ASSERT_TRUE(processEventsUntil([&] { return window->viewController() == nullptr; }));
    drop({QUrl::fromLocalFile(QStringLiteral("/home/u/c.md"))}, &accepted);
}

TEST_F(WindowFixture, FilesDroppedBeforeTheModuleListensAreHeldUntilItDoes)
{
    ASSERT_TRUE(create());
    bool accepted = false;
    drop({QUrl::fromLocalFile(QStringLiteral("/home/u/early.md"))}, &accepted);
    EXPECT_TRUE(accepted);
    drop({QUrl::fromLocalFile(QStringLiteral("/home/u/second.md"))});
    // Still starting: nobody serves the channel for a while.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    MethodChannel incoming(engine()->messenger(), incomingChannelName);
    std::vector<EncodableValue> received;
    incoming.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        received.push_back(call.arguments);
        result->success();
    });
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], EncodableValue(EncodableList{EncodableValue("/home/u/early.md")}));
    EXPECT_EQ(received[1], EncodableValue(EncodableList{EncodableValue("/home/u/second.md")}));
    // Sent once: a later handler change does not send them again.
    incoming.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        received.push_back(call.arguments);
        result->success();
    });
    drop({QUrl::fromLocalFile(QStringLiteral("/home/u/late.md"))});
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received[2], EncodableValue(EncodableList{EncodableValue("/home/u/late.md")}));
}

TEST_F(WindowFixture, AFileDroppedOnATextFieldReachesTheAppAndLeavesTheFieldAlone)
{
    ASSERT_TRUE(create());
    waitUntilShown();
    auto *field = new QLineEdit;
    field->setText(QStringLiteral("typed"));
    engine()->setRootWidget(field);
    ASSERT_TRUE(processEventsUntil([&] { return field->isVisible(); }));
    MethodChannel incoming(engine()->messenger(), incomingChannelName);
    std::vector<EncodableValue> received;
    incoming.setMethodCallHandler([&](const MethodCall &call, std::unique_ptr<MethodResult> result) {
        received.push_back(call.arguments);
        result->success();
    });

    const QString path = QStringLiteral("/home/u/notes.md");
    bool accepted = false;
    drop({QUrl::fromLocalFile(path)}, &accepted, field, path);
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], EncodableValue(EncodableList{EncodableValue(path.toStdString())}));
    EXPECT_EQ(field->text(), QStringLiteral("typed"));

    // Plain text dragged onto the field is still the field's to take.
    drop({}, &accepted, field, QStringLiteral(" more"));
    EXPECT_TRUE(field->text().contains(QStringLiteral("more")));
    processEventsUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(WindowFixture, ClosingGoesToTheModuleFirstThenTearsDownAndEndsTheLoop)
{
    ASSERT_TRUE(create());
    waitUntilShown();
    window->setExitOnClose(true);
    int closesSeen = 0;
    bool channelsGoneAtShutdown = false;
    QObject::connect(engine(), &Engine::shuttingDown, [&, messenger = engine()->messenger()] {
        channelsGoneAtShutdown = !messenger->hasHandler(screenSecurityChannelName);
    });
    // Like the app: the first close is held (to flush saves), the next one goes through.
    engine()->setTopLevelEventHook([&](QEvent *event) { return event->type() == QEvent::Close && ++closesSeen == 1; });

    EXPECT_FALSE(window->close());
    EXPECT_EQ(closesSeen, 1);
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->viewController(), nullptr);

    // The application's own loop, set up as the entry sets it up: it ends when the window goes.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QTimer::singleShot(0, window.get(), [&] { window->close(); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    limit.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    limit.stop();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    EXPECT_EQ(closesSeen, 2);
    EXPECT_TRUE(channelsGoneAtShutdown);
    EXPECT_EQ(window->viewController(), nullptr);
    EXPECT_FALSE(window->isVisible());
}

namespace {

// A control of the module that closes the window from its own click handler and then goes on
// using itself, as a "quit" button or a menu item does.
class ClosingButton : public QWidget {
public:
    int clicksHandled = 0;
    bool *finished = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent *) override
    {
        window()->close();
        ++clicksHandled;
        setToolTip(QStringLiteral("clicked"));
        *finished = true;
    }
};

} // namespace

TEST_F(WindowFixture, AWidgetThatClosesTheWindowFromItsOwnHandlerOutlivesThatHandler)
{
    ASSERT_TRUE(create());
    waitUntilShown();
    auto *button = new ClosingButton;
    bool finished = false;
    button->finished = &finished;
    engine()->setRootWidget(button);
    ASSERT_TRUE(processEventsUntil([&] { return button->isVisible(); }));
    QPointer<ClosingButton> watched = button;

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(finished);
    // Torn down after the click has returned, not inside it.
    ASSERT_TRUE(processEventsUntil([&] { return window->viewController() == nullptr; }));
    EXPECT_TRUE(watched.isNull());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowFixture, KeepsItsMinimumSizeAndGivesTheViewTheFocusOnActivation)
{
    ASSERT_TRUE(create());
    waitUntilShown();
    EXPECT_EQ(window->minimumSize(), minimumPhysicalSize);
    window->resize(100, 100);
    EXPECT_EQ(window->size(), QSize(420, 560));

    auto *other = new QLineEdit(window.get());
    other->show();
    other->setFocus();
    ASSERT_EQ(window->focusWidget(), other);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window.get(), &activate);
    EXPECT_EQ(window->focusWidget(), window->viewController()->view());
}

TEST_F(WindowFixture, ClosedItKeepsItsPlaceSizeAndMaximisedStateForTheNextStart)
{
    QTemporaryDir dir;
    placementFile = dir.filePath(QStringLiteral("window.json"));
    // Inside the offscreen screen, above the window's smallest size.
    const QRect moved(40, 30, 520, 570);
    auto closeAndTearDown = [&] {
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(processEventsUntil([&] { return window->viewController() == nullptr; }));
        return loadWindowPlacement(placementFile);
    };

    ASSERT_TRUE(create());
    waitUntilShown();
    window->setGeometry(moved);
    QCoreApplication::processEvents();
    auto kept = closeAndTearDown();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->normal, moved);
    EXPECT_FALSE(kept->maximized);

    // Maximised: the state is kept with the place it had before, where a restore lands.
    window.reset();
    ASSERT_TRUE(create());
    waitUntilShown();
    window->setGeometry(moved);
    window->showMaximized();
    ASSERT_TRUE(processEventsUntil([&] { return window->isMaximized(); }));
    kept = closeAndTearDown();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->maximized);
    EXPECT_EQ(kept->normal, moved);

    // The next start opens as it was left.
    const WindowPlacement start = startingWindowPlacement(placementFile);
    window.reset();
    placeAt = start.normal;
    startMaximized = start.maximized;
    ASSERT_TRUE(create());
    waitUntilShown();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(window->normalGeometry(), moved);

    // A window that was never shown keeps nothing of its own.
    QFile::remove(placementFile);
    window.reset();
    ASSERT_TRUE(create());
    window.reset();
    EXPECT_FALSE(loadWindowPlacement(placementFile));
}

TEST_F(WindowFixture, TitleBarFollowsTheDesktopSetting)
{
    fakes.theme->dark = true;
    ASSERT_TRUE(create());
    EXPECT_EQ(fakes.log->front(), "title bar dark");
    fakes.log->clear();
    fakes.theme->change(false);
    fakes.theme->change(std::nullopt); // unreadable: nothing changes
    fakes.theme->change(true);
    EXPECT_EQ(*fakes.log, (marlix::test::Log{"title bar light", "title bar dark"}));
}

TEST_F(WindowFixture, ASecondStartBringsTheWindowBackOnlyOnceItIsShown)
{
    ASSERT_TRUE(create());
    window->bringToFront();
    EXPECT_FALSE(window->isVisible());
    waitUntilShown();
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    window->bringToFront();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowFixture, FontChangesReloadTheEnginesFonts)
{
    ASSERT_TRUE(create());
    int reloads = 0;
    QObject::connect(engine(), &Engine::systemFontsReloaded, [&] { ++reloads; });
    QEvent change(QEvent::ApplicationFontChange);
    QCoreApplication::sendEvent(window.get(), &change);
    emit qGuiApp->fontDatabaseChanged();
    EXPECT_EQ(reloads, 2);
}

TEST(NativePlugins, EachGetsTheRegistrarOfItsNameInOrder)
{
    EngineProject project;
    project.applicationModulePath = QStringLiteral(TEST_MODULE_PATH);
    ViewController controller(100, 100, project);
    ASSERT_NE(controller.engine(), nullptr);
    static std::vector<std::string> seen;
    seen.clear();
    const std::vector<NativePlugin> table = {
        {"first", [](PluginRegistrar *r) { seen.push_back("first got " + r->name()); }},
        {"second", [](PluginRegistrar *r) { seen.push_back("second got " + r->name()); }},
    };
    registerNativePlugins(controller.engine(), table);
    EXPECT_EQ(seen, (std::vector<std::string>{"first got first", "second got second"}));

    std::vector<std::string> names;
    for (const auto &plugin : nativePlugins())
        names.push_back(plugin.registrarName);
    EXPECT_EQ(names, (std::vector<std::string>{"secure_storage", "location", "device_auth", "share", "url_opener"}));
}

TEST_F(WindowFixture, TheFivePluginsAnswerOnTheirChannelsOnceTheWindowIsMade)
{
    QStandardPaths::setTestModeEnabled(true);
    ASSERT_TRUE(create(QStringLiteral(TEST_MODULE_PATH), true));
    // Calls that touch nothing outside: a read of a missing key, and refused arguments.
    struct Row {
        const char *channel;
        const char *method;
        EncodableValue arguments;
    };
    const std::vector<Row> rows = {
        {"marlix_note/secure_storage", "read", mapOf({{"key", "marlix_runner_test_missing"}})},
        {"marlix_note/location", "currentPosition", mapOf({{"timeLimitMs", EncodableValue(std::int32_t(-1))}})},
        {"marlix_note/device_auth", "authenticate", EncodableValue()},
        {"marlix_note/share", "shareText", EncodableValue()},
        {"marlix_note/url_opener", "canOpen", mapOf({{"url", "file:///etc/passwd"}})},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.channel);
        EXPECT_FALSE(callMethod(*engine()->messenger(), row.channel, row.method, row.arguments).isNotImplemented());
    }
    QStandardPaths::setTestModeEnabled(false);
}
