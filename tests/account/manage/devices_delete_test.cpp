// The devices page and account deletion against the note server, with real events.
#include "manage_fixture.h"

#include "account/manage/delete_account_screen.h"
#include "account/manage/devices_screen.h"
#include "account/screens/account_widgets.h"
#include "account/screens/device_tile.h"
#include "account/screens/welcome_screen.h"
#include "core/app_crypto.h"
#include "core/item_store.h"
#include "core/note_record.h"
#include "core/session_holder.h"
#include "shell/app_lock_status.h"
#include "shell/texts/language_notifier.h"
#include "shell/texts/text_forms.h"

#include <filesystem>

namespace marlix::test {
namespace {

using account::DeleteAccountScreen;
using account::DevicesScreen;

// Fixture for the devices page; its helpers return what the page shows and what the server lists,
// so tests can compare the two.
class DevicesTest : public ManageScreensTest {
protected:
    // Opens the page through the navigator and waits up to kLongWait for it to come on top. It
    // then waits for the first load to finish, so the tiles are final when read. If the page never
    // arrives it returns null and skips the load wait.
    DevicesScreen *openPage()
    {
        account::openDevicesPage(nav());
        auto *page = waitTop<DevicesScreen>(kLongWait);
        if (page)
            waitUntil([&] { return !page->controller()->isLoading(); });
        return page;
    }
    // A request with the token, after the server clock moved on: that session was seen now.
    void touch(const std::string &token)
    {
        // Each touch moves the clock 120 seconds first, so every touch is strictly later than the
        // one before, even within one real second.
        server_.server().advanceClockSeconds(120);
        server_.call("GET", "/v1/vault", token);
    }
    // Tile ids in on-screen order.
    std::vector<std::string> shownIds(DevicesScreen *page)
    {
        std::vector<std::string> ids;
        for (auto *tile : page->tiles())
            ids.push_back(tile->device().id);
        return ids;
    }
    // The session list straight from the server with this device's token, parsed with the app's
    // parser but without the page, in the server's own order; it needs a signed-in session.
    std::vector<DeviceRecord> serverDevices()
    {
        std::vector<DeviceRecord> list;
        const Json reply = server_.call("GET", "/v1/sessions", *sessionHolder().token());
        for (const auto &s : reply.at("sessions"))
            list.push_back(parseDeviceRecord(s));
        return list;
    }
};

TEST_F(DevicesTest, ThisDeviceFirstThenByLastUseAndOnlyOthersCanBeSignedOut)
{
    const AccountLogin login = signedInAtHome("devorder");
    const std::string older = signInElsewhere(login);
    const std::string newer = signInElsewhere(login);
    // The later sign-in is used first, the earlier one last: the server's order (by sign-in) differs.
    touch(newer);
    touch(older);
    touch(newer);
    // Only the count is checked here: the server knows all three sessions before the page loads.
    const auto listed = serverDevices();
    ASSERT_EQ(listed.size(), 3u);

    DevicesScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->tiles().size(), 3);
    EXPECT_TRUE(page->tiles().at(0)->device().current);
    EXPECT_TRUE(page->tiles().at(0)->titleText().endsWith(QStringLiteral(" · this device")));
    // The current device gets no sign-out button, so the lookup returns null.
    EXPECT_EQ(page->signOutButton(page->tiles().at(0)->device().id), nullptr);
    // After the current device, the others run from latest to earliest last use.
    EXPECT_GT(page->tiles().at(1)->device().lastSeen, page->tiles().at(2)->device().lastSeen);
    for (int i : {1, 2}) {
        QPushButton *button = page->signOutButton(page->tiles().at(i)->device().id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QStringLiteral("Sign out"));
        EXPECT_TRUE(button->isEnabled());
    }
    EXPECT_FALSE(page->loadingRing()->isVisible());
    EXPECT_FALSE(page->errorLine()->error());
}

TEST_F(DevicesTest, SigningOutAnotherDeviceAsksFirstAllowsOneAtATimeAndReloads)
{
    const AccountLogin login = signedInAtHome("devout");
    const std::string first = signInElsewhere(login);
    const std::string second = signInElsewhere(login);
    DevicesScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->tiles().size(), 3);
    const std::string target = page->tiles().at(1)->device().id;
    const std::string other = page->tiles().at(2)->device().id;
    // Cleared so that only requests made by the sign-out are counted below.
    server_.clearRequests();

    // Cancel: nothing is sent and no ring is left.
    click(page->signOutButton(target));
    ASSERT_TRUE(dialogShown());
    // Declining the dialog must leave the page as it was.
    click(dialogButton(QStringLiteral("dialogNo")));
    ASSERT_TRUE(waitUntil([&] { return top<DevicesScreen>() == page && arrived(); }));
    EXPECT_TRUE(requests("DELETE", "/v1/sessions/").empty());
    EXPECT_FALSE(page->controller()->signingOutId());
    EXPECT_FALSE(page->signOutRing(target)->isVisible());

    // While one sign-out runs its ring turns and every other button is disabled.
    server_.addFault(Json::parse(R"({"path":"/v1/sessions/","method":"DELETE","delayMs":800})"));
    click(page->signOutButton(target));
    ASSERT_TRUE(dialogShown());
    click(dialogButton(QStringLiteral("dialogYes")));
    // signingOutId holds a value only while the controller is signing out a device.
    ASSERT_TRUE(waitUntil([&] { return page->controller()->signingOutId().has_value() && arrived(); }));
    EXPECT_TRUE(page->signOutRing(target)->isVisible());
    EXPECT_FALSE(page->signOutButton(target)->isVisible());
    EXPECT_FALSE(page->signOutButton(other)->isEnabled());

    // Once the delayed request ends: exactly one DELETE, a reloaded list without the target, and
    // the other button enabled again.
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->signingOutId(); }));
    EXPECT_EQ(requests("DELETE", "/v1/sessions/").size(), 1u);
    EXPECT_EQ(page->tiles().size(), 2);
    for (auto *tile : page->tiles())
        EXPECT_NE(tile->device().id, target);
    EXPECT_TRUE(page->signOutButton(other)->isEnabled());
    // The signed-out device learns it at its next request.
    int statusFirst = 0;
    int statusSecond = 0;
    server_.call("GET", "/v1/vault", first, nullptr, &statusFirst);
    server_.call("GET", "/v1/vault", second, nullptr, &statusSecond);
    EXPECT_EQ(std::min(statusFirst, statusSecond), 200);
    EXPECT_EQ(std::max(statusFirst, statusSecond), 401);
}

TEST_F(DevicesTest, AFailedSignOutShowsItsMessageAndKeepsTheList)
{
    const AccountLogin login = signedInAtHome("devfail");
    signInElsewhere(login);
    DevicesScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->tiles().size(), 2);
    const auto before = shownIds(page);
    // A 429 with a known error code, so the page should show that code's text.
    server_.addFault(Json::parse(R"({"path":"/v1/sessions/","method":"DELETE","status":429,"error":"too_many_attempts"})"));
    click(page->signOutButton(page->tiles().at(1)->device().id));
    ASSERT_TRUE(dialogShown());
    click(dialogButton(QStringLiteral("dialogYes")));
    // The error must show up first, and then the in-progress state must clear.
    ASSERT_TRUE(waitUntil([&] { return page->errorLine()->error().has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->signingOutId(); }));
    EXPECT_EQ(page->errorLine()->error(), accountErrorTextForCode("too_many_attempts"));
    EXPECT_EQ(shownIds(page), before);
    // The only listing request is the page's first load, because signedInAtHome cleared the log.
    EXPECT_TRUE(requests("GET", "/v1/sessions").size() == 1u) << "no reload after a failure";
}

TEST_F(DevicesTest, MissingFieldsTakeTheirDefaultsAndAMistypedListShowsTheError)
{
    signedInAtHome("devshape");
    // A missing time is expected to show as time zero in local time.
    const QString epoch = account::deviceDateText(QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime));
    // This fault replaces the body of the next listing reply. "mine" has a null lastSeen but a
    // seenAt, "odd" has the string "true" as current, and "bare" has only an id.
    server_.addFault(Json{{"path", "/v1/sessions"},
                          {"method", "GET"},
                          {"status", 200},
                          {"body", R"({"sessions":[{"id":"bare"},{"id":"mine","platform":null,"current":true,"lastSeen":null,"seenAt":90},{"id":"odd","current":"true","createdAt":86400}]})"}});
    DevicesScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    // Times missing on both others: they keep the server's order.
    ASSERT_EQ(shownIds(page), (std::vector<std::string>{"mine", "bare", "odd"}));
    const auto &mine = page->tiles().at(0)->device();
    EXPECT_EQ(mine.platform, "");
    // With lastSeen null, the seenAt value of 90 becomes the last-use time.
    EXPECT_EQ(mine.lastSeen, QDateTime::fromSecsSinceEpoch(90));
    // An empty platform gives the older-version title.
    EXPECT_EQ(page->tiles().at(0)->titleText(), QStringLiteral("Older app version · this device"));
    // Both of bare's times are at zero, and each date in the subtitle is wrapped by isolated.
    EXPECT_EQ(page->tiles().at(1)->subtitleText(),
              QStringLiteral("Signed in ") + isolated(epoch) + QStringLiteral(" · last used ") + isolated(epoch));
    EXPECT_FALSE(page->tiles().at(2)->device().current) << "only the JSON value true marks the current device";
    EXPECT_EQ(page->tiles().at(2)->device().since, QDateTime::fromSecsSinceEpoch(86400));
    // Because "odd" is not current, it can be signed out.
    EXPECT_NE(page->signOutButton("odd"), nullptr);

    // A list the app cannot read: the generic error, the earlier list stays under it. F5 reloads.
    server_.addFault(Json{{"path", "/v1/sessions"},
                          {"method", "GET"},
                          {"status", 200},
                          {"body", R"({"sessions":[{"id":"x","platform":7}]})"}});
    // Focus is needed so that the F5 key event reaches the page.
    page->setFocus();
    QTest::keyClick(page, Qt::Key_F5);
    ASSERT_TRUE(waitUntil([&] { return page->errorLine()->error().has_value(); }));
    EXPECT_EQ(*page->errorLine()->error(), QStringLiteral("Something unexpected went wrong, try again."));
    // The three tiles of the last good load stay.
    EXPECT_EQ(page->tiles().size(), 3);

    // A server refusal shows its own message.
    server_.addFault(Json::parse(R"({"path":"/v1/sessions","method":"GET","status":401,"error":"signed_out"})"));
    // The refresh ring is visible right after the call, before the load finishes.
    page->pullToRefresh();
    EXPECT_TRUE(page->refreshRing()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !page->controller()->isLoading(); }));
    EXPECT_EQ(page->errorLine()->error(), accountErrorTextForCode("signed_out"));
    EXPECT_FALSE(page->refreshRing()->isVisible());
}

// Fixture for the deletion page, with helpers that check the account directly on the server.
class DeleteAccountTest : public ManageScreensTest {
protected:
    DeleteAccountScreen *openPage()
    {
        account::openDeleteAccountPage(nav());
        return waitTop<DeleteAccountScreen>(kLongWait);
    }
    // Returns false if the controller is still busy after kLongWait.
    bool idle(DeleteAccountScreen *page)
    {
        return waitUntil([&] { return !page->controller()->isBusy(); });
    }
    // Needs a signed-in user.
    std::string uid() const { return sessionHolder().user()->uid; }
    // A blob of the account on the files server.
    void uploadBlob(const std::string &id)
    {
        // The body is a JSON string, stored as the blob's content under the account's token.
        server_.call("PUT", "/v1/files/" + id, *sessionHolder().token(), Json("blob bytes"));
    }
    // Logs in straight against the server with the auth secret derived as the app does. It returns
    // "ok" on 200, otherwise the server's error code, or an empty string when there is none. This
    // shows whether the account still exists without touching the app's session.
    std::string loginError(const AccountLogin &login)
    {
        int status = 0;
        const auto derived = runTask(AppCrypto::deriveAuthSecret(normalizeEmail(login.email), login.password));
        const std::string authSecret(derived.begin(), derived.end());
        const Json reply = server_.call("POST", "/v1/login", {},
                                        Json{{"email", normalizeEmail(login.email).toStdString()}, {"authSecret", authSecret}},
                                        &status);
        return status == 200 ? std::string("ok") : reply.value("error", std::string());
    }
};

// 32 hex characters, used as the blob's id on the files server.
const std::string kBlobId = "0123456789abcdef0123456789abcdef";

TEST_F(DeleteAccountTest, TheButtonNeedsTheExactWordOfTheLanguageAndAPassword)
{
    signedInAtHome("delword");
    DeleteAccountScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    // The label wraps the word in the Unicode isolate marks U+2068 and U+2069.
    EXPECT_EQ(page->confirmationLabel()->text(), QStringLiteral("Type \"\u2068DELETE\u2069\" to confirm"));
    EXPECT_EQ(page->confirmationField()->placeholderText(), QStringLiteral("DELETE"));
    EXPECT_FALSE(page->deleteButton()->isEnabled());
    type(page->passwordField(), QStringLiteral("x"));
    type(page->confirmationField(), QStringLiteral("delete"));
    EXPECT_FALSE(page->deleteButton()->isEnabled());
    // Enter while the button is disabled sends nothing, as the empty request log at the end shows.
    pressEnter(page->passwordField());
    page->confirmationField()->clear();
    // Surrounding spaces are trimmed before the comparison.
    type(page->confirmationField(), QStringLiteral(" DELETE "));
    EXPECT_TRUE(page->deleteButton()->isEnabled());
    page->passwordField()->clear();
    EXPECT_FALSE(page->deleteButton()->isEnabled());

    // In German only its own word enables the button.
    runTask(languageNotifier().setLanguage(AppLanguage::de));
    // The placeholder changes only after the language switch has reached the page.
    ASSERT_TRUE(waitUntil([&] { return page->confirmationField()->placeholderText() == QStringLiteral("LÖSCHEN"); }));
    type(page->passwordField(), QStringLiteral("x"));
    // The field still holds the English word, which no longer matches.
    EXPECT_FALSE(page->deleteButton()->isEnabled());
    page->confirmationField()->clear();
    type(page->confirmationField(), QStringLiteral("LÖSCHEN"));
    EXPECT_TRUE(page->deleteButton()->isEnabled());
    // Puts English back for later tests, then checks that nothing in the test reached the server.
    runTask(languageNotifier().setLanguage(AppLanguage::en));
    EXPECT_TRUE(server_.requests().empty()) << Json(server_.requests()).dump();
}

TEST_F(DeleteAccountTest, AWrongPasswordDeletesNothing)
{
    const AccountLogin login = signedInAtHome("delwrong");
    uploadBlob(kBlobId);
    // The lock is on beforehand so the test can check that a failed deletion leaves it on.
    runTask(saveAppLockEnabled(uid(), true));
    server_.clearRequests();
    DeleteAccountScreen *page = openPage();
    type(page->confirmationField(), QStringLiteral("DELETE"));
    type(page->passwordField(), QStringLiteral("not the password 5"));
    click(page->deleteButton());
    ASSERT_TRUE(waitUntil([&] { return snackText().has_value(); }));
    ASSERT_TRUE(idle(page));
    EXPECT_EQ(*snackText(), QStringLiteral("Wrong password."));
    EXPECT_FALSE(page->errorLine()->error());
    // Only the password check was sent: its failure stops the blob and account deletions.
    EXPECT_EQ(requests("POST", "/v1/verify").size(), 1u);
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_TRUE(runTask(isAppLockEnabled(uid())));
    int status = 0;
    server_.call("GET", "/v1/files/" + kBlobId, *sessionHolder().token(), nullptr, &status);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(loginError(login), "ok");
    EXPECT_TRUE(page->deleteButton()->isEnabled());
}

TEST_F(DeleteAccountTest, AServerFailureAfterTheLockWasTurnedOffPutsTheLockBackAndShowsIt)
{
    const AccountLogin login = signedInAtHome("delfail");
    const std::string user = uid();
    runTask(saveAppLockEnabled(user, true));
    // The lock is on and the app unlocked, so the deletion has to turn the lock off before it
    // runs.
    markAppUnlocked();
    server_.clearRequests();
    server_.addFault(Json::parse(R"({"path":"/v1/account/delete","status":503,"error":"server"})"));
    // QPointer because a successful deletion could destroy the page; ASSERT_TRUE(page) then
    // confirms it still exists.
    QPointer<DeleteAccountScreen> page = openPage();
    type(page->confirmationField(), QStringLiteral("DELETE"));
    type(page->passwordField(), login.password);
    click(page->deleteButton());
    // The button shows busy right after the click.
    EXPECT_TRUE(page->deleteButton()->isBusy());
    ASSERT_TRUE(idle(page));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->errorLine()->error(), accountErrorTextForCode("server"));
    // In order: password, blobs, then the server deletion; the account is still there.
    std::vector<std::string> order;
    for (const auto &r : server_.requests())
        order.push_back(r.at("method").get<std::string>() + " " + r.at("path").get<std::string>());
    EXPECT_EQ(order, (std::vector<std::string>{"POST /v1/verify", "DELETE /v1/files", "POST /v1/account/delete"}));
    EXPECT_TRUE(runTask(isAppLockEnabled(user))) << "the lock is as the user had it";
    EXPECT_TRUE(sessionHolder().user().has_value());
    EXPECT_EQ(loginError(login), "ok");
}

TEST_F(DeleteAccountTest, AFailureWithTheLockOffLeavesItOff)
{
    const AccountLogin login = signedInAtHome("delfailoff");
    const std::string user = uid();
    // Every attempt dropped (the network layer sends a dropped request once more).
    server_.addFault(Json::parse(R"({"path":"/v1/account/delete","drop":true,"count":10})"));
    QPointer<DeleteAccountScreen> page = openPage();
    type(page->confirmationField(), QStringLiteral("DELETE"));
    type(page->passwordField(), login.password);
    click(page->deleteButton());
    // The wait also ends if the page is destroyed, and the next line turns that case into a
    // failure.
    ASSERT_TRUE(waitUntil([&] { return !page || page->errorLine()->error().has_value(); }));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->errorLine()->error(), QStringLiteral("No internet connection, try again."));
    // The lock key is written as "false" even though the lock was never on.
    EXPECT_EQ(store_->values().at(appLockEnabledKey(user)), "false");
}

TEST_F(DeleteAccountTest, DeletesTheAccountItsBlobsAndTheLocalStore)
{
    const AccountLogin login = signedInAtHome("delok");
    const std::string user = uid();
    uploadBlob(kBlobId);
    // A stored item ensures the store's folder exists on disk. The local pointer is reset
    // afterwards so the test keeps no reference to the store while the deletion removes it.
    std::shared_ptr<ItemStore> store = sessionHolder().store();
    ASSERT_TRUE(store);
    runTask(store->putItem("note-1", "sealed-blob"));
    const std::filesystem::path folder = store->folder();
    ASSERT_TRUE(std::filesystem::exists(folder));
    store.reset();
    runTask(saveAppLockEnabled(user, true));
    // The token is copied before deletion so the test can show afterwards that the server refuses
    // it.
    const std::string token = *sessionHolder().token();
    server_.clearRequests();

    DeleteAccountScreen *page = openPage();
    // Leading spaces are trimmed, and Enter in the password field submits.
    type(page->confirmationField(), QStringLiteral("  DELETE"));
    type(page->passwordField(), login.password);
    pressEnter(page->passwordField());
    // The local end is over once the folder is gone: a store write still queued is waited for.
    ASSERT_TRUE(waitUntil([&] { return !sessionHolder().user().has_value() && !std::filesystem::exists(folder); }));
    EXPECT_FALSE(appLockStatus().isUnlocked());
    // Locally the lock is off, and the session token and the user's locked data key are gone.
    EXPECT_EQ(store_->values().at(appLockEnabledKey(user)), "false");
    EXPECT_FALSE(store_->values().count(kSessionTokenKey));
    EXPECT_FALSE(store_->values().count(lockedDataKeyStorageKey(user)));

    // The server has no account, session or blob left.
    EXPECT_EQ(loginError(login), "wrong_credentials");
    int status = 0;
    server_.call("GET", "/v1/files/" + kBlobId, token, nullptr, &status);
    // The old token is refused after deletion, which here gives 401.
    EXPECT_EQ(status, 401);
    const auto deletions = requests("DELETE", "/v1/files");
    ASSERT_EQ(deletions.size(), 1u);
    // The blobs were removed by one DELETE that succeeded.
    EXPECT_EQ(deletions.front().at("status"), 200);

    // Nobody is signed in: the gate closes the pages of the gone user and shows the welcome page.
    EXPECT_NE(waitTop<account::WelcomeScreen>(kLongWait), nullptr);
}

} // namespace
} // namespace marlix::test
