#include "screen_fixture.h"

#include "core/app_crypto.h"
#include "core/encryption_session.h"
#include "core/note_record.h"
#include "core/session_holder.h"
#include "core/sync_engine.h"
#include "shell/app_lock_status.h"
#include "shell/snack_bar.h"
#include "shell/texts/language_notifier.h"

#include <QApplication>

namespace marlix::test {

void AccountScreensTest::SetUp()
{
    ASSERT_TRUE(folder_.isValid());
    setAppSupportFolder(std::filesystem::path(folder_.path().toStdString()));
    setSecureStore(store_);
    // The texts the assertions name.
    runTask(languageNotifier().setLanguage(AppLanguage::en));
    client_ = std::make_shared<NoteApiClient>(server_.baseUrl());
    AccountServiceOptions options;
    options.client = client_;
    account::setAccountServiceOptions(options);
    installSyncEngine(sessionHolder(), client_);
    markAppLocked();
}

void AccountScreensTest::TearDown()
{
    root_.reset();
    runTask(sessionHolder().signOutLocally(true));
    encryptionSession().lockEncryptionSession();
    markAppLocked();
    account::setAccountServiceOptions({});
    QCoreApplication::processEvents();
    setAppSupportFolder(std::nullopt);
}

void AccountScreensTest::startApp(QSize size)
{
    RootAppOptions options;
    account::installAccountGateScreens(options.gate.screens);
    root_ = buildRootApp(std::move(options));
    root_->resize(size);
    root_->show();
    QApplication::setActiveWindow(root_.get());
    processEventsUntil([&] { return arrived() && topPage() != nullptr; });
}

void AccountScreensTest::restartApp()
{
    root_.reset();
    QCoreApplication::processEvents();
    encryptionSession().lockEncryptionSession();
    markAppLocked();
    startApp();
}

QWidget *AccountScreensTest::topPage() const
{
    if (!root_ || !nav()->topRoute())
        return nullptr;
    AppRoute *route = nav()->topRoute();
    if (route == nav()->firstRoute())
        return root_->gate()->controller()->screen();
    if (auto *page = qobject_cast<AppPageRoute *>(route))
        return page->page();
    return route->content();
}

bool AccountScreensTest::arrived() const
{
    AppRoute *route = root_ ? nav()->topRoute() : nullptr;
    return route && !route->graphicsEffect();
}

void AccountScreensTest::click(QAbstractButton *button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

void AccountScreensTest::type(QLineEdit *field, const QString &text)
{
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, text);
}

void AccountScreensTest::pressEnter(QWidget *widget)
{
    QTest::keyClick(widget, Qt::Key_Return);
}

std::optional<QString> AccountScreensTest::snackText() const
{
    return SnackBarHost::of(nav())->currentText();
}

AccountLogin AccountScreensTest::createAccount(const std::string &name, const QString &password)
{
    AccountLogin login;
    login.email = QString::fromStdString(name + std::to_string(++accounts_) + "@example.com");
    login.password = password;
    AccountService service = account::makeAccountService();
    const auto code = runTask(service.startSignUp(login.email));
    EXPECT_TRUE(code.has_value());
    login.recoveryKey = runTask(service.finishSignUp(code.value_or(QString()), login.email, login.password));
    runTask(service.signOutAccount());
    // The logout is not awaited by the service; the server must have ended the session before a
    // test counts devices.
    EXPECT_TRUE(processEventsUntil([&] {
        for (const auto &request : server_.requests("POST", "/v1/logout"))
            if (request.at("status") == 200)
                return true;
        return false;
    }));
    server_.clearRequests();
    return login;
}

std::string AccountScreensTest::signInElsewhere(const AccountLogin &login)
{
    TestAccount account;
    account.email = normalizeEmail(login.email).toStdString();
    account.authSecret = runTask(AppCrypto::deriveAuthSecret(normalizeEmail(login.email), login.password));
    return server_.signIn(account);
}

std::int64_t AccountScreensTest::serverNow()
{
    return server_.call("GET", "/__test/clock").at("now").get<std::int64_t>();
}

} // namespace marlix::test
