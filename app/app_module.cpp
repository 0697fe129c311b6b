// The application module (data/app.so): the engine calls its one exported entry.

#include "account/screens/account_screens.h"
#include "core/async_utils.h"
#include "engine/app_entry.h"
#include "engine/engine.h"
#include "shell/startup.h"
#include "shell/window_close.h"
#include "workspace/editor/share_channel.h"
#include "workspace/home/home_screen.h"
#include "workspace/location/note_location.h"
#include "workspace/location/place_table.h"
#include "workspace/reminders/reminder_controls.h"
#include "workspace/reminders/reminder_notifications.h"
#include "workspace/templates/template_gallery_screen.h"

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
    marlix::setReminderAlarmMessenger(engine->messenger());
    marlix::installReminderHooks();
    options.initNotifications = [] { return marlix::initNotificationsOnce(); };
    marlix::setLocationMessenger(engine->messenger());
    marlix::setPlacesAssetPath(options.assetsFolder + QStringLiteral("/places/places.tsv.gz"));
    marlix::installNoteLocationHooks();
    options.screens.home = [] {
        marlix::HomeServices services;
        services.rescheduleAccountReminders = [] { return marlix::rescheduleAccountReminders(); };
        services.openTemplateGallery = [](QWidget *context) { marlix::openTemplateGallery(context); };
        return new marlix::HomeScreen(std::move(services));
    };
    marlix::installNoteShareChannel(engine->messenger());
    marlix::detach(marlix::runStartup(std::move(options)));
    return 0;
}
