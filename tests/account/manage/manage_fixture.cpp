#include "manage_fixture.h"

#include "account/manage/account_manage_hooks.h"

#include "core/async_utils.h"
#include "core/session_holder.h"
#include "server/crypto.h"
#include "server/totp.h"
#include "shell/gate_placeholders.h"
#include "shell/overlay_route.h"

#include <QVBoxLayout>

namespace marlix::test {

SettingsStandIn::SettingsStandIn()
{
    setObjectName(QStringLiteral("settingsStandIn"));
    auto *layout = new QVBoxLayout(this);
    twoStepSwitch = new QPushButton(QStringLiteral("Two-factor authentication"), this);
    twoStepSwitch->setCheckable(true);
    newRecoveryKeyRow = new QPushButton(QStringLiteral("New recovery key"), this);
    layout->addWidget(twoStepSwitch);
    layout->addWidget(newRecoveryKeyRow);
    layout->addStretch(1);
    // As on the real page: a user's change runs the action; the switch shows twoStepOn.
    connect(twoStepSwitch, &QPushButton::clicked, this, [this] {
        render();
        // detach starts the action's coroutine without waiting for it, so the click handler
        // returns at once and the test drives the event loop.
        detach(account::toggleTwoStep(accountPage()));
    });
    connect(newRecoveryKeyRow, &QPushButton::clicked, this, [this] { detach(account::makeNewRecoveryKey(accountPage())); });
    render();
}

account::SettingsAccountPage SettingsStandIn::accountPage()
{
    account::SettingsAccountPage page;
    page.page = this;
    page.twoStepOn = [this] { return twoStepOn; };
    page.setTwoStepOn = [this](bool on) {
        twoStepOn = on;
        render();
    };
    page.setBusy = [this](bool value) {
        busy = value;
        // busyChanges counts every call, including one that sets the same value again.
        ++busyChanges;
        render();
    };
    return page;
}

void SettingsStandIn::render()
{
    twoStepSwitch->setChecked(twoStepOn);
    twoStepSwitch->setEnabled(!busy);
    newRecoveryKeyRow->setEnabled(!busy);
}

// Runs the base SetUp first, because server_ must be running before its base URL is copied into
// the hook by value.
void ManageScreensTest::SetUp()
{
    AccountScreensTest::SetUp();
    account::AccountManageHooks hooks;
    const QString base = server_.baseUrl();
    hooks.makeFilesService = [base] {
        FilesServiceOptions options;
        options.baseUrl = base;
        return std::make_shared<FilesService>(options);
    };
    account::setAccountManageHooks(hooks);
}

void ManageScreensTest::TearDown()
{
    // Empty hooks, so a later test cannot reach a files service bound to this test's server.
    account::setAccountManageHooks({});
    AccountScreensTest::TearDown();
}

AccountLogin ManageScreensTest::signedInAtHome(const std::string &name)
{
    const AccountLogin login = createAccount(name);
    // Signs in through the service before startApp, so the app starts with the session already
    // stored.
    AccountService service = account::makeAccountService();
    runTask(service.signIn(login.email, login.password));
    startApp();
    EXPECT_TRUE(waitUntil([&] {
        return nav()->depth() == 1 && arrived()
               && qobject_cast<HomeStandInScreen *>(root_->gate()->controller()->screen()) != nullptr;
    }));
    // The sign-in's first pull can still be on its way at home on a slow machine: what a test
    // counts starts after it.
    EXPECT_TRUE(waitUntil([&] { return !server_.requests("GET", "/v1/sync").empty(); }));
    server_.clearRequests();
    return login;
}

SettingsStandIn *ManageScreensTest::openSettings()
{
    auto *settings = new SettingsStandIn;
    nav()->push(new AppPageRoute(settings));
    EXPECT_EQ(waitTop<SettingsStandIn>(kLongWait), settings);
    return settings;
}

QWidget *ManageScreensTest::dialog() const
{
    // Null when the top route is not an overlay, which is what dialogShown polls for.
    auto *route = qobject_cast<OverlayRoute *>(nav()->topRoute());
    return route ? route->panel() : nullptr;
}

QPushButton *ManageScreensTest::dialogButton(const QString &objectName) const
{
    QWidget *panel = dialog();
    return panel ? panel->findChild<QPushButton *>(objectName) : nullptr;
}

QLineEdit *ManageScreensTest::dialogField(const QString &objectName) const
{
    QWidget *panel = dialog();
    return panel ? panel->findChild<QLineEdit *>(objectName) : nullptr;
}

void ManageScreensTest::answerPasswordPrompt(const QString &password)
{
    ASSERT_TRUE(dialogShown());
    QLineEdit *field = dialogField(QStringLiteral("passwordPromptField"));
    ASSERT_NE(field, nullptr);
    type(field, password);
    click(dialogButton(QStringLiteral("passwordPromptConfirm")));
}

std::string ManageScreensTest::rawSecret(const QString &base32)
{
    // The page shows the key with zero-width break points.
    return server::fromBase32(QString(base32).remove(QChar(0x200B)).toStdString()).value_or(std::string());
}

std::string ManageScreensTest::currentCode(const std::string &secret)
{
    return server::totpCode(secret, serverNow());
}

std::string ManageScreensTest::nextCode(const std::string &secret)
{
    // Uses the server's time one step ahead, so the code differs from any code already used in the
    // current step.
    return server::totpCode(secret, serverNow() + server::kTotpStepSeconds);
}

bool ManageScreensTest::twoStepOnServer()
{
    // With no token it returns false without sending a request.
    const auto token = sessionHolder().token();
    if (!token)
        return false;
    const Json reply = server_.call("GET", "/v1/vault", *token);
    // A reply without "mfa" counts as off.
    return reply.value("mfa", false);
}

} // namespace marlix::test
