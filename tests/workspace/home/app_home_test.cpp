// The home as the application module builds it: its own update check after its first frame and
// again each time the settings page closes, with the item migration behind the manifest's answer.

#include "app_home.h"

#include "workspace/archive/workspace_fixture.h"

#include "account/screens/account_screens.h"
#include "core/local_note_server.h"
#include "core/note_api_client.h"
#include "settings/settings_screen.h"
#include "shell/app_page_route.h"
#include "shell/update_banner.h"
#include "shell/updater.h"
#include "workspace/home/home_screen.h"
#include "workspace/home/side_pane.h"

#include "shell/update_peer.h"

#include <QAbstractButton>

namespace marlix {
namespace {

using test::processEventsUntil;

class AppHomeTest : public test::WorkspaceFixture {
protected:
    // The settings page asks the account server about two-step verification: this one answers.
    void signIn() override
    {
        client = std::make_shared<NoteApiClient>(server.baseUrl());
        AccountServiceOptions options;
        options.client = client;
        account::setAccountServiceOptions(options);
        const auto user = server.signUp("apphome");
        test::runTask(sessionHolder().startSession(user.email, user.token, user.uid));
        test::runTask(encryptionSession().setDataKey(SecretBytes(std::string(32, 'k'))));
    }

    void TearDown() override
    {
        test::WorkspaceFixture::TearDown();
        account::setAccountServiceOptions({});
    }

    template<typename T>
    T *topPage()
    {
        auto *page = qobject_cast<AppPageRoute *>(nav->topRoute());
        return page && arrived() ? qobject_cast<T *>(page->page()) : nullptr;
    }

    test::LocalNoteServer server;
    std::shared_ptr<NoteApiClient> client;
};

TEST_F(AppHomeTest, ChecksForAnUpdateAfterItsFirstFrameAndAgainWhenSettingsClose)
{
    test::UpdatePeer peer;
    test::PeerAnswer manifest;
    manifest.body = R"({"marlix_note":{"windows":{"latest":"9.0.0","files":{}}}})";
    peer.answer("/latest.json", manifest);
    UpdaterOptions options;
    options.siteBase = peer.base();
    options.tempFolder = dir.path();
    options.applyItemFormat = [](const Json &) {};
    Updater updater(options);
    // How many manifest requests had been made when each migration started.
    std::vector<qsizetype> migrations;

    nav = std::make_unique<Navigator>();
    nav->resize(1280, 780);
    HomeScreen *home = makeAppHome({&updater, [&] { migrations.push_back(peer.requests.size()); }});
    nav->push(new AppRoute(home));
    // Not drawn yet: nothing is asked (time enough for a request to this machine to arrive).
    processEventsUntil([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_TRUE(peer.requests.isEmpty());
    EXPECT_TRUE(migrations.empty());

    nav->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    ASSERT_TRUE(processEventsUntil([&] { return !migrations.empty(); }));
    EXPECT_EQ(migrations, std::vector<qsizetype>{1});
    ASSERT_TRUE(processEventsUntil([&] {
        auto *banner = home->findChild<UpdateBanner *>();
        return banner && banner->isVisibleTo(home);
    }));
    EXPECT_EQ(home->findChild<UpdateBanner *>()->version(), QStringLiteral("9.0.0"));

    // The real settings page, opened from the side pane: nothing is checked while it is open,
    // and once more when it closes.
    QTest::mouseClick(home->sidePaneWidget()->entryFor(QStringLiteral("settings")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return topPage<SettingsScreen>() != nullptr; }));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(peer.requests.size(), 1);
    auto *back = topPage<SettingsScreen>()->findChild<QAbstractButton *>(QStringLiteral("settingsBack"));
    ASSERT_NE(back, nullptr);
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return migrations.size() == 2; }));
    EXPECT_EQ(migrations, (std::vector<qsizetype>{1, 2}));
    EXPECT_EQ(peer.requests.size(), 2);
    EXPECT_TRUE(peer.requests.back().startsWith("/latest.json?t="));
}

} // namespace
} // namespace marlix
