// Note locks through the home and the editor: opening a locked note, the forgot path with the
// account password, and setting and removing a lock in the editor.

#include "account/lock/note_lock.h"
#include "account/screens/account_widgets.h"
#include "core/async_utils.h"
#include "lock_fixture.h"
#include "shell/app_lock_status.h"
#include "shell/overlay_route.h"
#include "shell/snack_bar.h"
#include "shell/texts/language_notifier.h"
#include "shell/theme_mode.h"
#include "workspace/editor/directional_text_field.h"
#include "workspace/editor/note_editor_controller.h"
#include "workspace/home/note_list_model.h"
#include "workspace/home/note_list_view.h"

#include <QApplication>
#include <QToolButton>

namespace marlix::test {
namespace {

using namespace std::chrono_literals;

// Adds home-level helpers to the lock fixture: polling the list, clicking cards, and finding and
// answering the overlay dialogs by object name.
class NoteLockScreensTest : public LockScreensTest {
protected:
    void startHome(QSize size = {900, 720})
    {
        // With the app lock off, the gate goes straight to an unlocked home.
        signInWithLock(false);
        startLockApp(size);
        ASSERT_TRUE(processEventsUntil([&] { return home() != nullptr && appLockStatus().isUnlocked(); }));
    }

    bool listShows(int count)
    {
        // Returns the poll's result, so a list that never reaches count rows makes the caller's
        // ASSERT fail.
        return processEventsUntil([&] { return home() && home()->notesList()->noteModel()->rowCount() == count; });
    }

    void clickCard(const QString &id)
    {
        NoteListView *list = home()->notesList();
        // cardRect is in viewport coordinates, and an empty rect fails the test with the note id
        // in the message.
        const QRect card = list->cardRect(id);
        ASSERT_FALSE(card.isEmpty()) << id.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, card.center());
    }

    QWidget *unlockDialog() { return waitDialog(QStringLiteral("noteLockPasswordDialog")); }

    QWidget *waitDialog(const QString &name)
    {
        // The wait's result is ignored; dialog(name) gives null if the panel never showed, and
        // callers assert on that.
        processEventsUntil([&] { return dialog(name) != nullptr; });
        return dialog(name);
    }

    template<typename T>
    T *part(QWidget *panel, const char *name)
    {
        // A null panel gives null here instead of a lookup.
        return panel ? panel->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }

    // Answers the open note-lock dialog with a typed password.
    void answer(const QString &password)
    {
        // Waits for the dialog itself, so callers may answer right after the click that opens it.
        QWidget *panel = unlockDialog();
        ASSERT_NE(panel, nullptr);
        type(part<QLineEdit>(panel, "noteLockPassword"), password);
        pressEnter(part<QLineEdit>(panel, "noteLockPassword"));
    }

    // Waits until the dialogs are gone; true when an editor page then shows.
    bool editorOpened()
    {
        // A dialog that was answered or cancelled is first allowed to leave the top of the
        // navigator; only then can the top page be an editor.
        processEventsUntil([&] { return arrived() && !qobject_cast<OverlayRoute *>(nav()->topRoute()); });
        settleBriefly();
        return editorPage() != nullptr;
    }

    // The predicate is always false, so this just runs the event loop for 60 ms.
    static void settleBriefly() { processEventsUntil([] { return false; }, 60ms); }

    void closeEditor()
    {
        if (editorPage()) {
            nav()->pop();
            // Depth 1 means only the home is left on the navigator.
            processEventsUntil([&] { return nav()->depth() == 1; });
        }
    }
};

// Note passwords are compared exactly: no trimming, and the marker text works only where it is the
// note's own password.
TEST_F(NoteLockScreensTest, ALockedNoteOpensOnlyWithItsExactPassword)
{
    startHome();
    const QString plain = addNote(QStringLiteral("Spaces"), QStringLiteral(" right "));
    const QString marker = addNote(QStringLiteral("Marker"), QStringLiteral("__forgot_note_lock__"));
    ASSERT_TRUE(listShows(2));

    struct Case {
        const char *name;
        QString note;
        std::optional<QString> typed; // none: Cancel
        bool opens;
        std::optional<QString> snack;
    };
    // Each case gives the typed text or none for Cancel, whether the editor opens, and the snack
    // text expected if any.
    const Case cases[] = {
        {"cancelled", plain, std::nullopt, false, std::nullopt},
        {"trimmed password", plain, QStringLiteral("right"), false, QStringLiteral("Wrong password.")},
        {"the marker text is a wrong password here", plain, QStringLiteral("__forgot_note_lock__"), false,
         QStringLiteral("Wrong password.")},
        {"exact password", plain, QStringLiteral(" right "), true, std::nullopt},
        {"the marker text as the note's own password", marker, QStringLiteral("__forgot_note_lock__"), true,
         std::nullopt},
    };
    for (const Case &c : cases) {
        // The snack from the previous case is hidden, so snackText reflects only this case.
        hideCurrentSnackBar(nav());
        clickCard(c.note);
        QWidget *panel = unlockDialog();
        ASSERT_NE(panel, nullptr) << c.name;
        if (c.typed)
            answer(*c.typed);
        else
            click(part<QPushButton>(panel, "noteLockCancel"));
        EXPECT_EQ(editorOpened(), c.opens) << c.name;
        if (c.opens)
            EXPECT_EQ(editorPage()->noteId(), c.note) << c.name;
        if (c.snack)
            EXPECT_EQ(snackText(), c.snack) << c.name;
        // No account password is asked on any of these.
        EXPECT_TRUE(requests("POST", "/v1/verify").empty()) << c.name;
        closeEditor();
        // The stored record is checked after each case; opening a note must leave it locked.
        ASSERT_TRUE(stored(c.note)) << c.name;
        EXPECT_TRUE(stored(c.note)->locked) << c.name; // opening never removes the lock
    }
}

// Confirming with an empty field keeps the same dialog open with an error, and the button still
// reads Open.
TEST_F(NoteLockScreensTest, AnEmptyPasswordIsAskedAgain)
{
    startHome();
    const QString id = addNote(QStringLiteral("Locked"), QStringLiteral("pw"));
    ASSERT_TRUE(listShows(1));
    clickCard(id);
    QWidget *panel = unlockDialog();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(part<QLabel>(panel, "noteLockError")->isVisible(), false);
    click(part<QPushButton>(panel, "noteLockConfirm"));
    settleBriefly();
    // Comparing with the earlier panel pointer shows the dialog stayed open rather than being
    // closed and shown again.
    ASSERT_EQ(dialog(QStringLiteral("noteLockPasswordDialog")), panel);
    EXPECT_EQ(part<account::ErrorLine>(panel, "noteLockError")->error(), QStringLiteral("Enter a password for the note"));
    EXPECT_EQ(part<QPushButton>(panel, "noteLockConfirm")->text(), QStringLiteral("Open"));
    answer(QStringLiteral("pw"));
    EXPECT_TRUE(editorOpened());
}

TEST_F(NoteLockScreensTest, ForgotPathStoresTheNoteUnlockedOnceTheAccountPasswordIsRight)
{
    startHome();
    const QString id = addNote(QStringLiteral("Forgotten"), QStringLiteral("long gone"));
    ASSERT_TRUE(listShows(1));

    // The wrong account password goes first; the right one removes the lock, so a later click
    // would not show the unlock dialog.
    const std::pair<QString, bool> attempts[] = {{QStringLiteral("not my password"), false}, {login_.password, true}};
    for (const auto &[accountPassword, opens] : attempts) {
        hideCurrentSnackBar(nav());
        clickCard(id);
        QWidget *panel = unlockDialog();
        ASSERT_NE(panel, nullptr);
        // Forgot replaces the note-password dialog with the account password prompt.
        click(part<QPushButton>(panel, "noteLockForgot"));
        QWidget *prompt = waitDialog(QStringLiteral("passwordPrompt"));
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(part<QLabel>(prompt, "passwordPromptHint")->text(),
                  QStringLiteral("Enter your account password to remove this note's lock."));
        type(part<QLineEdit>(prompt, "passwordPromptField"), accountPassword);
        click(part<QPushButton>(prompt, "passwordPromptConfirm"));
        // The server's answer decides.
        ASSERT_TRUE(processEventsUntil([&] { return opens ? editorPage() != nullptr : snackText().has_value(); }));
        EXPECT_EQ(editorOpened(), opens);
        if (!opens) {
            EXPECT_EQ(snackText(), QStringLiteral("Wrong password."));
            EXPECT_TRUE(stored(id)->locked);
        }
    }
    // The editor shows the unlocked record, and its save keeps it so.
    NoteEditorScreen *editor = editorPage();
    // The controller and the stored record must both show no lock, salt or hash after the forgot
    // path.
    EXPECT_FALSE(editor->controller()->locked());
    const auto unlocked = stored(id);
    ASSERT_TRUE(unlocked);
    EXPECT_FALSE(unlocked->locked);
    EXPECT_FALSE(unlocked->lockSalt);
    EXPECT_FALSE(unlocked->lockHash);
    editor->titleField()->setFocus();
    QTest::keyClick(editor->titleField(), Qt::Key_End);
    QTest::keyClicks(editor->titleField(), QStringLiteral(" again"));
    // A save after the edit must not bring the lock back, and the new title must be stored.
    EXPECT_TRUE(runTask(editor->saveNoteNow()));
    EXPECT_FALSE(stored(id)->locked);
    EXPECT_EQ(stored(id)->title, QStringLiteral("Forgotten again"));
    closeEditor();

    clickCard(id);
    // The lock is gone, so the card opens the editor with no dialog.
    EXPECT_TRUE(editorOpened()); // no dialog any more
}

TEST_F(NoteLockScreensTest, EditorSetsAndRemovesALockThatItsSaveStores)
{
    startHome();
    // Ctrl+N opens a new note in the editor, which starts unlocked.
    pressCtrlN();
    NoteEditorScreen *editor = waitTop<NoteEditorScreen>();
    ASSERT_NE(editor, nullptr);
    editor->titleField()->setFocus();
    QTest::keyClicks(editor->titleField(), QStringLiteral("Diary"));
    auto *lockButton = editor->findChild<QToolButton *>(QStringLiteral("editor-note-lock"));
    ASSERT_NE(lockButton, nullptr);
    ASSERT_TRUE(lockButton->isEnabled());

    // A new lock: the confirmation must match exactly.
    click(lockButton);
    QWidget *panel = waitDialog(QStringLiteral("newNoteLockDialog"));
    ASSERT_NE(panel, nullptr);
    type(part<QLineEdit>(panel, "newNoteLockPassword"), QStringLiteral("tulip"));
    // A trailing space in the confirmation is enough for a mismatch, and the dialog stays open
    // with the error.
    type(part<QLineEdit>(panel, "newNoteLockConfirm"), QStringLiteral("tulip "));
    click(part<QPushButton>(panel, "newNoteLockLock"));
    settleBriefly();
    ASSERT_EQ(dialog(QStringLiteral("newNoteLockDialog")), panel);
    EXPECT_EQ(part<account::ErrorLine>(panel, "newNoteLockError")->error(), QStringLiteral("Passwords don't match"));
    part<QLineEdit>(panel, "newNoteLockConfirm")->clear();
    type(part<QLineEdit>(panel, "newNoteLockConfirm"), QStringLiteral("tulip"));
    // Enter in the confirmation field sets the lock once both fields match.
    pressEnter(part<QLineEdit>(panel, "newNoteLockConfirm"));
    ASSERT_TRUE(processEventsUntil([&] { return editor->controller()->locked(); }));
    ASSERT_TRUE(editor->controller()->lockSalt());
    // The new salt from the lock dialog is expected to be 24 characters long.
    EXPECT_EQ(editor->controller()->lockSalt()->size(), 24);
    // Setting the lock changes only the editor; the save writes the salt and hash, which
    // noteLockMatches then checks against tulip.
    EXPECT_TRUE(runTask(editor->saveNoteNow()));
    const QString id = editor->noteId().value_or(QString());
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(stored(id)->locked);
    EXPECT_TRUE(account::noteLockMatches(*stored(id), QStringLiteral("tulip")));

    // Removing it: a wrong password changes nothing, the right one clears it in the editor.
    const std::pair<QString, bool> attempts[] = {{QStringLiteral("rose"), true}, {QStringLiteral("tulip"), false}};
    for (const auto &[typed, stillLocked] : attempts) {
        hideCurrentSnackBar(nav());
        click(lockButton);
        QWidget *remove = waitDialog(QStringLiteral("noteLockPasswordDialog"));
        ASSERT_NE(remove, nullptr);
        // On a locked note the same password dialog opens, but its confirm button reads Remove
        // lock.
        EXPECT_EQ(part<QPushButton>(remove, "noteLockConfirm")->text(), QStringLiteral("Remove lock"));
        answer(typed);
        processEventsUntil([&] { return dialog(QStringLiteral("noteLockPasswordDialog")) == nullptr; });
        settleBriefly();
        EXPECT_EQ(editor->controller()->locked(), stillLocked) << typed.toStdString();
        if (stillLocked)
            EXPECT_EQ(snackText(), QStringLiteral("Wrong password."));
    }
    EXPECT_FALSE(editor->controller()->lockSalt());
    // Removing the lock changes only the editor's state; the stored record stays locked until
    // saveNoteNow.
    EXPECT_TRUE(stored(id)->locked); // until the editor saves
    EXPECT_TRUE(runTask(editor->saveNoteNow()));
    EXPECT_FALSE(stored(id)->locked);
    EXPECT_FALSE(stored(id)->lockHash);
}

// Cancel after typing a password must leave the editor unlocked.
TEST_F(NoteLockScreensTest, CancellingTheNewLockLeavesTheNoteUnlocked)
{
    startHome();
    pressCtrlN();
    NoteEditorScreen *editor = waitTop<NoteEditorScreen>();
    ASSERT_NE(editor, nullptr);
    click(editor->findChild<QToolButton *>(QStringLiteral("editor-note-lock")));
    QWidget *panel = waitDialog(QStringLiteral("newNoteLockDialog"));
    ASSERT_NE(panel, nullptr);
    type(part<QLineEdit>(panel, "newNoteLockPassword"), QStringLiteral("tulip"));
    click(part<QPushButton>(panel, "newNoteLockCancel"));
    processEventsUntil([&] { return dialog(QStringLiteral("newNoteLockDialog")) == nullptr; });
    settleBriefly();
    EXPECT_FALSE(editor->controller()->locked());
}

// Screenshots for a person to look at, in both languages, both looks and two widths:
//   MARLIX_SHOTS_DIR=<folder> account_lock_screens_tests --gtest_also_run_disabled_tests \
//     --gtest_filter='*DISABLED_Screenshots*'
TEST_F(NoteLockScreensTest, DISABLED_Screenshots)
{
    // This test only saves screenshots, so it requires MARLIX_SHOTS_DIR and fails without it.
    ASSERT_FALSE(qgetenv("MARLIX_SHOTS_DIR").isEmpty());
    signInWithLock(false);
    const std::pair<AppLanguage, QString> languages[] = {{AppLanguage::en, QStringLiteral("en")},
                                                         {AppLanguage::ar, QStringLiteral("ar")}};
    const std::pair<AppThemeMode, QString> looks[] = {{AppThemeMode::light, QStringLiteral("light")},
                                                      {AppThemeMode::dark, QStringLiteral("dark")}};
    const std::pair<QSize, QString> sizes[] = {{QSize(640, 720), QStringLiteral("narrow")},
                                               {QSize(1280, 800), QStringLiteral("wide")}};
    for (const auto &[language, languageName] : languages) {
        for (const auto &[look, lookName] : looks) {
            for (const auto &[size, sizeName] : sizes) {
                const QString suffix = languageName + QLatin1Char('-') + lookName + QLatin1Char('-') + sizeName;
                runTask(languageNotifier().setLanguage(language));
                themeModeNotifier().setThemeMode(look);
                // Each round starts the rebuilt app marked locked, with the scripted
                // authentication set to answer true, and then waits for the unlocked home.
                markAppLocked();
                auth_->results = {true};
                // The old window is destroyed and its events handled before a new one is built in
                // this round's language, theme and size.
                root_.reset();
                QCoreApplication::processEvents();
                // A locked note of its own each round: the round before removed its note's lock.
                const QString id = addNote(QStringLiteral("Locked note"), QStringLiteral("pw"));
                startLockApp(size);
                ASSERT_TRUE(processEventsUntil([&] { return home() != nullptr && appLockStatus().isUnlocked(); }));
                ASSERT_TRUE(processEventsUntil([&] { return !home()->notesList()->cardRect(id).isEmpty(); }));

                // The unlock dialog over the home.
                clickCard(id);
                QWidget *panel = unlockDialog();
                ASSERT_NE(panel, nullptr);
                // Confirming the empty field puts the error line into the first shot.
                click(part<QPushButton>(panel, "noteLockConfirm"));
                shot(root_.get(), QStringLiteral("note-unlock-") + suffix);
                type(part<QLineEdit>(panel, "noteLockPassword"), QStringLiteral("pw"));
                pressEnter(part<QLineEdit>(panel, "noteLockPassword"));
                // A page on a narrow window, the pane on a wide one.
                auto openEditor = [&]() -> NoteEditorScreen * {
                    // A narrow window pushes the editor as a page; a wide one shows it as a pane
                    // inside the home, found as a child.
                    return editorPage() ? editorPage() : home()->findChild<NoteEditorScreen *>();
                };
                ASSERT_TRUE(processEventsUntil([&] { return openEditor() && openEditor()->noteId() == id; }));
                settleBriefly();

                // The remove dialog and the new-lock dialog over the editor.
                NoteEditorScreen *editor = openEditor();
                auto *lockButton = editor->findChild<QToolButton *>(QStringLiteral("editor-note-lock"));
                click(lockButton);
                QWidget *remove = unlockDialog();
                ASSERT_NE(remove, nullptr);
                shot(root_.get(), QStringLiteral("note-remove-lock-") + suffix);
                answer(QStringLiteral("pw"));
                ASSERT_TRUE(processEventsUntil([&] { return !editor->controller()->locked(); }));
                settleBriefly();
                click(lockButton);
                QWidget *fresh = waitDialog(QStringLiteral("newNoteLockDialog"));
                ASSERT_NE(fresh, nullptr);
                type(part<QLineEdit>(fresh, "newNoteLockPassword"), QStringLiteral("a"));
                // With one letter typed and the confirmation empty, Lock leaves the dialog open
                // for the shot.
                click(part<QPushButton>(fresh, "newNoteLockLock"));
                shot(root_.get(), QStringLiteral("note-new-lock-") + suffix);
                click(part<QPushButton>(fresh, "newNoteLockCancel"));
                processEventsUntil([&] { return dialog(QStringLiteral("newNoteLockDialog")) == nullptr; });

                // The lock screen over the open editor page, after a failed attempt.
                store_->values()["marlix_applock_" + uid()] = "true";
                auth_->results = {false};
                markAppLocked();
                ASSERT_TRUE(processEventsUntil(
                    [&] { return lockScreen() && lockScreen()->errorLine()->error().has_value(); }));
                shot(root_.get(), QStringLiteral("app-lock-over-editor-") + suffix);
                // The lock choice is turned off again and the app unlocked, so the next round
                // starts from an uncovered window.
                store_->values()["marlix_applock_" + uid()] = "false";
                markAppUnlocked();
                processEventsUntil([&] { return !gate()->isCovering(); });
                closeEditor();
            }
        }
    }
    // The language goes back to English and the theme to light for the tests that follow.
    runTask(languageNotifier().setLanguage(AppLanguage::en));
    themeModeNotifier().setThemeMode(AppThemeMode::light);
}

} // namespace
} // namespace marlix::test
