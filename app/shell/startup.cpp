#include "shell/startup.h"

#include "core/async_utils.h"
#include "core/conflict_copies.h"
#include "core/files_service.h"
#include "core/item_envelope.h"
#include "core/note_api_client.h"
#include "core/session_holder.h"
#include "core/sync_engine.h"
#include "shell/app_fonts.h"
#include "shell/channel_secure_store.h"
#include "shell/close_flush.h"
#include "shell/incoming.h"
#include "shell/licences.h"
#include "shell/root_app.h"
#include "shell/screen_security.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "shell/theme_mode.h"

#include <QDir>
#include <QGuiApplication>

namespace marlix {

namespace {

// The copy's title is stored in the note: plain text, no direction marks around the title.
QString conflictCopyTitleInCurrentLanguage(const QString &title)
{
    const auto &texts = currentTexts();
    const QString shown = title.trimmed().isEmpty() ? texts.untitledNote() : title;
    return shown + u' ' + texts.conflictCopyMark();
}

void connectSessionToServer(SessionHolder &holder)
{
    try {
        installSyncEngine(holder, noteApiClient());
    } catch (const std::exception &) {
        // A server address that fails the transport rules: the app works offline.
        return;
    }
    // Back in the foreground: a sync run on the signed-in user's store.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &holder,
                     [&holder](Qt::ApplicationState state) { syncOnResume(state, holder); });
}

} // namespace

QCoro::Task<> runStartup(StartupOptions options)
{
    setSecureStore(options.secureStore ? options.secureStore
                                       : std::make_shared<ChannelSecureStore>(options.messenger));

    // 1. Licences: only the collector; nothing is read now.
    registerLicenceCollector(fontAndPlaceLicences(options.assetsFolder));

    // 2. The toolkit: the app's fonts.
    loadAppFonts(QDir(options.assetsFolder).filePath(QStringLiteral("fonts")));

    // 3. The session (never fails). Copies that keep both sides of a sync conflict are titled
    // in the chosen language.
    setConflictCopyTitler(conflictCopyTitleInCurrentLanguage);
    auto &holder = sessionHolder();
    // The store's worker may still be writing saved items when the process is asked to end.
    static CloseFlushRegistration storeWrites([]() -> QCoro::Task<> {
        if (auto store = sessionHolder().store())
            co_await store->settleWrites();
    });
    if (options.connectSync)
        connectSessionToServer(holder);
    co_await holder.loadSession();

    // 4–5. The item format, and the signed-in user's migration mark (neither fails).
    co_await loadItemFormat();
    if (holder.user() && !holder.user()->uid.empty())
        co_await loadItemsMigratedFlag(holder.user()->uid);

    // 6–7. Language and theme; a failing read leaves the defaults.
    try {
        co_await loadLanguage();
    } catch (...) {
    }
    try {
        co_await loadThemeMode();
    } catch (...) {
    }

    // 8. Notifications, so that a tapped reminder opens its note.
    if (options.initNotifications) {
        try {
            co_await options.initNotifications();
        } catch (...) {
        }
    }

    // 9. The runner's incoming files.
    listenIncomingChannel(options.messenger);

    // 10. Screenshots blocked unless allowed.
    co_await applyStartupScreenSecurity(options.messenger);

    // 11. The first sync runs while the first frames are drawn.
    if (holder.user() && holder.store()) {
        detach(holder.store()->syncNow());
        // Blobs of uploads cancelled in an earlier run whose deletion was never answered.
        if (options.connectSync) {
            try {
                detach(FilesService().retryPendingBlobDeletions());
            } catch (const std::exception &) {
                // A files server address that fails the transport rules: nothing to reach.
            }
        }
    }

    // 12. The root view.
    RootAppOptions rootOptions;
    rootOptions.gate.screens = std::move(options.screens);
    rootOptions.gate.signOutAccount = std::move(options.gateSignOut);
    rootOptions.gate.relockAfterPause = std::move(options.relockAfterPause);
    rootOptions.wrapNavigator = std::move(options.wrapNavigator);
    auto root = buildRootApp(std::move(rootOptions));
    if (options.attachRoot)
        options.attachRoot(root.release());
}

} // namespace marlix
