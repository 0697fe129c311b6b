#pragma once

// What the pictures tools share besides ScreenShots: their start (the arguments and the app's
// fonts), letting a screen settle before it is taken, the language with its reading direction,
// and a signed-in session whose files live in a folder of its own.

#include "core/encryption_session.h"
#include "core/note_cache.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "shell/app_fonts.h"
#include "shell/texts/language_notifier.h"
#include "support/run_task.h"
#include "support/screen_shots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>

namespace marlix::test {

// Starts `shots` from the tool's arguments and loads the fonts in `fontsDir`; false, after saying
// how the tool is called, when it was given neither a folder nor --check.
inline bool startShots(ScreenShots &shots, int argc, char **argv, const char *fontsDir, const char *moreUsage = "")
{
    if (!shots.start(argc, argv)) {
        std::fprintf(stderr, "usage: %s <folder>|--check%s\n", argc > 0 ? argv[0] : "shots", moreUsage);
        return false;
    }
    loadAppFonts(QString::fromLocal8Bit(fontsDir));
    return true;
}

// Runs the event loop for `ms` milliseconds: timers fire and animations run on.
inline void settleFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Handles what is waiting `rounds` times without waiting for any timer.
inline void settleRounds(int rounds)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

// The texts of `language` and its reading direction for the whole application.
inline void useLanguage(AppLanguage language)
{
    runTask(languageNotifier().setLanguage(language));
    QApplication::setLayoutDirection(layoutDirectionOf(language));
}

// A signed-in session over a folder of its own (deleted with it): a store in memory, the item
// hooks, an empty note cache and the notes key. One at a time.
class ShotsSession {
public:
    explicit ShotsSession(const char *email = "a@b.c")
    {
        setAppSupportFolder(std::filesystem::path(folder_.path().toStdString()));
        setSecureStore(std::make_shared<InMemorySecureStore>());
        installItemSessionHooks();
        noteCache().clear();
        runTask(sessionHolder().startSession(email, "tok", "Ab3dE6gH9jK2mN5pQ8sT1vW4yZ7b"));
        runTask(encryptionSession().setDataKey(SecretBytes(std::string(32, 'k'))));
    }
    ShotsSession(const ShotsSession &) = delete;
    ShotsSession &operator=(const ShotsSession &) = delete;

private:
    QTemporaryDir folder_;
};

} // namespace marlix::test
