#include "workspace_fixture.h"

#include "shell/app_page_route.h"
#include "shell/overlay_route.h"
#include "shell/texts/app_texts.h"
#include "workspace/archive/archive_screen.h"
#include "workspace/archive/page_header.h"
#include "workspace/archive/trash_screen.h"
#include "workspace/home/note_list_model.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "support/focus_ring.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QLabel>
#include <QToolButton>

namespace marlix {
namespace {

using test::kMinuteUs;
using test::processEventsUntil;
using test::runTask;

constexpr TimeUs kHourUs = 60 * kMinuteUs;
constexpr TimeUs kDay = 24 * kHourUs;

// The share of pixels of two images of one size that differ clearly in some channel.
double differingShare(const QImage &first, const QImage &second)
{
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48
                || std::abs(qBlue(p) - qBlue(q)) > 48 || std::abs(qAlpha(p) - qAlpha(q)) > 48)
                ++differing;
        }
    return double(differing) / (a.width() * a.height());
}

// The application's reading direction for one test, put back however it ends.
struct ReadingDirection {
    explicit ReadingDirection(Qt::LayoutDirection direction) { QApplication::setLayoutDirection(direction); }
    ~ReadingDirection() { QApplication::setLayoutDirection(Qt::LeftToRight); }
};

class TrashScreenTest : public test::WorkspaceFixture {
protected:
    void openTrash()
    {
        QWidget *first = openNavigator();
        ArchiveTrashServices services;
        services.clock = clock;
        services.editorServices.clock = clock;
        services.editorServices.attachmentDeleter = blobs;
        services.rescheduleRestoredReminders = [this](NoteList restored) -> QCoro::Task<> {
            for (const auto &note : restored)
                rescheduled << note.id;
            co_return;
        };
        pushTrashScreen(first, std::move(services));
        ASSERT_TRUE(processEventsUntil([&] { return arrived() && trashScreen(); }));
        screen = trashScreen();
        ASSERT_TRUE(processEventsUntil([&] { return screen->controller()->hasDelivered() && screen->controller()->isPurgeDone(); }));
        QApplication::processEvents();
    }

    TrashScreen *trashScreen()
    {
        auto *page = qobject_cast<AppPageRoute *>(nav->topRoute());
        return page ? qobject_cast<TrashScreen *>(page->page()) : nullptr;
    }

    bool rowsAre(const QStringList &ids)
    {
        return processEventsUntil([&] {
            QStringList shown;
            auto *model = screen->list()->noteModel();
            for (int i = 0; i < model->rowCount(); ++i)
                shown << model->noteAt(i)->id;
            return shown == ids;
        }, std::chrono::seconds(5));
    }

    QString subtitleOf(int row)
    {
        auto *model = screen->list()->noteModel();
        return screen->list()->look()->subtitle(*model->noteAt(row));
    }

    void click(const QString &id, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        const QRect row = screen->list()->rowRect(id);
        ASSERT_FALSE(row.isEmpty()) << id.toStdString();
        // Clear of the checkbox and the buttons: the middle of the title.
        QTest::mouseClick(screen->list()->viewport(), button, modifiers, QPoint(row.center().x() - 40, row.center().y()));
        QApplication::processEvents();
    }

    void rightClick(const QString &id)
    {
        const QPoint at = screen->list()->rowRect(id).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, screen->list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(screen->list()->viewport(), &event);
        QApplication::processEvents();
    }

    void clickAction(const QString &id, const char *action)
    {
        const QRect box = screen->list()->actionRect(id, QLatin1String(action));
        ASSERT_FALSE(box.isEmpty());
        QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, box.center());
        QApplication::processEvents();
    }

    void key(int k, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : nav.get();
        QTest::keyClick(target, Qt::Key(k), modifiers);
        QApplication::processEvents();
    }

    QToolButton *button(const char *name) { return screen->findChild<QToolButton *>(QLatin1String(name)); }
    NoteIdSet selection() { return screen->controller()->selection(); }

    // The question on screen, answered with its yes or no button.
    QString answer(bool yes)
    {
        if (!processEventsUntil([&] { return dialogButton(yes ? "dialogYes" : "dialogNo") != nullptr; }))
            return QStringLiteral("<no dialog>");
        const QString message = dialogMessage();
        QTest::mouseClick(dialogButton(yes ? "dialogYes" : "dialogNo"), Qt::LeftButton);
        processEventsUntil([&] { return qobject_cast<OverlayRoute *>(nav->topRoute()) == nullptr; });
        return message;
    }

    TrashScreen *screen = nullptr;
    QStringList rescheduled;
};

TEST_F(TrashScreenTest, OpeningPurgesWhatIsPastThirtyDaysAndCountsDown)
{
    NoteRecord withFile;
    withFile.title = QStringLiteral("Old scan");
    withFile.attachments = {AttachmentRecord{QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("scan.png"),
                                             10, QStringLiteral("a2V5")}};
    const QString expired = addNote(withFile);
    const QString justExpired = addNote(QStringLiteral("Thirty days and a minute"));
    const QString lastDay = addNote(QStringLiteral("Last day"));
    const QString fresh = addNote(QStringLiteral("Fresh"));
    const QString live = addNote(QStringLiteral("Not in the trash"));
    trash(expired, 31 * kDay);
    trash(justExpired, 30 * kDay + kMinuteUs);
    trash(lastDay, 29 * kDay + 23 * kHourUs);
    trash(fresh, 2 * kHourUs);

    openTrash();
    ASSERT_TRUE(rowsAre({fresh, lastDay}));
    EXPECT_FALSE(stored(expired));
    EXPECT_FALSE(stored(justExpired));
    EXPECT_TRUE(stored(live));
    EXPECT_EQ(blobs->deleted, QStringList{QStringLiteral("0123456789abcdef0123456789abcdef")});
    EXPECT_TRUE(subtitleOf(0).startsWith(QStringLiteral("Permanently deleted in 30 days · "))) << subtitleOf(0).toStdString();
    EXPECT_TRUE(subtitleOf(1).startsWith(QStringLiteral("Permanently deleted in 1 day · "))) << subtitleOf(1).toStdString();
    EXPECT_EQ(screen->header()->countLabel()->text(), QStringLiteral("2 notes"));
    // One list view, no widget per row.
    EXPECT_TRUE(screen->list()->viewport()->findChildren<QWidget *>().isEmpty());
}

TEST_F(TrashScreenTest, AnEmptyTrashSaysSoWithoutActions)
{
    addNote(QStringLiteral("Live"));
    openTrash();
    EXPECT_TRUE(screen->emptyMessage()->isVisible());
    EXPECT_EQ(screen->emptyMessage()->accessibleName(), currentTexts().trashEmpty());
    EXPECT_FALSE(button("trashSelectAll")->isVisible());
    EXPECT_FALSE(button("emptyTrash")->isVisible());
    EXPECT_TRUE(screen->header()->countLabel()->isHidden());
}

TEST_F(TrashScreenTest, TapsSelectOnlyWithCtrlShiftLongPressOrRightClick)
{
    std::vector<QString> ids;
    for (int i = 0; i < 5; ++i) {
        NoteRecord note;
        note.title = QStringLiteral("Note %1").arg(i);
        note.locked = i == 2;
        ids.push_back(addNote(note));
        trash(ids.back(), (10 - i) * kHourUs); // the last one is the newest: it comes first
    }
    openTrash();
    const QStringList order{ids[4], ids[3], ids[2], ids[1], ids[0]};
    ASSERT_TRUE(rowsAre(order));

    // Outside selection mode a tap does nothing: a trashed note never opens.
    click(ids[3]);
    EXPECT_TRUE(selection().isEmpty());
    EXPECT_EQ(nav->depth(), 2);

    click(ids[3], Qt::ControlModifier);
    EXPECT_EQ(selection(), NoteIdSet{ids[3]});
    EXPECT_TRUE(screen->selectionHeader()->isVisible());
    EXPECT_EQ(screen->selectionHeader()->titleLabel()->text(), QStringLiteral("1 selected"));
    // Shift-click runs from the anchor, the locked note included, without a question.
    click(ids[0], Qt::ShiftModifier);
    EXPECT_EQ(selection(), (NoteIdSet{ids[3], ids[2], ids[1], ids[0]}));
    // A plain tap in selection mode toggles; so do the checkbox and a right click.
    click(ids[1]);
    EXPECT_EQ(selection(), (NoteIdSet{ids[3], ids[2], ids[0]}));
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, screen->list()->checkboxRect(ids[2]).center());
    EXPECT_EQ(selection(), (NoteIdSet{ids[3], ids[0]}));
    rightClick(ids[4]);
    EXPECT_EQ(selection(), (NoteIdSet{ids[4], ids[3], ids[0]}));

    // Escape empties the selection; Ctrl+A selects every note, twice empties again.
    screen->list()->setFocus();
    key(Qt::Key_Escape);
    EXPECT_TRUE(selection().isEmpty());
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selection().size(), 5);
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(selection().isEmpty());
}

TEST_F(TrashScreenTest, BackWithASelectionOnlyEmptiesIt)
{
    const QString a = addNote(QStringLiteral("A"));
    trash(a, kHourUs);
    openTrash();
    ASSERT_TRUE(rowsAre({a}));
    rightClick(a);
    ASSERT_EQ(selection(), NoteIdSet{a});
    nav->maybePop();
    ASSERT_TRUE(processEventsUntil([&] { return selection().isEmpty(); }));
    EXPECT_EQ(nav->depth(), 2);
    nav->maybePop();
    EXPECT_TRUE(processEventsUntil([&] { return nav->depth() == 1; }));
}

TEST_F(TrashScreenTest, RestoreNamesOneNoteAndCountsThree)
{
    NoteRecord archived;
    archived.title = QStringLiteral("Tax papers");
    archived.archived = true;
    const QString one = addNote(archived);
    trash(one, kHourUs);
    std::vector<QString> three;
    for (int i = 0; i < 3; ++i) {
        three.push_back(addNote(QStringLiteral("Batch %1").arg(i)));
        trash(three.back(), 2 * kHourUs + i * kMinuteUs);
    }
    openTrash();
    ASSERT_TRUE(rowsAre({one, three[0], three[1], three[2]}));

    clickAction(one, "restore");
    ASSERT_TRUE(processEventsUntil([&] { return snackText(screen) == QStringLiteral("Restored \"\u2068Tax papers\u2069\""); }));
    ASSERT_TRUE(rowsAre({three[0], three[1], three[2]}));
    // Out of the trash and back where it was: in the archive.
    EXPECT_FALSE(stored(one)->deletedAt);
    EXPECT_TRUE(stored(one)->archived);
    EXPECT_EQ(rescheduled, QStringList{one});

    screen->list()->setFocus();
    key(Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(button("restoreSelected"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return snackText(screen) == QStringLiteral("Restored 3 notes"); }));
    ASSERT_TRUE(rowsAre({}));
    EXPECT_TRUE(selection().isEmpty());
    for (const auto &id : three)
        EXPECT_FALSE(stored(id)->deletedAt);
    EXPECT_EQ(rescheduled.size(), 4);
}

TEST_F(TrashScreenTest, DeleteForeverAlwaysAsksAndNamesOrCounts)
{
    NoteRecord blurred;
    blurred.title = QStringLiteral("Diary");
    blurred.blurred = true;
    const QString secret = addNote(blurred);
    trash(secret, kHourUs);
    openTrash();
    ASSERT_TRUE(rowsAre({secret}));
    // A blurred note is never named by its content, neither in the list nor in the question.
    EXPECT_EQ(screen->list()->look()->title(*screen->list()->noteModel()->noteAt(0)), QStringLiteral("Untitled note"));

    QTest::mouseClick(button("emptyTrash"), Qt::LeftButton);
    EXPECT_EQ(answer(false), QStringLiteral("\"\u2068Untitled note\u2069\" will be deleted forever and can't be restored."));
    EXPECT_TRUE(stored(secret));

    clickAction(secret, "deleteForever");
    EXPECT_EQ(answer(true), QStringLiteral("\"\u2068Untitled note\u2069\" will be deleted forever and can't be restored."));
    ASSERT_TRUE(rowsAre({}));
    EXPECT_FALSE(stored(secret));
}

TEST_F(TrashScreenTest, DeleteKeyAsksForTheSelectionOfThree)
{
    std::vector<QString> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(addNote(QStringLiteral("N%1").arg(i)));
        trash(ids.back(), (i + 1) * kHourUs);
    }
    openTrash();
    ASSERT_TRUE(rowsAre({ids[0], ids[1], ids[2], ids[3]}));
    click(ids[0], Qt::ControlModifier);
    click(ids[2], Qt::ShiftModifier);
    ASSERT_EQ(selection().size(), 3);
    screen->list()->setFocus();
    key(Qt::Key_Delete);
    EXPECT_EQ(answer(true), QStringLiteral("3 notes will be deleted forever and can't be restored."));
    ASSERT_TRUE(rowsAre({ids[3]}));
    EXPECT_TRUE(selection().isEmpty());
    EXPECT_TRUE(stored(ids[3]));
}

TEST_F(TrashScreenTest, RowButtonsAreReachedByKeyboard)
{
    const QString a = addNote(QStringLiteral("Keyboard"));
    trash(a, kHourUs);
    openTrash();
    ASSERT_TRUE(rowsAre({a}));
    screen->list()->setFocus();
    key(Qt::Key_Down);
    // Right moves from the row to its first button (restore); Enter uses it.
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return snackText(screen) == QStringLiteral("Restored \"\u2068Keyboard\u2069\""); }));
    EXPECT_FALSE(stored(a)->deletedAt);
}

// The focused row, the first and the last alike, has the app's focus ring a gap outside it, whole
// in the list; a row button with the focus has it round its circle, and the row then has none.
TEST_F(TrashScreenTest, TheFocusRingGoesRoundTheRowOrItsButton)
{
    trash(addNote(QStringLiteral("First"), 2 * kHourUs), 2 * kHourUs);
    trash(addNote(QStringLiteral("Second"), kHourUs), kHourUs);
    for (auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        ReadingDirection reading(direction);
        openTrash();
        ASSERT_TRUE(processEventsUntil([&] { return screen->list()->noteModel()->rowCount() == 2; }));
        auto *list = screen->list();
        const QColor accent = paletteOf(list).accent;
        const std::string where = direction == Qt::RightToLeft ? "rtl" : "ltr";
        test::giveKeyboardFocus(list);
        auto idAt = [&](int row) { return list->noteModel()->noteAt(row)->id; };
        for (int row : {0, 1}) {
            list->setCurrentIndex(list->model()->index(row, 0));
            EXPECT_EQ(test::focusRingProblem(list->viewport(), list->rowRect(idAt(row)), accent, true), "") << where << row;
            EXPECT_EQ(test::focusRingProblem(list->viewport(), list->rowRect(idAt(1 - row)), accent, false), "") << where << row;
        }

        key(direction == Qt::RightToLeft ? Qt::Key_Left : Qt::Key_Right); // on to the last row's first button
        const int room = kFocusRingRoom;
        const QRect circle = list->actionRect(idAt(1), QStringLiteral("restore")).marginsRemoved(QMargins(room, room, room, room));
        EXPECT_EQ(test::focusRingProblem(list->viewport(), circle, accent, true), "") << where;
        EXPECT_EQ(test::focusRingProblem(list->viewport(), list->rowRect(idAt(1)), accent, false), "") << where;
        nav.reset();
    }
}

TEST_F(TrashScreenTest, TheRestoreArrowPointsAlongTheReadingDirection)
{
    const QString a = addNote(QStringLiteral("Arrow"));
    trash(a, kHourUs);
    ReadingDirection rtl(Qt::RightToLeft);
    openTrash();
    ASSERT_TRUE(rowsAre({a}));
    ASSERT_EQ(screen->layoutDirection(), Qt::RightToLeft);
    auto rowButton = [&](const char *action) {
        return screen->list()->viewport()->grab(screen->list()->actionRect(a, QLatin1String(action))).toImage();
    };
    auto headerIcon = [&] { return button("restoreSelected")->icon().pixmap(22, 22).toImage(); };
    const QImage rowRestoreRtl = rowButton("restore");
    const QImage rowDeleteRtl = rowButton("deleteForever");
    const QImage headerRestoreRtl = headerIcon();

    QApplication::setLayoutDirection(Qt::LeftToRight);
    ASSERT_TRUE(processEventsUntil([&] { return screen->layoutDirection() == Qt::LeftToRight; }));
    QApplication::processEvents();
    const QImage rowRestoreLtr = rowButton("restore");
    const QImage headerRestoreLtr = headerIcon();

    // The arrow is the mirror image of the left-to-right one, in the row and in the title bar.
    const double rowMirrored = differingShare(rowRestoreRtl, rowRestoreLtr.mirrored(true, false));
    const double rowSame = differingShare(rowRestoreRtl, rowRestoreLtr);
    EXPECT_LT(rowMirrored * 4, rowSame) << rowMirrored << " " << rowSame;
    const double headerMirrored = differingShare(headerRestoreRtl, headerRestoreLtr.mirrored(true, false));
    const double headerSame = differingShare(headerRestoreRtl, headerRestoreLtr);
    EXPECT_LT(headerMirrored * 4, headerSame) << headerMirrored << " " << headerSame;
    // A bin has no direction: it stays as it is.
    EXPECT_LT(differingShare(rowDeleteRtl, rowButton("deleteForever")), 0.02);
}

TEST_F(TrashScreenTest, ScreenReadersReachEachRowAndPressItsButtons)
{
    const QString first = addNote(QStringLiteral("First"));
    const QString second = addNote(QStringLiteral("Second"));
    trash(first, kHourUs);
    trash(second, 2 * kHourUs);
    openTrash();
    ASSERT_TRUE(rowsAre({first, second}));

    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(screen->list());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 2);
    QAccessibleInterface *row = list->child(0);
    ASSERT_TRUE(row && row->isValid());
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(list->indexOfChild(row), 0);
    EXPECT_TRUE(row->text(QAccessible::Name).startsWith(QStringLiteral("First, Permanently deleted in 30 days")))
        << row->text(QAccessible::Name).toStdString();
    EXPECT_TRUE(row->state().checkable);
    EXPECT_FALSE(row->state().checked);
    ASSERT_EQ(row->childCount(), 2);
    QAccessibleInterface *restore = row->child(0);
    EXPECT_EQ(restore->role(), QAccessible::PushButton);
    EXPECT_EQ(restore->text(QAccessible::Name), QStringLiteral("Restore"));
    EXPECT_EQ(row->child(1)->text(QAccessible::Name), QStringLiteral("Delete forever"));
    EXPECT_EQ(restore->parent(), row);
    EXPECT_EQ(row->parent(), list);
    // Where the buttons are drawn, on screen.
    const QRect painted = screen->list()->actionRect(first, QStringLiteral("restore"));
    const QPoint centre = screen->list()->viewport()->mapToGlobal(painted.center());
    EXPECT_EQ(restore->rect().center(), centre);
    EXPECT_EQ(list->childAt(centre.x(), centre.y()), row);
    EXPECT_EQ(row->childAt(centre.x(), centre.y()), restore);

    // The keyboard focus on a button is the button's, for the reader too.
    screen->list()->setFocus();
    key(Qt::Key_Home);
    ASSERT_EQ(screen->list()->currentIndex().row(), 0);
    EXPECT_TRUE(row->state().focused);
    key(Qt::Key_Right);
    EXPECT_TRUE(restore->state().focused);
    EXPECT_FALSE(row->state().focused);
    EXPECT_EQ(list->focusChild(), restore);
    key(Qt::Key_Left);
    EXPECT_EQ(list->focusChild(), row);

    // Toggling takes the row into the selection; its buttons give way to the checkbox.
    ASSERT_TRUE(row->actionInterface());
    EXPECT_EQ(row->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()}));
    row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(processEventsUntil([&] { return selection().contains(first); }));
    EXPECT_TRUE(row->state().checked);
    EXPECT_EQ(row->childCount(), 0);
    EXPECT_FALSE(restore->isValid());
    key(Qt::Key_Escape);
    ASSERT_TRUE(processEventsUntil([&] { return selection().isEmpty(); }));
    EXPECT_TRUE(restore->isValid());

    // Pressing the button restores the note, as a click on it does.
    restore->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(processEventsUntil([&] { return snackText(screen) == QStringLiteral("Restored \"\u2068First\u2069\""); }));
    ASSERT_TRUE(rowsAre({second}));
    EXPECT_FALSE(stored(first)->deletedAt);
    // The rows were made again: the list names what is shown now.
    ASSERT_EQ(list->childCount(), 1);
    EXPECT_TRUE(list->child(0)->text(QAccessible::Name).startsWith(QStringLiteral("Second")));
    list->child(0)->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(answer(false), QStringLiteral("\"\u2068Second\u2069\" will be deleted forever and can't be restored."));
}

// The archive page ----------------------------------------------------------------------------

class ArchiveScreenTest : public test::WorkspaceFixture {
protected:
    void openArchive()
    {
        QWidget *first = openNavigator();
        ArchiveTrashServices services;
        services.clock = clock;
        services.editorServices.clock = clock;
        services.editorServices.attachmentDeleter = blobs;
        services.unlockNoteToOpen = [this](QWidget *, NoteRecord note) -> QCoro::Task<bool> {
            asked << note.id;
            co_return unlockAnswer;
        };
        services.pushEditorPage = [this](Navigator *navigator, NoteEditorOptions options) {
            opened.push_back(options);
            navigator->push(new AppPageRoute(new QWidget));
        };
        pushArchiveScreen(first, std::move(services));
        ASSERT_TRUE(processEventsUntil([&] {
            auto *page = qobject_cast<AppPageRoute *>(nav->topRoute());
            screen = page ? qobject_cast<ArchiveScreen *>(page->page()) : nullptr;
            return arrived() && screen && screen->controller()->hasDelivered();
        }));
        QApplication::processEvents();
    }

    QStringList rows()
    {
        QStringList shown;
        auto *model = screen->list()->noteModel();
        for (int i = 0; i < model->rowCount(); ++i)
            shown << model->noteAt(i)->id;
        return shown;
    }

    ArchiveScreen *screen = nullptr;
    QStringList asked;
    bool unlockAnswer = true;
    std::vector<NoteEditorOptions> opened;
};

TEST_F(ArchiveScreenTest, ListsArchivedNotesByTheirStoredTitles)
{
    NoteRecord untitled;
    untitled.body = QStringLiteral("The body is not used as a title");
    untitled.archived = true;
    const QString noTitle = addNote(untitled, 5 * kMinuteUs);
    NoteRecord pinned;
    pinned.title = QStringLiteral("Pinned");
    pinned.archived = true;
    pinned.pinned = true;
    const QString pin = addNote(pinned, 10 * kMinuteUs);
    NoteRecord trashed = pinned;
    trashed.title = QStringLiteral("Trashed");
    const QString gone = addNote(trashed);
    trash(gone, kMinuteUs);
    addNote(QStringLiteral("Active"));

    openArchive();
    ASSERT_TRUE(processEventsUntil([&] { return rows() == QStringList{pin, noTitle}; }));
    auto *model = screen->list()->noteModel();
    EXPECT_EQ(screen->list()->look()->title(*model->noteAt(1)), QString());
    EXPECT_EQ(screen->header()->titleLabel()->text(), QStringLiteral("Archive"));
}

TEST_F(ArchiveScreenTest, EmptyArchiveSaysSo)
{
    openArchive();
    EXPECT_TRUE(screen->emptyMessage()->isVisible());
    EXPECT_EQ(screen->emptyMessage()->accessibleName(), QStringLiteral("Archive is empty"));
}

TEST_F(ArchiveScreenTest, UnarchiveTouchesTheNoteAndSaysSo)
{
    NoteRecord note;
    note.title = QStringLiteral("Old plans");
    note.archived = true;
    const QString id = addNote(note, 600 * kMinuteUs);
    openArchive();
    ASSERT_TRUE(processEventsUntil([&] { return rows() == QStringList{id}; }));
    clock->us += kMinuteUs;
    const QRect button = screen->list()->actionRect(id, QStringLiteral("unarchive"));
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, button.center());
    ASSERT_TRUE(processEventsUntil([&] { return snackText(screen) == QStringLiteral("Restored from Archive"); }));
    ASSERT_TRUE(processEventsUntil([&] { return rows().isEmpty(); }));
    const auto saved = stored(id);
    EXPECT_FALSE(saved->archived);
    // Its modification time is now, so it comes back at the top of the home list.
    EXPECT_EQ(msFromUs(saved->updatedAt), msFromUs(clock->us));
}

TEST_F(ArchiveScreenTest, ScreenReadersReachTheUnarchiveButton)
{
    NoteRecord note;
    note.title = QStringLiteral("Filed away");
    note.archived = true;
    const QString id = addNote(note);
    openArchive();
    ASSERT_TRUE(processEventsUntil([&] { return rows() == QStringList{id}; }));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(screen->list());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->childCount(), 1);
    QAccessibleInterface *row = list->child(0);
    // An archived note is opened, not selected.
    EXPECT_FALSE(row->state().checkable);
    EXPECT_EQ(row->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    ASSERT_EQ(row->childCount(), 1);
    EXPECT_EQ(row->child(0)->text(QAccessible::Name), QStringLiteral("Unarchive"));
    row->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(processEventsUntil([&] { return snackText(screen) == QStringLiteral("Restored from Archive"); }));
    EXPECT_FALSE(stored(id)->archived);
}

TEST_F(ArchiveScreenTest, ATapOpensTheNoteAfterItsPassword)
{
    NoteRecord note;
    note.title = QStringLiteral("Locked one");
    note.archived = true;
    note.locked = true;
    const QString id = addNote(note);
    openArchive();
    ASSERT_TRUE(processEventsUntil([&] { return rows() == QStringList{id}; }));
    const QRect row = screen->list()->rowRect(id);

    unlockAnswer = false;
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 60, row.center().y()));
    ASSERT_TRUE(processEventsUntil([&] { return asked.size() == 1; }));
    QApplication::processEvents();
    EXPECT_TRUE(opened.empty());

    unlockAnswer = true;
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 60, row.center().y()));
    ASSERT_TRUE(processEventsUntil([&] { return opened.size() == 1; }));
    ASSERT_TRUE(opened[0].note);
    EXPECT_EQ(opened[0].note->id, id);
    // It stays archived while it is edited.
    EXPECT_TRUE(opened[0].note->archived);
}

} // namespace
} // namespace marlix
