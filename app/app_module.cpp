// The application module (data/app.so): the engine calls its one exported entry.

#include "account/screens/account_screens.h"
#include "core/async_utils.h"
#include "engine/app_entry.h"
#include "engine/engine.h"
#include "shell/startup.h"
#include "shell/update_banner.h"
#include "shell/window_close.h"
#include "workspace/editor/share_channel.h"
#include "workspace/home/home_screen.h"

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
    options.screens.home = [] {
        auto *home = new marlix::HomeScreen;
        // The home's own update banner, checked once it starts.
        QPointer<marlix::HomeScreen> target = home;
        auto *site = new marlix::HomeUpdateSite(home, [target](QWidget *banner) {
            if (target)
                target->setUpdateBanner(banner);
            else
                delete banner;
        });
        marlix::detach(site->showUpdateOnHome());
        return home;
    };
    options.wrapNavigator = [](QWidget *navigator) { return new marlix::UpdateOverlay(navigator); };
    marlix::installNoteShareChannel(engine->messenger());
    marlix::detach(marlix::runStartup(std::move(options)));
    return 0;
}
