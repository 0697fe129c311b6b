#pragma once

// The settings page's behaviour: the stored preferences it shows (each filled in when its read
// arrives, defaults until then), and the operations its tiles start. What each tile reads or
// opens comes through SettingsServices, so the page works before every owner has landed.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace marlix {

class Updater;

// A tile's value (a delay, a sound) as a label worded in the language current when it is
// called, so the page shows it in a newly chosen language at once.
using TileLabel = std::function<QString()>;

// One hook per tile that reads or opens something. An empty member takes the app's own
// (defaultSettingsServices), or does nothing where its owner has not landed yet.
struct SettingsServices {
    // The signed-in user's id ("" when none).
    std::function<std::string()> signedInUid;

    // Reads (a failure keeps the field's default).
    std::function<QCoro::Task<int>()> loadClipboardClearSeconds;
    std::function<QCoro::Task<bool>(std::string uid)> isAppLockEnabled;
    // The label of the stored app-lock delay.
    std::function<QCoro::Task<TileLabel>(std::string uid)> loadAppLockDelayLabel;
    std::function<QCoro::Task<bool>()> isScreenCaptureBlocked;
    std::function<QCoro::Task<bool>(std::string uid)> areRemindersEnabled;
    // The label of the chosen reminder sound (the sound's name; the page adds the explanation).
    std::function<QCoro::Task<TileLabel>()> loadReminderSoundLabel;
    std::function<QCoro::Task<bool>()> refreshTwoStepStatus;

    // Account actions (the page is busy while one runs); each gives the new state, or none
    // when nothing changed.
    std::function<QCoro::Task<std::optional<bool>>(QWidget *context, bool on)> toggleAppLock;
    std::function<QCoro::Task<std::optional<bool>>(QWidget *context, bool on)> toggleTwoStep;
    std::function<QCoro::Task<>(QWidget *context)> makeNewRecoveryKey;

    // Choices of other owners; each gives the new label, or none when nothing was chosen.
    std::function<QCoro::Task<std::optional<TileLabel>>(QWidget *context, std::string uid)> chooseAppLockDelay;
    std::function<QCoro::Task<std::optional<bool>>(QWidget *context, std::string uid, bool on)> toggleReminders;
    std::function<QCoro::Task<std::optional<TileLabel>>(QWidget *context)> chooseReminderSound;

    // Stores and applies.
    std::function<QCoro::Task<>(bool blocked)> saveBlockScreenshots;
    std::function<QCoro::Task<>(int seconds)> saveClipboardClearSeconds;

    // Pages.
    std::function<void(QWidget *context)> openDevices;
    std::function<void(QWidget *context)> openChangePassword;
    std::function<void(QWidget *context)> openBackupExport;
    std::function<void(QWidget *context)> openHelp;
    std::function<void(QWidget *context)> openDeleteAccount;

    // None: the app-wide updater.
    Updater *updater = nullptr;
};

class SettingsController : public QObject {
    Q_OBJECT
public:
    SettingsController(QWidget *screen, SettingsServices services);

    // Fields ----------------------------------------------------------------------------------
    bool appLockOn() const { return appLockOn_; }
    bool blockScreenshots() const { return blockScreenshots_; }
    // The delay's label; none until loaded, which shows "Immediately".
    std::optional<QString> lockDelayLabel() const { return labelNow(lockDelayLabel_); }
    bool busy() const { return busy_; }
    bool twoStepOn() const { return twoStepOn_; }
    bool remindersOn() const { return remindersOn_; }
    bool checkingForUpdates() const { return checkingForUpdates_; }
    const std::optional<QString> &versionText() const { return versionText_; }
    std::optional<QString> reminderSoundLabel() const { return labelNow(reminderSoundLabel_); }
    int clipboardSeconds() const { return clipboardSeconds_; }
    const SettingsServices &services() const { return services_; }
    Updater *updater() const;

    // Operations --------------------------------------------------------------------------------
    void loadSettings();
    QCoro::Task<> chooseLanguage();
    QCoro::Task<> chooseClipboardClearDelay();
    QCoro::Task<> setBlockScreenshots(bool block);
    QCoro::Task<> toggleAppLock();
    QCoro::Task<> chooseAppLockDelay();
    QCoro::Task<> toggleTwoStep();
    // After a two-step change that did not finish with its page (the setup page left while
    // "Enable" ran), the switch is read again from the server once this page is on top again.
    void recheckTwoStepIfAsked();
    QCoro::Task<> makeNewRecoveryKey();
    QCoro::Task<> toggleReminders();
    QCoro::Task<> chooseReminderSound();
    QCoro::Task<> checkForUpdatesFromSettings();
    QCoro::Task<> contactSupport();
    QCoro::Task<> openLegalPage(QString pageName);

signals:
    void changed();

private:
    static std::optional<QString> labelNow(const std::optional<TileLabel> &label)
    {
        return label && *label ? std::optional<QString>((*label)()) : std::nullopt;
    }
    // Runs an account action with the busy flag set, unless one already runs.
    QCoro::Task<> runBusy(std::function<QCoro::Task<>()> action);

    QPointer<QWidget> screen_;
    SettingsServices services_;
    std::string uid_;

    bool appLockOn_ = false;
    bool blockScreenshots_ = true;
    std::optional<TileLabel> lockDelayLabel_;
    bool busy_ = false;
    bool twoStepOn_ = false;
    bool twoStepRecheck_ = false;
    bool remindersOn_ = true;
    bool checkingForUpdates_ = false;
    std::optional<QString> versionText_;
    std::optional<TileLabel> reminderSoundLabel_;
    int clipboardSeconds_ = 60;
};

// "mailto:" + the support mailbox's address for this platform + the subject and the body, each
// percent-encoded as a URI component.
QString supportMailLink(const QString &versionText, const QString &osVersion);
// The makers' site, the language's folder, "legal/", the page and ".html".
QString legalPageAddress(const QString &pageName);

} // namespace marlix
