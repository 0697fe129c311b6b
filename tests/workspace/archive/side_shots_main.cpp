// Pictures of the side pane, the avatar menu, the quick actions, the notes overview, the archive
// and the trash with a selection, for a person to look at: both directions, both themes, narrow
// and wide. Usage: workspace_side_shots <folder>, or --check for text cut off in every language at
// the smallest window (see support/screen_shots.h).

#include "core/async_utils.h"
#include "core/encryption_session.h"
#include "core/item_envelope.h"
#include "core/note_cache.h"
#include "core/notes_repository.h"
#include "core/secure_store.h"
#include "core/session_holder.h"
#include "core/tags_repository.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_theme.h"
#include "shell/navigator.h"
#include "shell/texts/language_notifier.h"
#include "workspace/archive/archive_screen.h"
#include "workspace/archive/trash_screen.h"
#include "workspace/home/home_screen.h"
#include "workspace/home/note_list_view.h"

#include "support/run_task.h"
#include "support/shots_session.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>

using namespace marlix;

namespace {

class FixedClock final : public Clock {
public:
    std::int64_t nowMs() const override { return msFromUs(us); }
    std::int64_t nowUs() const override { return us; }
    TimeUs us = 1'710'000'000'000'000;
};

class KeepBlobs final : public AttachmentBlobDeleter {
public:
    QCoro::Task<> deleteBlob(QString) override { co_return; }
};

constexpr TimeUs kHour = 60LL * 60 * 1'000'000;

void settle()
{
    test::settleRounds(8);
}

bool arrived(Navigator &nav)
{
    return nav.topRoute() && !nav.topRoute()->graphicsEffect();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    test::ScreenShots shots;
    if (!test::startShots(shots, argc, argv, MARLIX_FONTS_DIR))
        return 2;
    setHomeAnimationsEnabled(false);

    for (AppLanguage language : shots.languages()) {
        const bool arabic = layoutDirectionOf(language) == Qt::RightToLeft;
        test::useLanguage(language);
        test::ShotsSession session("reader@example.com");
        auto clock = std::make_shared<FixedClock>();
        auto blobs = std::make_shared<KeepBlobs>();
        NotesRepository repo{blobs, nullptr, clock};
        TagsRepository tags{nullptr, clock};

        const QStringList en{"Home", "Work", "Travel plans for the summer holidays", "Recipes", "Books", "Health",
                             "Ideas", "Finance", "Garden", "Kids", "Car", "Someday"};
        const QStringList ar{"البيت", "العمل", "خطط السفر لعطلة الصيف", "وصفات", "كتب", "الصحة",
                             "أفكار", "المال", "الحديقة", "الأولاد", "السيارة", "يومًا ما"};
        const std::uint32_t colours[] = {0xFFE05D5D, 0xFFE39B3B, 0xFFD9C34A, 0xFF5DAA68, 0xFF3FA3A3, 0xFF4F7BE0,
                                         0xFF8A6FD8, 0xFFC765A8, 0xFF8A6B54, 0xFFE05D5D, 0xFF5DAA68, 0xFF4F7BE0};
        TagList list;
        for (int i = 0; i < 12; ++i)
            list.push_back(TagRecord{QStringLiteral("t%1").arg(i), arabic ? ar[i] : en[i], colours[i]});
        test::runTask(tags.saveTags(list));
        auto add = [&](const QString &title, const QString &body, TimeUs age, auto &&tweak) {
            NoteRecord note;
            note.title = title;
            note.body = body;
            tweak(note);
            const TimeUs now = clock->us;
            clock->us = now - age;
            const QString id = test::runTask(repo.createNote(note));
            clock->us = now;
            return id;
        };
        auto none = [](NoteRecord &) {};
        for (int i = 0; i < 9; ++i)
            add((arabic ? QStringLiteral("ملاحظة %1") : QStringLiteral("Note %1")).arg(i + 1),
                arabic ? QStringLiteral("بعض الكلمات هنا") : QStringLiteral("a few words here"), (i + 1) * kHour,
                [&](NoteRecord &n) { n.tagIds = {QStringLiteral("t%1").arg(i % 4), QStringLiteral("t%1").arg(i % 3 + 5)}; });
        add(arabic ? QStringLiteral("قائمة") : QStringLiteral("Groceries"), QString(), 3 * kHour,
            [](NoteRecord &n) { n.isChecklist = true; });
        // Archive: a titled note, a locked one, a blurred one and one without a title.
        add(arabic ? QStringLiteral("أوراق الضرائب 2023") : QStringLiteral("Tax papers 2023"), QStringLiteral("x"), 20 * kHour,
            [](NoteRecord &n) { n.archived = true; });
        add(arabic ? QStringLiteral("كلمات المرور القديمة") : QStringLiteral("Old passwords"), QStringLiteral("x"), 30 * kHour,
            [](NoteRecord &n) { n.archived = true; n.locked = true; });
        add(arabic ? QStringLiteral("يوميات") : QStringLiteral("Diary"), QStringLiteral("x"), 40 * kHour,
            [](NoteRecord &n) { n.archived = true; n.blurred = true; });
        add(QString(), arabic ? QStringLiteral("نص بلا عنوان") : QStringLiteral("untitled body"), 50 * kHour,
            [](NoteRecord &n) { n.archived = true; });
        // Trash: deleted at different times, one blurred, one locked.
        std::vector<QString> trashed;
        const TimeUs ages[] = {2 * kHour, 26 * kHour, 10 * 24 * kHour, 29 * 24 * kHour + 23 * kHour};
        for (int i = 0; i < 4; ++i) {
            const QString id = add((arabic ? QStringLiteral("ملاحظة محذوفة %1") : QStringLiteral("Deleted note %1")).arg(i + 1),
                                   QStringLiteral("x"), 60 * kHour, [&](NoteRecord &n) {
                                       n.blurred = i == 1;
                                       n.locked = i == 2;
                                   });
            test::runTask(repo.setNotesDeletedAt({id}, msFromUs(clock->us - ages[i])));
            trashed.push_back(id);
        }
        (void)none;

        const QString lang = appLanguageName(language);
        for (AppThemeMode mode : shots.themes()) {
            const bool dark = mode == AppThemeMode::dark;
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            for (const int width : shots.widths(420, 1280)) {
                const QString size = width < 1080 ? QStringLiteral("narrow") : QStringLiteral("wide");
                const QString stem = lang + u'-' + theme + u'-' + size;
                Navigator nav;
                nav.setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
                applyAppTheme(&nav, themeOf(dark ? AppThemeMode::dark : AppThemeMode::light));
                nav.resize(width, shots.height(820));
                HomeServices services;
                services.clock = clock;
                services.editorServices.attachmentDeleter = blobs;
                services.runStartupChecks = []() -> QCoro::Task<> { co_return; };
                auto *home = new HomeScreen(services);
                nav.push(new AppRoute(home));
                nav.show();
                test::processEventsUntil([&] { return home->controller()->hasDelivered() && home->controller()->notesCount(); });
                settle();
                shots.take(&nav, stem + QStringLiteral("-home"));
                if (width >= 1080) {
                    home->controller()->toggleTagFilter(QStringLiteral("t2"));
                    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
                    shots.take(&nav, stem + QStringLiteral("-home-tag-filter"));
                    home->controller()->clearTagFilter();
                } else {
                    home->showHomeMenu();
                    settle();
                    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                        shots.take(menu, stem + QStringLiteral("-menu"));
                        // The e-mail reached with the keyboard.
                        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                        QApplication::sendEvent(menu, &down);
                        settle();
                        shots.take(menu, stem + QStringLiteral("-menu-email"));
                        menu->close();
                    }
                    settle();
                    detach(home->controller()->showQuickActions());
                    test::processEventsUntil([&] { return arrived(nav) && nav.depth() == 2; });
                    settle();
                    shots.take(&nav, stem + QStringLiteral("-quick-actions"));
                    nav.pop();
                    test::processEventsUntil([&] { return nav.depth() == 1; });
                    test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
                }
                detach(home->controller()->showNoteStatistics());
                test::processEventsUntil([&] { return arrived(nav) && nav.depth() == 2; });
                settle();
                shots.take(&nav, stem + QStringLiteral("-statistics"));
                nav.pop();
                test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));

                ArchiveTrashServices pages;
                pages.clock = clock;
                pages.editorServices.attachmentDeleter = blobs;
                pushArchiveScreen(home, pages);
                test::processEventsUntil([&] { return arrived(nav) && nav.depth() == 2; });
                test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
                shots.take(&nav, stem + QStringLiteral("-archive"));
                nav.pop();
                test::processEventsUntil([] { return false; }, std::chrono::milliseconds(400));

                pushTrashScreen(home, pages);
                test::processEventsUntil([&] { return arrived(nav) && nav.depth() == 2; });
                test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
                shots.take(&nav, stem + QStringLiteral("-trash"));
                auto *trash = qobject_cast<TrashScreen *>(qobject_cast<AppPageRoute *>(nav.topRoute())->page());
                // The keyboard's focus ring on the first row, then on its first button.
                nav.setAttribute(Qt::WA_KeyboardFocusChange); // as after a Tab
                trash->list()->setFocus(Qt::TabFocusReason);
                trash->list()->setCurrentIndex(trash->list()->model()->index(0, 0));
                settle();
                shots.take(&nav, stem + QStringLiteral("-trash-focus-row"));
                QKeyEvent forward(QEvent::KeyPress,
                                  trash->list()->layoutDirection() == Qt::RightToLeft ? Qt::Key_Left : Qt::Key_Right,
                                  Qt::NoModifier);
                QApplication::sendEvent(trash->list(), &forward);
                settle();
                shots.take(&nav, stem + QStringLiteral("-trash-focus-button"));
                nav.setFocus(Qt::OtherFocusReason);
                trash->controller()->toggleTrashSelection(trashed[0]);
                trash->controller()->toggleTrashSelection(trashed[2]);
                test::processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
                shots.take(&nav, stem + QStringLiteral("-trash-selected"));
                trash->controller()->clearSelection();
                nav.popToFirst();
                settle();
                nav.hide();
            }
        }
        test::runTask(sessionHolder().signOutLocally());
        encryptionSession().lockEncryptionSession();
        noteCache().clear();
    }
    setAppSupportFolder(std::nullopt);
    return shots.finish();
}
