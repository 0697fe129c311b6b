/*
 * Sets up the lock-screen tests and gives them ways to reach into the running window. SetUp and
 * TearDown install and remove the scripted device authentication and the note-lock toggler.
 * signInWithLock signs an account in, records its app-lock choice in the store and creates the
 * notes repository. startLockApp then builds the root app with the real lock screen and home, tied
 * to the test's clock. Other helpers find the cover screen, the home, a named dialog and stored
 * notes, and drive key presses, screenshots and a text-fit check. addNote and stored need
 * signInWithLock first, because notes_ is created there.
 */
#include "lock_fixture.h"

#include "support/cut_texts.h"

#include "account/lock/app_relock.h"
#include "account/lock/note_lock.h"
#include "core/files_service.h"
#include "core/session_holder.h"
#include "shell/overlay_route.h"
#include "shell/app_lock_status.h"
#include "shell/texts/app_language.h"
#include "shell/texts/language_notifier.h"
#include "shell/theme_mode.h"
#include "support/run_task.h"
#include "workspace/editor/editor_hooks.h"
#include "workspace/home/note_list_view.h"
#include "workspace/home/pending_note.h"

#include <QApplication>

namespace marlix::test {

void LockScreensTest::SetUp()
{
    AccountScreensTest::SetUp();
    // The device authentication is a process-wide setting, so TearDown sets it back to null after
    // the base teardown.
    account::setDeviceAuth(auth_);
    setHomeAnimationsEnabled(false);
    // As the app module installs it.
    setNoteLockToggler([](QWidget *editor, NoteLockState current) -> QCoro::Task<std::optional<NoteLockState>> {
        const auto next = co_await account::toggleNoteLock(
            editor, account::NoteLockValues{current.locked, current.lockSalt, current.lockHash});
        // An empty result from toggleNoteLock is passed on as std::nullopt rather than as a state.
        if (!next)
            co_return std::nullopt;
        co_return NoteLockState{next->locked, next->lockSalt, next->lockHash};
    });
    // The pending note id is a shared value that outlives a test, so it is cleared here and again
    // in TearDown.
    pendingNoteId().setValue(std::nullopt);
}

void LockScreensTest::TearDown()
{
    // The events that releasing the scripted authentication queues are handled here, before the
    // base class tears down.
    auth_->releaseAll();
    QCoreApplication::processEvents();
    pendingNoteId().setValue(std::nullopt);
    AccountScreensTest::TearDown();
    account::setDeviceAuth(nullptr);
    setNoteLockToggler({});
    notes_.reset();
}

void LockScreensTest::signInWithLock(bool lockOn, std::optional<std::string> delay)
{
    login_ = createAccount("lock");
    AccountService service = account::makeAccountService();
    runTask(service.signIn(login_.email, login_.password));
    ASSERT_FALSE(uid().empty());
    // The store key carries the signed-in user id, so the lock choice belongs to this account
    // only; the delay key is written only when a delay is given.
    store_->values()["marlix_applock_" + uid()] = lockOn ? "true" : "false";
    if (delay)
        store_->values()["marlix_applock_delay_" + uid()] = *delay;
    // The repository is built only after sign-in, and TearDown resets it.
    notes_ = std::make_shared<NotesRepository>(attachmentDeleterOf(std::make_shared<FilesService>()));
}

void LockScreensTest::startLockApp(QSize size)
{
    RootAppOptions options;
    account::installAccountGateScreens(options.gate.screens);
    // The lambda captures a copy of the shared pointer, not this, so the lock screen shares
    // ownership of the scripted authentication.
    auto auth = auth_;
    options.gate.screens.appLock = [auth](std::function<void()> signOut) {
        return new account::AppLockScreen(std::move(signOut), auth);
    };
    options.gate.screens.home = [] {
        HomeServices services;
        services.unlockNoteToOpen = [](QWidget *context, NoteRecord note) {
            return account::unlockNoteToOpen(context, std::move(note));
        };
        return new HomeScreen(std::move(services));
    };
    options.gate.signOutAccount = [] { return account::signOutFromLockScreen(); };
    // The gate and its relock hook both read clock_, so a test moves app time by changing
    // clock_->us.
    options.gate.clock = clock_;
    options.gate.relockAfterPause = account::relockAfterPauseHook(clock_);
    root_ = buildRootApp(std::move(options));
    root_->resize(size);
    root_->show();
    // Making the window active lets focus, and with it pressCtrlN's target, land inside the app.
    QApplication::setActiveWindow(root_.get());
    processEventsUntil([&] { return arrived() && topPage() != nullptr; });
}

std::string LockScreensTest::uid() const
{
    return signedInUserId();
}

account::AppLockScreen *LockScreensTest::lockScreen() const
{
    // This is null before startLockApp, and qobject_cast also gives null when the cover is not an
    // AppLockScreen.
    return root_ ? qobject_cast<account::AppLockScreen *>(gate()->coverScreen()) : nullptr;
}

HomeScreen *LockScreensTest::home() const
{
    return root_ ? qobject_cast<HomeScreen *>(gate()->screen()) : nullptr;
}

QWidget *LockScreensTest::dialog(const QString &name) const
{
    auto *route = qobject_cast<OverlayRoute *>(nav()->topRoute());
    // A route that still has a graphics effect counts as not shown, so callers wait on this until
    // the panel is plain.
    if (!route || !route->panel() || route->panel()->objectName() != name || route->graphicsEffect())
        return nullptr;
    return route->panel();
}

QString LockScreensTest::addNote(const QString &title, const std::optional<QString> &notePassword)
{
    NoteRecord note;
    note.title = title;
    note.body = title + QStringLiteral(" body");
    // Only a locked note gets a fresh salt and a hash of its password under that salt; without a
    // password the note is stored unlocked.
    if (notePassword) {
        note.locked = true;
        note.lockSalt = account::newNoteLockSalt();
        note.lockHash = account::noteLockHashNow(*notePassword, *note.lockSalt);
    }
    return runTask(notes_->createNote(note));
}

std::optional<NoteRecord> LockScreensTest::stored(const QString &id)
{
    // Loads every note on each call and scans it; a missing id gives std::nullopt.
    for (auto &note : runTask(notes_->loadAllNotes()))
        if (note.id == id)
            return note;
    return std::nullopt;
}

void LockScreensTest::pressCtrlN()
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : root_.get();
    QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
}

void LockScreensTest::shot(QWidget *widget, const QString &name)
{
    const QByteArray folder = qgetenv("MARLIX_SHOTS_DIR");
    // Without MARLIX_SHOTS_DIR this does nothing, so ordinary runs save no files.
    if (folder.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    // The predicate never holds, so this just runs the event loop for 400 ms before the grab.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(400));
    widget->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name + QStringLiteral(".png")));
}

void LockScreensTest::expectTextsFitInEveryLanguage(const QString &name)
{
    const QSize before = root_->size();
    root_->resize(420, 560); // the main window's smallest size
    for (const AppLanguage language : allAppLanguages) {
        runTask(languageNotifier().setLanguage(language));
        processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
        // cutTexts must come back empty; on failure the message names the check and the language.
        EXPECT_EQ(cutTexts(root_.get()).join(u'\n').toStdString(), "")
            << name.toStdString() << " " << appLanguageName(language).toStdString();
    }
    // The window is put back in English at its earlier size; the theme is left as it was.
    runTask(languageNotifier().setLanguage(AppLanguage::en));
    root_->resize(before);
}

void LockScreensTest::shotsInEveryLook(const QString &name)
{
    if (qgetenv("MARLIX_SHOTS_DIR").isEmpty())
        return;
    const QSize before = root_->size();
    // This gives 2 languages × 2 themes × 2 widths = 8 shots, each named name-language-theme-width
    // at a height of 760.
    for (const AppLanguage language : {AppLanguage::ar, AppLanguage::en}) {
        runTask(languageNotifier().setLanguage(language));
        for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
            setThemeMode(mode);
            for (const int width : {560, 1300}) {
                root_->resize(width, 760);
                shot(root_.get(), QStringLiteral("%1-%2-%3-%4")
                                      .arg(name, appLanguageName(language),
                                           QString::fromLatin1(themeModeName(mode)), QString::number(width)));
            }
        }
    }
    runTask(languageNotifier().setLanguage(AppLanguage::en));
    setThemeMode(AppThemeMode::light);
    root_->resize(before);
}

} // namespace marlix::test
