#pragma once

// The root view with the real lock screen, home and editor, a scripted device authentication and
// a clock the test sets, against the note server in this process.

#include "account/lock/app_lock_screen.h"
#include "account/screens/account_screens.h"
#include "account/screens/screen_fixture.h"
#include "core/clock.h"
#include "core/notes_repository.h"
#include "scripted_device_auth.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/home/home_screen.h"

#include <QDir>

namespace marlix::test {

class SetClock final : public Clock {
public:
    std::int64_t nowMs() const override { return us / 1000; }
    std::int64_t nowUs() const override { return us; }
    std::int64_t us = 1'765'000'000'000'000;
};

class LockScreensTest : public AccountScreensTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs an account in through the service (the app as after a sign-in) with its lock choice.
    void signInWithLock(bool lockOn, std::optional<std::string> delay = std::nullopt);
    void startLockApp(QSize size = {900, 720});

    std::string uid() const;
    RootGateController *gate() const { return root_->gate()->controller(); }
    account::AppLockScreen *lockScreen() const;
    NoteEditorScreen *editorPage() const { return top<NoteEditorScreen>(); }
    HomeScreen *home() const;
    // The dialog panel on top of the root navigator, if it has that object name.
    QWidget *dialog(const QString &name) const;
    NotesRepository &notes() { return *notes_; }
    QString addNote(const QString &title, const std::optional<QString> &notePassword = std::nullopt);
    std::optional<NoteRecord> stored(const QString &id);
    // Ctrl+N where the app's keys arrive: the focused widget, else the window.
    void pressCtrlN();
    // Saves a screenshot when MARLIX_SHOTS_DIR names a folder.
    void shot(QWidget *widget, const QString &name);
    // The same, of the whole window in Arabic and English, light and dark, narrow and wide; the
    // window is left in English, light, at its size before.
    void shotsInEveryLook(const QString &name);
    // Every text of the window fits at the smallest window size in every language.
    void expectTextsFitInEveryLanguage(const QString &name);

    AccountLogin login_;
    std::shared_ptr<ScriptedDeviceAuth> auth_ = std::make_shared<ScriptedDeviceAuth>();
    std::shared_ptr<SetClock> clock_ = std::make_shared<SetClock>();
    std::shared_ptr<NotesRepository> notes_;
};

} // namespace marlix::test
