/*
 * Runs the settings page's logic: it reads the stored preferences into fields, starts the tiles'
 * operations, and emits changed() whenever a field moves so the page can redraw. Every read, store
 * and dialog goes through a SettingsServices hook, and an empty hook makes its step do nothing.
 * Coroutines hold a QPointer to the controller and check it after each co_await, because the page
 * may be destroyed while a sheet or a network call is still open. The account actions run one at a
 * time through runBusy, and the busy flag is what disables their tiles.
 */
#include "settings/settings_controller.h"

#include "core/async_utils.h"
#include "settings/settings_sheets.h"
#include "shell/build_settings.h"
#include "shell/desktop_services.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "shell/theme_mode.h"
#include "shell/updater.h"

#include <QUrl>
#include <QWidget>

namespace marlix {

namespace {

QString uriComponent(const QString &text)
{
    // As a URI component: everything but letters, digits and -_.!~*'() is encoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}

} // namespace

QString supportMailLink(const QString &versionText, const QString &osVersion)
{
    // Two newlines before the dash line leave empty lines above the version line, which closes the
    // body.
    const QString body = QStringLiteral("\n\n—\nMarlix Note ") + versionText + QStringLiteral(" · Windows ") + osVersion;
    const QString subject = QStringLiteral("[Marlix Note · Windows] ");
    // The "+note-windows" tag in the address's local part separates this platform's mail within
    // the same mailbox.
    const QString recipient = supportMailLocalPart() + QStringLiteral("+note-windows@") + supportMailDomain();
    return QStringLiteral("mailto:") + recipient + QStringLiteral("?subject=") + uriComponent(subject)
        + QStringLiteral("&body=") + uriComponent(body);
}

// For example, German and page "x" give siteBaseUrl() + "de/legal/x.html". English keeps the empty
// folder and uses the site root.
QString legalPageAddress(const QString &pageName)
{
    QString folder;
    switch (languageNotifier().language()) {
    // Both Arabic variants share one folder.
    case AppLanguage::ar:
    case AppLanguage::arEg:
        folder = QStringLiteral("ar/");
        break;
    case AppLanguage::de:
        folder = QStringLiteral("de/");
        break;
    case AppLanguage::fr:
        folder = QStringLiteral("fr/");
        break;
    case AppLanguage::ru:
        folder = QStringLiteral("ru/");
        break;
    case AppLanguage::en:
        break;
    }
    return siteBaseUrl() + folder + QStringLiteral("legal/") + pageName + QStringLiteral(".html");
}

SettingsController::SettingsController(QWidget *screen, SettingsServices services)
    : QObject(screen), screen_(screen), services_(std::move(services))
{
}

Updater *SettingsController::updater() const
{
    // With no updater in the services, the app-wide one is used.
    return services_.updater ? services_.updater : &marlix::updater();
}

void SettingsController::loadSettings()
{
    // Read synchronously, so the version line is set before the first changed() below.
    versionText_ = appVersionText();
    uid_ = services_.signedInUid ? services_.signedInUid() : std::string();
    QPointer<SettingsController> self = this;
    // Each read lands on its own; one that fails leaves its default and shows nothing.
    auto read = [self](auto task, auto apply) {
        // The task and the setter are passed as parameters, not captured. A coroutine's parameters
        // are moved into its frame, while the captures of this temporary lambda would be gone
        // after its first suspension.
        detach([](QPointer<SettingsController> target, decltype(task) running, decltype(apply) put) -> QCoro::Task<> {
            auto value = co_await std::move(running);
            // The page may have closed while the read was pending, so the value is dropped.
            if (!target)
                co_return;
            put(*target, std::move(value));
            emit target->changed();
        }(self, std::move(task), std::move(apply)));
    };
    // One copy of the id serves every uid-based read started below.
    const std::string uid = uid_;
    if (services_.loadClipboardClearSeconds)
        read(services_.loadClipboardClearSeconds(), [](SettingsController &c, int v) { c.clipboardSeconds_ = v; });
    if (services_.isAppLockEnabled)
        read(services_.isAppLockEnabled(uid), [](SettingsController &c, bool v) { c.appLockOn_ = v; });
    if (services_.loadAppLockDelayLabel)
        read(services_.loadAppLockDelayLabel(uid), [](SettingsController &c, TileLabel v) { c.lockDelayLabel_ = std::move(v); });
    if (services_.isScreenCaptureBlocked)
        read(services_.isScreenCaptureBlocked(), [](SettingsController &c, bool v) { c.blockScreenshots_ = v; });
    if (services_.areRemindersEnabled)
        read(services_.areRemindersEnabled(uid), [](SettingsController &c, bool v) { c.remindersOn_ = v; });
    if (services_.loadReminderSoundLabel)
        read(services_.loadReminderSoundLabel(), [](SettingsController &c, TileLabel v) { c.reminderSoundLabel_ = std::move(v); });
    if (services_.refreshTwoStepStatus)
        read(services_.refreshTwoStepStatus(), [](SettingsController &c, bool v) { c.twoStepOn_ = v; });
    // This fires at once with the defaults; each read then fires its own changed() when it lands.
    emit changed();
}

QCoro::Task<> SettingsController::chooseLanguage()
{
    QPointer<SettingsController> self = this;
    QPointer<QWidget> screen = screen_;
    const auto choice = co_await buildLanguageSheet(screen, languageNotifier().language());
    if (!choice)
        co_return;
    // The language is stored before the page redraws, so refresh() picks up the new texts.
    co_await languageNotifier().setLanguage(*choice);
    if (self)
        emit self->changed();
}

QCoro::Task<> SettingsController::chooseClipboardClearDelay()
{
    QPointer<SettingsController> self = this;
    const auto choice = co_await showClipboardDelaySheet(screen_, clipboardSeconds_);
    if (!choice || !self)
        co_return;
    // Without a save hook the choice still shows, but only for this page's lifetime. If the save
    // throws, the field stays unchanged.
    if (self->services_.saveClipboardClearSeconds)
        co_await self->services_.saveClipboardClearSeconds(*choice);
    if (!self)
        co_return;
    self->clipboardSeconds_ = *choice;
    emit self->changed();
}

QCoro::Task<> SettingsController::setBlockScreenshots(bool block)
{
    QPointer<SettingsController> self = this;
    if (!services_.saveBlockScreenshots)
        co_return;
    // The switch moves only once the choice is stored.
    try {
        co_await services_.saveBlockScreenshots(block);
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    self->blockScreenshots_ = block;
    emit self->changed();
}

QCoro::Task<> SettingsController::runBusy(std::function<QCoro::Task<>()> action)
{
    // A second account action started while one runs is ignored rather than queued.
    if (busy_)
        co_return;
    QPointer<SettingsController> self = this;
    busy_ = true;
    emit changed();
    try {
        co_await action();
    } catch (...) {
        // The owner of the action shows its own messages.
    }
    // The action is awaited even when it threw, so busy_ is cleared in both cases, unless the
    // controller is gone.
    if (!self)
        co_return;
    self->busy_ = false;
    emit self->changed();
}

QCoro::Task<> SettingsController::toggleAppLock()
{
    if (!services_.toggleAppLock)
        co_return;
    QPointer<SettingsController> self = this;
    co_await runBusy([self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        // The hook is asked for the opposite of the current state. An empty result keeps the
        // switch where it was. No changed() is emitted here, because runBusy emits it once the
        // action ends.
        const auto now = co_await self->services_.toggleAppLock(self->screen_, !self->appLockOn_);
        if (self && now)
            self->appLockOn_ = *now;
    });
}

QCoro::Task<> SettingsController::chooseAppLockDelay()
{
    if (!services_.chooseAppLockDelay)
        co_return;
    QPointer<SettingsController> self = this;
    const auto label = co_await services_.chooseAppLockDelay(screen_, uid_);
    if (!label || !self)
        co_return;
    self->lockDelayLabel_ = *label;
    emit self->changed();
}

QCoro::Task<> SettingsController::toggleTwoStep()
{
    if (!services_.toggleTwoStep)
        co_return;
    QPointer<SettingsController> self = this;
    co_await runBusy([self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        const bool before = self->twoStepOn_;
        const auto now = co_await self->services_.toggleTwoStep(self->screen_, !before);
        if (!self)
            co_return;
        if (now)
            self->twoStepOn_ = *now;
        // Turning it on may still finish after its page has gone (the backup codes come then).
        if (!before && !self->twoStepOn_)
            self->twoStepRecheck_ = true;
    });
}

void SettingsController::recheckTwoStepIfAsked()
{
    // A recheck waits while an account action runs; the flag stays set so a later call can still
    // do it.
    if (!twoStepRecheck_ || busy_ || !services_.refreshTwoStepStatus)
        return;
    // The flag is cleared before the read, so one request gives one recheck, whatever the read's
    // outcome.
    twoStepRecheck_ = false;
    detach([](QPointer<SettingsController> self, QCoro::Task<bool> reading) -> QCoro::Task<> {
        bool on = false;
        try {
            on = co_await std::move(reading);
        } catch (...) {
            co_return; // offline: the switch stays as it was
        }
        if (!self)
            co_return;
        self->twoStepOn_ = on;
        emit self->changed();
    }(QPointer<SettingsController>(this), services_.refreshTwoStepStatus()));
}

QCoro::Task<> SettingsController::makeNewRecoveryKey()
{
    if (!services_.makeNewRecoveryKey)
        co_return;
    QPointer<SettingsController> self = this;
    co_await runBusy([self]() -> QCoro::Task<> {
        if (self)
            co_await self->services_.makeNewRecoveryKey(self->screen_);
    });
}

QCoro::Task<> SettingsController::toggleReminders()
{
    if (!services_.toggleReminders)
        co_return;
    QPointer<SettingsController> self = this;
    // Unlike the account actions, this call does not go through runBusy, so it does not disable
    // the other tiles.
    const auto now = co_await services_.toggleReminders(screen_, uid_, !remindersOn_);
    if (!now || !self)
        co_return;
    self->remindersOn_ = *now;
    emit self->changed();
}

QCoro::Task<> SettingsController::chooseReminderSound()
{
    if (!services_.chooseReminderSound)
        co_return;
    QPointer<SettingsController> self = this;
    const auto label = co_await services_.chooseReminderSound(screen_);
    if (!label || !self)
        co_return;
    self->reminderSoundLabel_ = *label;
    emit self->changed();
}

QCoro::Task<> SettingsController::checkForUpdatesFromSettings()
{
    QPointer<SettingsController> self = this;
    QPointer<Updater> target = updater();
    // A check already running, or no updater, makes a second tap do nothing.
    if (checkingForUpdates_ || !target)
        co_return;
    checkingForUpdates_ = true;
    emit changed();
    const auto info = co_await target->fetchUpdateInfo();
    if (!self)
        co_return;
    self->checkingForUpdates_ = false;
    emit self->changed();
    // No update info is reported as being up to date.
    if (!info) {
        showSnackBar(self->screen_, currentTexts().upToDate());
        co_return;
    }
    // The dismissal is not consulted here: the user asked.
    if (hasSetupFile(*info) && target) {
        const InstallResult result = co_await target->downloadAndRunInstaller(*info);
        // Only a failed install falls back to the update's page. Any other result ends here.
        if (result != InstallResult::failed || !self)
            co_return;
    }
    // This is also reached when the update has no setup file.
    co_await openUrlExternally(info->pageUrl);
}

QCoro::Task<> SettingsController::contactSupport()
{
    QPointer<SettingsController> self = this;
    // Before loadSettings the version is empty, and the body then carries only the labels.
    const QString link = supportMailLink(versionText_.value_or(QString()), desktopServices().osVersionText());
    const bool opened = co_await openUrlExternally(link);
    if (!opened && self && self->screen_)
        showSnackBar(self->screen_, supportAddress());
}

// pageName is taken by value, so it lives in the coroutine frame for as long as the open call is
// pending.
QCoro::Task<> SettingsController::openLegalPage(QString pageName)
{
    co_await openUrlExternally(legalPageAddress(pageName));
}

} // namespace marlix
