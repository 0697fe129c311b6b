/*
 * Builds the home screen with its service callbacks bound to the note lock, reminders, templates,
 * settings, help and tags pages, and attaches an update site that shows a banner on the home. The
 * startup-check callback captures a shared slot that is filled only after the home exists, because
 * the site is built with the home. The callback reads that slot each time it runs.
 */
#include "app_home.h"

#include "account/lock/note_lock.h"
#include "app_settings_services.h"
#include "core/async_utils.h"
#include "core/item_envelope.h"
#include "core/session_holder.h"
#include "settings/settings_screen.h"
#include "shell/help_screen.h"
#include "shell/navigator.h"
#include "shell/update_banner.h"
#include "workspace/home/home_screen.h"
#include "workspace/reminders/reminder_notifications.h"
#include "workspace/tags/tags_screen.h"
#include "workspace/templates/template_gallery_screen.h"

#include <QPointer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace marlix {

HomeScreen *makeAppHome(AppHomeOptions options)
{
    HomeServices services;
    services.unlockNoteToOpen = [](QWidget *context, NoteRecord note) {
        return account::unlockNoteToOpen(context, std::move(note));
    };
    services.rescheduleAccountReminders = [] { return rescheduleAccountReminders(); };
    services.openTemplateGallery = [](QWidget *context) { openTemplateGallery(context); };
    // The restored notes are ignored; every reminder of the account is rescheduled instead.
    services.rescheduleRestoredReminders = [](std::vector<NoteRecord>) { return rescheduleAccountReminders(); };
    services.openSettings = [](QWidget *context) { return openSettingsPage(context, appSettingsServices()); };
    services.openHelp = [](QWidget *context) -> QCoro::Task<> {
        pushHelpScreen(context);
        co_return;
    };
    services.openTags = [](QWidget *context) -> QCoro::Task<> {
        if (auto *navigator = navigatorOf(context))
            pushTagsPage(navigator);
        co_return;
    };
    // The default migration reads the signed-in user when it runs, not when the home is built, and
    // does nothing when nobody is signed in.
    std::function<void()> migrate = options.startMigration;
    if (!migrate) {
        migrate = [] {
            if (const std::string uid = signedInUserId(); !uid.empty())
                detach(migrateItemsToVersioned(uid));
        };
    }
    // The home runs these after its first frame and when the settings page closes; the item
    // migration starts once the manifest has answered (or failed).
    auto site = std::make_shared<QPointer<HomeUpdateSite>>();
    // Reads the shared QPointer each time it runs, so it sees the site created below, or null once
    // that site is destroyed.
    services.runStartupChecks = [site, migrate] { return runHomeStartupChecksOn(*site, migrate); };
    auto *home = new HomeScreen(std::move(services));
    // The guarded pointer lets the banner callback tell whether the home still exists; once the
    // home is gone, each new banner is deleted instead of being attached.
    QPointer<HomeScreen> target = home;
    *site = new HomeUpdateSite(home, [target](QWidget *banner) {
        if (target)
            target->setUpdateBanner(banner);
        else
            delete banner;
    }, options.updater);
    return home;
}

} // namespace marlix
