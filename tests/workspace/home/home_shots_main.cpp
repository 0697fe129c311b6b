// Pictures of the home for a person to look at: every language direction, theme and width with
// 0, 3 and 200 notes, special cards and a selection. Usage: workspace_home_shots <folder>, or
// --check for text cut off in every language at the smallest window (see support/screen_shots.h).

#include "core/encryption_session.h"
#include "core/item_envelope.h"
#include "core/note_cache.h"
#include "core/notes_repository.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "core/tags_repository.h"
#include "shell/app_fonts.h"
#include "shell/app_theme.h"
#include "shell/navigator.h"
#include "shell/texts/language_notifier.h"
#include "workspace/home/home_screen.h"
#include "workspace/home/note_list_view.h"
#include "workspace/home/side_pane.h"

#include "support/run_task.h"
#include "support/shots_session.h"
#include "support/test_doubles.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QToolButton>

using namespace marlix;

namespace {


// A blob deleter whose delete does nothing, so attachment data is never removed while the shots
// run; one instance is shared by the repository and the home's editor services.
class KeepBlobs final : public AttachmentBlobDeleter {
public:
    QCoro::Task<> deleteBlob(QString) override { co_return; }
};

// TimeUs counts microseconds, so a minute is 60 times 1'000'000; every note age below is a
// multiple of it.
constexpr TimeUs kMinute = 60LL * 1'000'000;

// Stores `count` notes through the repository, dating each by moving the fake clock back by its
// age for the write. With 0 nothing is added, with 3 only the three special cards, and with 200
// the three cards plus 197 plain notes numbered 3 to 199.
void addNotes(NotesRepository &repo, test::FakeClock &clock, int count, bool arabic)
{
    const TimeUs now = clock.us;
    // The clock is set back only around the createNote task and then returned to `now`, so every
    // note's age is measured from the same present.
    auto store = [&](NoteRecord note, TimeUs age) {
        clock.us = now - age;
        test::runTask(repo.createNote(std::move(note)));
        clock.us = now;
    };
    // The checklist, locked and blurred cards exist only when at least three notes are asked for.
    if (count >= 3) {
        NoteRecord list;
        list.title = arabic ? QStringLiteral("مشتريات الأسبوع") : QStringLiteral("Groceries");
        list.isChecklist = true;
        list.checklistItems = {{QStringLiteral("1"), arabic ? QStringLiteral("حليب") : QStringLiteral("Milk"), true, false, {}},
                               {QStringLiteral("2"), arabic ? QStringLiteral("خبز") : QStringLiteral("Bread"), false, false, {}},
                               {QStringLiteral("3"), arabic ? QStringLiteral("بيض") : QStringLiteral("Eggs"), true, false, {}}};
        // Both ids match the tags saved in main, so the card shows two tag chips.
        list.tagIds = {QStringLiteral("t-home"), QStringLiteral("t-work")};
        store(list, 3 * kMinute);
        NoteRecord locked;
        locked.title = arabic ? QStringLiteral("كلمات المرور") : QStringLiteral("Passwords");
        locked.body = QStringLiteral("hidden");
        locked.locked = true;
        locked.pinned = true;
        // 26 * 60 minutes is 26 hours, a little over a day old; the card is also pinned.
        store(locked, 26 * 60 * kMinute);
        NoteRecord blurred;
        blurred.title = arabic ? QStringLiteral("ملاحظة خاصة") : QStringLiteral("Private thoughts");
        blurred.body = arabic ? QStringLiteral("نص لا يجب أن يُقرأ على الشاشة") : QStringLiteral("Nothing to read over my shoulder");
        blurred.blurred = true;
        blurred.tagIds = {QStringLiteral("t-work")};
        blurred.attachments = {{QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("a.png"), 10, QStringLiteral("k")}};
        // 5 * 24 * 60 minutes is five days old.
        store(blurred, 5 * 24 * 60 * kMinute);
    }
    // Numbering starts at 3, after the three special cards. The age grows with i: i = 3 is 13 * 37
    // = 481 minutes old, and i = 199 is 209 * 37 = 7733 minutes old.
    for (int i = 3; i < count; ++i) {
        NoteRecord note;
        note.title = (arabic ? QStringLiteral("ملاحظة رقم %1") : QStringLiteral("Note number %1")).arg(i);
        note.body = arabic ? QStringLiteral("سطر أول من النص\nوسطر ثانٍ") : QStringLiteral("A first line of text\nand a second one");
        store(note, (i + 10) * 37 * kMinute);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built so that no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::ScreenShots shots;
    // Exits with 2 before anything is drawn when the shots cannot start.
    if (!test::startShots(shots, argc, argv, MARLIX_FONTS_DIR))
        return 2;
    // With animations off, each shot shows the settled state and not a frame from a transition.
    setHomeAnimationsEnabled(false);

    // Notes and tags are built once per language and count, then shared by every theme and width
    // inside.
    for (AppLanguage language : shots.languages()) {
        const bool arabic = layoutDirectionOf(language) == Qt::RightToLeft;
        for (const int count : {0, 3, 200}) {
            test::useLanguage(language);
            test::ShotsSession session("reader@example.com");
            // A fixed start time keeps the dates shown on the cards the same from run to run.
            auto clock = std::make_shared<test::FakeClock>(1'710'000'000'000'000);
            auto blobs = std::make_shared<KeepBlobs>();
            NotesRepository repo{blobs, nullptr, clock};
            TagsRepository tags{nullptr, clock};
            // The tag ids are the ones the checklist and blurred notes refer to.
            test::runTask(tags.saveTags({TagRecord{QStringLiteral("t-home"), arabic ? QStringLiteral("البيت") : QStringLiteral("Home"), 0xFF3FA37Bu},
                                         TagRecord{QStringLiteral("t-work"), arabic ? QStringLiteral("العمل") : QStringLiteral("Work"), 0xFF4F7BE0u}}));
            addNotes(repo, *clock, count, arabic);
            for (AppThemeMode mode : shots.themes()) {
                const bool dark = mode == AppThemeMode::dark;
                for (const int width : shots.widths(420, 1280)) {
                    // A new navigator and HomeScreen are made for every shot, and the navigator
                    // goes out of scope at the end of each pass.
                    Navigator nav;
                    nav.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
                    applyAppTheme(&nav, themeOf(dark ? AppThemeMode::dark : AppThemeMode::light));
                    nav.resize(width, shots.height(820));
                    HomeServices services;
                    services.clock = clock;
                    services.editorServices.attachmentDeleter = blobs;
                    // The startup checks are replaced by a task that finishes at once.
                    services.runStartupChecks = []() -> QCoro::Task<> { co_return; };
                    auto *home = new HomeScreen(services);
                    nav.push(new AppRoute(home));
                    nav.show();
                    test::processEventsUntil([&] {
                        return home->controller()->hasDelivered() && home->controller()->notesCount();
                    });
                    // A few more event passes let layout and painting settle after the notes
                    // arrive.
                    for (int i = 0; i < 5; ++i)
                        QApplication::processEvents();
                    // Only the side of 1080 goes into the name: for example, 420 gives "narrow"
                    // and 1280 gives "wide", as in home-<language>-dark-narrow-3.
                    const QString name = QStringLiteral("home-%1-%2-%3-%4")
                                             .arg(appLanguageName(language),
                                                  dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                  width < 1080 ? QStringLiteral("narrow") : QStringLiteral("wide"))
                                             .arg(count);
                    shots.take(&nav, name);
                    // Focus and selection shots are taken only for the three-note set, where every
                    // special card is present.
                    if (count == 3) {
                        // The keyboard's focus ring on a card, on the header's or side pane's tool
                        // buttons and on the side pane's entries (a tag row too).
                        QList<QWidget *> focused{home->notesList()};
                        // Below 1080 only the avatar button is taken from the header; the side
                        // pane's widgets are used only in the wide layout.
                        if (width < 1080) {
                            focused << home->avatarButton();
                        } else {
                            SidePane *pane = home->sidePaneWidget();
                            focused << pane->tagsButton() << pane->signOutButton()
                                    << pane->entryFor(QStringLiteral("archive"));
                            if (!pane->tagEntries().empty())
                                focused << pane->tagEntries().front();
                        }
                        nav.setAttribute(Qt::WA_KeyboardFocusChange); // as after a Tab
                        for (QWidget *target : focused) {
                            // For the list, row 1 is made current so that the focus ring falls on
                            // a card, the second one.
                            if (target == home->notesList())
                                home->notesList()->setCurrentIndex(home->notesList()->model()->index(1, 0));
                            target->setFocus(Qt::TabFocusReason);
                            QApplication::processEvents();
                            // Each focus shot is named after the focused widget's objectName.
                            shots.take(&nav, name + QStringLiteral("-focus-") + target->objectName());
                        }
                        home->controller()->toggleSelectAll();
                        QApplication::processEvents();
                        shots.take(&nav, name + QStringLiteral("-selected"));
                        // The selection is cleared after the shot, once the selected state has
                        // been captured.
                        home->controller()->clearSelection();
                    }
                    nav.hide();
                }
            }
            // After every theme and width, the session is signed out, encryption is locked and the
            // cache is emptied, so the next count starts from nothing.
            test::runTask(sessionHolder().signOutLocally());
            encryptionSession().lockEncryptionSession();
            noteCache().clear();
        }
    }
    setAppSupportFolder(std::nullopt);
    // The return value of finish is the process's exit code.
    return shots.finish();
}
