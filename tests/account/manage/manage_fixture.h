#pragma once

// The settings' account pages over the real root view and the note server in this process: a
// signed-in user at home, a small settings page that holds the two-step switch and the busy flag
// as the real one does, and helpers for the dialogs the pages open.

#include "screen_fixture.h"

#include "account/manage/account_settings_actions.h"

#include <QPushButton>

namespace marlix::test {

// The settings page's part in the account actions: the two-step switch, the new recovery key
// row and the busy flag that disables both.
class SettingsStandIn : public QWidget {
    Q_OBJECT
public:
    SettingsStandIn();

    account::SettingsAccountPage accountPage();

    QPushButton *twoStepSwitch;
    QPushButton *newRecoveryKeyRow;
    bool twoStepOn = false;
    bool busy = false;
    int busyChanges = 0;

private:
    void render();
};

// Server work with password derivations can take long on a loaded machine under the sanitizers.
inline constexpr std::chrono::milliseconds kLongWait = std::chrono::seconds(120);

template<typename Pred>
bool waitUntil(Pred done)
{
    return processEventsUntil(done, kLongWait);
}

class ManageScreensTest : public AccountScreensTest {
protected:
    // The deletion's blob service talks to this server too.
    void SetUp() override;
    void TearDown() override;

    // An account signed in on this device, at home.
    AccountLogin signedInAtHome(const std::string &name);
    // Pushes the stand-in settings page and waits for it.
    SettingsStandIn *openSettings();

    // The dialog on top, if any.
    QWidget *dialog() const;
    QPushButton *dialogButton(const QString &objectName) const;
    QLineEdit *dialogField(const QString &objectName) const;
    bool dialogShown() { return waitUntil([&] { return dialog() != nullptr && arrived(); }); }
    // Types into the password prompt on top and confirms it.
    void answerPasswordPrompt(const QString &password);

    // The account's raw two-step secret from the setup page's text.
    static std::string rawSecret(const QString &base32);
    // The authenticator code for the server's current time.
    std::string currentCode(const std::string &rawSecret);
    // The code of the next step (a code already used in this step is not taken again).
    std::string nextCode(const std::string &rawSecret);

    // Asked with this device's token.
    bool twoStepOnServer();
};

} // namespace marlix::test
