#pragma once

// The app's root view with the real account screens, against the note server in this process:
// a temporary support folder, a store in memory, the services pointed at the server, and helpers
// that drive the pages with real key and mouse events.

#include "account/screens/account_screens.h"
#include "core/note_api_client.h"
#include "core/secure_store.h"
#include "core/local_note_server.h"
#include "shell/app_page_route.h"
#include "shell/navigator.h"
#include "shell/root_app.h"
#include "support/run_task.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace marlix::test {

struct AccountLogin {
    QString email;
    QString password;
    QString recoveryKey;
};

class AccountScreensTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The root view, as the app shows it.
    void startApp(QSize size = {900, 720});
    // Drops the view and the data key, as a new start of the app would.
    void restartApp();

    Navigator *nav() const { return root_->navigator(); }
    // The page of the top route (the gate's screen on the first route).
    QWidget *topPage() const;
    template<typename T>
    T *top() const
    {
        return qobject_cast<T *>(topPage());
    }
    // Waits until the top route has arrived and shows a T.
    template<typename T>
    T *waitTop(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const bool ok = processEventsUntil([&] { return arrived() && top<T>() != nullptr; }, limit);
        return ok ? top<T>() : nullptr;
    }
    bool arrived() const;

    void click(QAbstractButton *button);
    void type(QLineEdit *field, const QString &text);
    void pressEnter(QWidget *widget);
    std::optional<QString> snackText() const;

    // An account made through the service, then signed out (its session ended on the server).
    AccountLogin createAccount(const std::string &name, const QString &password = QStringLiteral("correct horse 42"));
    // The server-side login of another device.
    std::string signInElsewhere(const AccountLogin &login);
    // The requests the server saw for a method and path prefix.
    std::vector<Json> requests(const std::string &method, const std::string &path) { return server_.requests(method, path); }
    // The server's clock, in seconds.
    std::int64_t serverNow();

    QTemporaryDir folder_;
    std::shared_ptr<InMemorySecureStore> store_ = std::make_shared<InMemorySecureStore>();
    LocalNoteServer server_;
    std::shared_ptr<NoteApiClient> client_;
    std::unique_ptr<RootApp> root_;
    int accounts_ = 0;
};

} // namespace marlix::test
