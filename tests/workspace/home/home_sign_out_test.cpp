// Sign-out from the home against the local note server: what the pane holds is written first,
// and nothing the server has not accepted goes without a question.

#include "workspace/archive/workspace_fixture.h"
#include "workspace/editor/editor_test_support.h"

#include "account/screens/account_screens.h"
#include "core/local_note_server.h"
#include "core/note_api_client.h"
#include "core/state_error.h"
#include "core/sync_engine.h"
#include "shell/app_lock_status.h"
#include "core/async_utils.h"
#include "core/files_service.h"
#include "shell/overlay_route.h"
#include "shell/ui_timing.h"
#include "shell/texts/app_texts.h"
#include <QLineEdit>
#include "workspace/editor/directional_text_field.h"
#include "workspace/editor/editor_attachments.h"
#include "workspace/editor/running_uploads.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/editor/rich_text_body.h"
#include "workspace/home/home_screen.h"
#include "workspace/home/side_pane.h"

#include <QToolButton>

namespace marlix {
namespace {

using test::processEventsUntil;
using test::runTask;

// Signs in against a local note server through a real API client and sync engine. Each test opens
// a wide home and types into a new pane note whose autosave is held, so the note is still
// unwritten when sign-out or a lifecycle change starts.
class HomeSignOutTest : public test::WorkspaceFixture {
protected:
    void signIn() override
    {
        client = std::make_shared<NoteApiClient>(server.baseUrl());
        // The sync engine uses the same client, so every push is recorded by `server`.
        installSyncEngine(sessionHolder(), client);
        AccountServiceOptions options;
        options.client = client;
        account::setAccountServiceOptions(options);
        // A new account per call; its email, token and uid start the session.
        account = server.signUp("home");
        runTask(sessionHolder().startSession(account.email, account.token, account.uid));
        // Sets a fixed 32-byte data key so that notes can be stored encrypted.
        runTask(encryptionSession().setDataKey(SecretBytes(std::string(32, 'k'))));
    }

    void TearDown() override
    {
        // The base teardown runs first; then the engine factory and account options are reset so
        // that no later test reuses this server's client.
        test::WorkspaceFixture::TearDown();
        sessionHolder().setSyncEngineFactory({});
        account::setAccountServiceOptions({});
    }

    // A wide home with the real pane editor, whose autosave waits until the test ends.
    void openHomeWithTypedNote(const QString &text)
    {
        // Replaces any earlier navigator, which matters when a test opens the home twice.
        nav = std::make_unique<Navigator>();
        nav->resize(1280, 780);
        HomeServices services;
        services.clock = clock;
        services.editorServices.clock = clock;
        // Every editor wait goes through heldSleeper, which never finishes here, so the autosave
        // cannot write on its own.
        services.editorServices.sleeper = heldSleeper;
        services.editorServices.attachmentDeleter = blobs;
        services.runStartupChecks = []() -> QCoro::Task<> { co_return; };
        if (files)
            services.editorServices.files = files;
        // The account sign-out is replaced only when a test set atSignOut: the hook runs first,
        // then the account service signs out.
        if (atSignOut)
            services.signOutAccount = [this]() -> QCoro::Task<> {
                atSignOut();
                AccountService service = account::makeAccountService();
                co_await service.signOutAccount();
            };
        home = new HomeScreen(std::move(services));
        nav->push(new AppRoute(home));
        nav->show();
        // The window must be exposed and active so that the key clicks below reach it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        QApplication::setActiveWindow(nav.get());
        ASSERT_TRUE(processEventsUntil([&] { return home->controller()->hasDelivered(); }));
        // Ctrl+N from the search field opens a new note in the pane editor.
        QTest::keyClick(static_cast<QWidget *>(home->searchField()), Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(processEventsUntil([&] { return qobject_cast<NoteEditorScreen *>(home->paneEditor()) != nullptr; }));
        editor = qobject_cast<NoteEditorScreen *>(home->paneEditor());
        auto *field = editor->richTextBody()->field();
        field->setFocus();
        QTest::keyClicks(field, text);
        QApplication::processEvents();
        // Nothing is written yet: the autosave is still waiting.
        ASSERT_FALSE(editor->noteId());
    }

    void clickSignOut()
    {
        QTest::mouseClick(home->sidePaneWidget()->signOutButton(), Qt::LeftButton);
    }

    bool pushedNote(const QString &id)
    {
        // True once the server has recorded at least one PUT for that item id.
        return !server.requests("PUT", "/v1/items/" + id.toStdString()).empty();
    }

    test::LocalNoteServer server;
    std::shared_ptr<NoteApiClient> client;
    test::TestAccount account;
    struct HeldSleeper final : Sleeper {
        // Waits on `release`, which nothing in these tests sets.
        QCoro::Task<> sleep(std::chrono::milliseconds) override { co_await awaitEvent(release); }
        std::shared_ptr<AsyncEvent> release = std::make_shared<AsyncEvent>();
    };
    std::shared_ptr<HeldSleeper> heldSleeper = std::make_shared<HeldSleeper>();
    // The pane's attachments go to this server when set; `atSignOut` looks at the session just
    // before it ends.
    std::shared_ptr<FilesService> files;
    std::function<void()> atSignOut;
    HomeScreen *home = nullptr;
    QPointer<NoteEditorScreen> editor;
};

// With a working server, sign-out writes and pushes the typed note, then ends the session and
// locks the app without asking anything.
TEST_F(HomeSignOutTest, ThePaneIsWrittenAndUploadedBeforeASilentSignOut)
{
    openHomeWithTypedNote(QStringLiteral("Buy milk"));
    bool asked = false;
    // Any OverlayRoute put on top of the stack counts as the question.
    QObject::connect(nav.get(), &Navigator::routesChanged, [&] {
        if (qobject_cast<OverlayRoute *>(nav->topRoute()))
            asked = true;
    });
    clickSignOut();
    ASSERT_TRUE(processEventsUntil([&] { return !sessionHolder().user(); }));
    EXPECT_FALSE(asked);
    EXPECT_FALSE(appLockStatus().isUnlocked());
    ASSERT_TRUE(editor && editor->noteId());
    EXPECT_TRUE(pushedNote(*editor->noteId()));
}

TEST_F(HomeSignOutTest, AChangeTheServerRefusesIsAskedAboutAndCancelKeepsTheSession)
{
    // Every item PUT fails with 503, up to 1000 times, so the note can never be accepted.
    server.addFault({{"method", "PUT"}, {"path", "/v1/items/"}, {"status", 503}, {"count", 1000}});
    openHomeWithTypedNote(QStringLiteral("Do not lose me"));
    clickSignOut();
    ASSERT_TRUE(processEventsUntil([&] { return dialogButton("dialogNo") != nullptr; }));
    // The question is the unsynced-notes warning.
    EXPECT_EQ(dialogMessage(), currentTexts().unsyncedNotesWarning());
    // The typed text was written before the question.
    ASSERT_TRUE(editor->noteId());
    ASSERT_TRUE(stored(*editor->noteId()));
    EXPECT_EQ(stored(*editor->noteId())->body, QStringLiteral("Do not lose me"));

    // "No" closes the dialog, leaving only the home route (depth 1), with the user still signed in
    // and the controller no longer signing out.
    QTest::mouseClick(dialogButton("dialogNo"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return nav->depth() == 1; }));
    QApplication::processEvents();
    EXPECT_TRUE(sessionHolder().user());
    EXPECT_FALSE(home->controller()->isSigningOut());

    // Asked again, and this time the user goes.
    clickSignOut();
    // A second click asks again, and "Yes" ends the session even though the note is still unsent.
    ASSERT_TRUE(processEventsUntil([&] { return dialogButton("dialogYes") != nullptr; }));
    QTest::mouseClick(dialogButton("dialogYes"), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return !sessionHolder().user(); }));
}

TEST_F(HomeSignOutTest, LeavingTheForegroundWritesThePaneAtOnce)
{
    openHomeWithTypedNote(QStringLiteral("Half a thought"));
    // Coming to the foreground writes nothing.
    home->controller()->onAppLifecycleChange(Qt::ApplicationActive);
    QApplication::processEvents();
    EXPECT_FALSE(editor->noteId());
    // Becoming inactive writes the pane at once, without waiting for the held autosave.
    home->controller()->onAppLifecycleChange(Qt::ApplicationInactive);
    ASSERT_TRUE(processEventsUntil([&] { return editor && editor->noteId().has_value(); }));
    EXPECT_EQ(stored(*editor->noteId())->body, QStringLiteral("Half a thought"));
}

TEST_F(HomeSignOutTest, SignOutWithoutAStoreIsAStateError)
{
    openHomeWithTypedNote(QStringLiteral("x"));
    runTask(sessionHolder().signOutLocally());
    // After a local sign-out there is no store, and signOutFromHome throws StateError.
    EXPECT_THROW(runTask(home->controller()->signOutFromHome()), StateError);
}


// Runs twice. In the first round the file upload answers within the sign-out grace and lands in
// the note. In the second round the grace runs out first, so the file is left out of the note and
// its blob is deleted.
TEST_F(HomeSignOutTest, AFileStillUploadingLandsInItsNoteOrIsTakenAwayFirst)
{
    FilesServiceOptions options;
    options.baseUrl = server.baseUrl();
    files = std::make_shared<FilesService>(std::move(options));
    struct AtSignOut {
        bool called = false;
        bool dirty = true;
        std::vector<AttachmentRecord> attachments;
        int blobStatus = 0;
    } seen;
    std::string blobPath;
    // Records state just before the account sign-out: whether the store still has dirty items, the
    // note's attachments, and the GET status of the first uploaded blob.
    atSignOut = [&] {
        seen.called = true;
        seen.dirty = sessionHolder().store()->hasDirtyItems();
        if (editor && editor->noteId())
            seen.attachments = stored(*editor->noteId())->attachments;
        const auto puts = server.requests("PUT", "/v1/files/");
        if (!puts.empty()) {
            blobPath = puts[0].at("path").get<std::string>();
            server.call("GET", blobPath, account.token, nullptr, &seen.blobStatus);
        }
    };

    for (bool inTime : {true, false}) {
        SCOPED_TRACE(inTime);
        if (!inTime) {
            // A second round on a new account: the first one has signed out.
            nav.reset();
            QApplication::processEvents();
            signIn();
            server.clearRequests();
            seen = {};
            blobPath.clear();
        }
        // The grace wait uses a manual sleeper that moves on only when advance is called.
        auto grace = std::make_shared<test::ManualSleeper>();
        const test::ShellSleeper shellSleeper(grace);
        openHomeWithTypedNote(QStringLiteral("With a file"));
        // Late enough, when it is not to make it, that the grace is over well before the answer.
        server.addFault({{"method", "PUT"}, {"path", "/v1/files/"}, {"delayMs", inTime ? 400 : 1500}});
        // Detached, so the upload runs alongside the sign-out started next.
        detach(editor->attachments()->uploadAttachmentBytes(QStringLiteral("plan.txt"), QByteArray("the plan")));
        clickSignOut();
        // The sign-out is waiting in the grace sleep, which is its one pending sleep.
        ASSERT_TRUE(processEventsUntil([&] { return grace->pending() == 1; }));
        ASSERT_TRUE(processEventsUntil([&] { return !server.requests("PUT", "/v1/files/").empty(); }));
        // In the second round the grace is ended by hand while the file PUT is still delayed, so
        // sign-out goes on without the file.
        if (!inTime)
            grace->advance(kUploadGraceAtSignOut);
        // Allows 10 seconds, enough for the 1500 ms delayed answer.
        ASSERT_TRUE(processEventsUntil([&] { return !sessionHolder().user(); }, std::chrono::seconds(10)));
        ASSERT_TRUE(seen.called);
        // Nothing left unsent: the note went up as it is, without a question.
        EXPECT_FALSE(seen.dirty);
        EXPECT_FALSE(qobject_cast<OverlayRoute *>(nav->topRoute()));
        if (inTime) {
            // In the note, and on the server.
            ASSERT_EQ(seen.attachments.size(), 1u);
            EXPECT_EQ(seen.attachments[0].name, QStringLiteral("plan.txt"));
            EXPECT_EQ(seen.blobStatus, 200);
            EXPECT_TRUE(server.requests("DELETE", "/v1/files/").empty());
        } else {
            // Not in the note, and deleted while the session could still do it.
            EXPECT_TRUE(seen.attachments.empty());
            // The blob is gone (404), and exactly one DELETE for its path succeeded with status
            // 200.
            EXPECT_EQ(seen.blobStatus, 404);
            const auto deletes = server.requests("DELETE", blobPath);
            ASSERT_EQ(deletes.size(), 1u);
            EXPECT_EQ(deletes[0].at("status"), 200);
        }
        // In both rounds, no upload is still running once the session has ended.
        EXPECT_EQ(RunningUploads::count(), 0u);
    }
}

} // namespace
} // namespace marlix
