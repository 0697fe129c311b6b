// The application module (data/app.so): the engine calls its one exported entry.

#include "app_home.h"

#include "account/lock/app_lock_install.h"
#include "account/lock/confirm_account_password.h"
#include "account/lock/note_lock.h"
#include "account/manage/account_manage_hooks.h"
#include "account/manage/account_settings_actions.h"
#include "account/screens/account_screens.h"
#include "core/async_utils.h"
#include "core/session_holder.h"
#include "engine/app_entry.h"
#include "engine/engine.h"
#include "shell/app_lock_delay.h"
#include "shell/startup.h"
#include "shell/update_banner.h"
#include "shell/window_close.h"
#include "workspace/editor/editor_hooks.h"
#include "workspace/editor/share_channel.h"
#include "workspace/location/note_location.h"
#include "workspace/location/place_table.h"
#include "workspace/reminders/reminder_controls.h"
#include "workspace/reminders/reminder_notifications.h"

#include <QPointer>

#include <memory>
#include <optional>

#include <string>
#include <vector>

namespace {

// The user whose reminders a sign-out cancels.
std::string &lastSignedInUid()
{
    static std::string uid;
    return uid;
}

} // namespace

MARLIX_APP_ENTRY(marlix::engine::Engine *engine, const marlix::engine::AppEntryArguments *arguments)
{
    // The command-line arguments are not used by the application.
    (void)arguments;
    marlix::installCloseFlushHook(engine);
    marlix::StartupOptions options;
    options.messenger = engine->messenger();
    options.assetsFolder = engine->project().assetsPath;
    marlix::account::installAccountGateScreens(options.screens);
    QPointer<marlix::engine::Engine> target = engine;
    options.attachRoot = [target](QWidget *root) {
        if (target)
            target->setRootWidget(root);
        else
            delete root;
    };
    // The app-open lock and note locks (the workspace reaches the note-lock dialogs through hooks).
    marlix::account::installAppLock(options, engine->messenger());
    marlix::setNoteLockToggler([](QWidget *editor, marlix::NoteLockState current)
                                   -> QCoro::Task<std::optional<marlix::NoteLockState>> {
        const auto next = co_await marlix::account::toggleNoteLock(
            editor, marlix::account::NoteLockValues{current.locked, current.lockSalt, current.lockHash});
        if (!next)
            co_return std::nullopt;
        co_return marlix::NoteLockState{next->locked, next->lockSalt, next->lockHash};
    });
    // The settings' account pages check passwords as the app lock does.
    marlix::account::setAccountManageHooks(marlix::account::AccountManageHooks{
        [](QWidget *context, QString password, marlix::AccountService service) {
            return marlix::account::confirmAccountPassword(context, std::move(password), std::move(service));
        },
        nullptr});
    marlix::setReminderAlarmMessenger(engine->messenger());
    marlix::installReminderHooks();
    options.initNotifications = [] { return marlix::initNotificationsOnce(); };
    marlix::setLocationMessenger(engine->messenger());
    marlix::setPlacesAssetPath(options.assetsFolder + QStringLiteral("/places/places.tsv.gz"));
    marlix::installNoteLocationHooks();
    // Whichever page signs out (home, lock screen, settings), the user's reminders go with them.
    QObject::connect(&marlix::sessionHolder(), &marlix::SessionHolder::changed, &marlix::sessionHolder(), [] {
        const std::string uid = marlix::signedInUserId();
        if (uid.empty() && !lastSignedInUid().empty())
            marlix::detach(marlix::cancelRemindersOfSignedOutUser(QString::fromStdString(lastSignedInUid())));
        lastSignedInUid() = uid;
    });
    options.screens.home = [] {
        // The session loaded at start-up does not notify; the home is built once it is known.
        lastSignedInUid() = marlix::signedInUserId();
        return marlix::makeAppHome();
    };
    options.wrapNavigator = [](QWidget *navigator) { return new marlix::UpdateOverlay(navigator); };
    marlix::installNoteShareChannel(engine->messenger());
    marlix::detach(marlix::runStartup(std::move(options)));
    return 0;
}
