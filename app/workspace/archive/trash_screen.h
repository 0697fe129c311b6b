#pragma once

// The trash page: trashed notes, the newest deletion first, with the days each has left. It
// purges what is past its 30 days each time it opens. Notes are restored or deleted forever,
// alone from their row or as a selection made with Ctrl, Shift, a long press or a right click;
// Ctrl+A, Delete and Escape work on the selection. A trashed note never opens.

#include "workspace/archive/archive_services.h"
#include "workspace/archive/note_row_page.h"
#include "workspace/archive/trash_rules.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QStackedWidget;
class QToolButton;

namespace marlix {

class PageHeader;
class TrashScreen;

class TrashController : public QObject {
    Q_OBJECT
public:
    TrashController(TrashScreen *screen, ArchiveTrashServices services);
    ~TrashController() override;

    // Starts the purge (not awaited), then follows the trashed notes.
    void initTrashController();

    bool hasDelivered() const { return delivered_; }
    const SharedNoteList &shownNotes() const { return shown_; }
    const NoteIdSet &selection() const { return selection_; }
    bool isSelecting() const { return !selection_.isEmpty(); }
    const std::optional<QString> &shiftAnchor() const { return anchor_; }
    const ArchiveTrashServices &services() const { return services_; }
    // The purge started when the page opened; done when it has ended, whatever its outcome.
    bool isPurgeDone() const { return purgeDone_; }

    void onTrashRowTap(const QString &id, Qt::KeyboardModifiers modifiers);
    void toggleTrashSelection(const QString &id);
    void toggleSelectAllInTrash();
    void clearSelection();
    SharedNoteList selectedTrashNotes() const;

    // Both ask first; both report a failure instead of a result.
    QCoro::Task<> deleteForever(SharedNoteList notes);
    QCoro::Task<> restoreNotes(SharedNoteList notes);

signals:
    void changed();

private:
    void onDelivered(const SharedNoteList &notes);
    void pruneTrashSelection();
    SharedNote findShown(const QString &id) const;

    QPointer<TrashScreen> screen_;
    ArchiveTrashServices services_;
    NotesRepository repository_;
    std::string uid_;
    std::unique_ptr<NoteListStream> stream_;
    SharedNoteList shown_;
    NoteIdSet selection_;
    std::optional<QString> anchor_;
    bool delivered_ = false;
    bool purgeDone_ = false;
};

class TrashScreen : public NoteRowPage {
    Q_OBJECT
public:
    explicit TrashScreen(ArchiveTrashServices services = {}, QWidget *parent = nullptr);
    ~TrashScreen() override;

    TrashController *controller() const { return controller_; }
    PageHeader *header() const { return header_; }
    PageHeader *selectionHeader() const { return selectionHeader_; }
    bool isTopRoute() const;

    // The page's back request: with a selection it only empties it and stays.
    bool allowBack();
    // The keyboard handler; true when it used the key.
    bool handleTrashKey(QKeyEvent *event, QObject *receiver);
    void showTrashSnackbar(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void refresh() override;
    void refreshTexts() override;

private:

    TrashController *controller_;
    QStackedWidget *headers_;
    PageHeader *header_;
    PageHeader *selectionHeader_;
    QToolButton *selectAll_;
    QToolButton *emptyTrash_;
    QToolButton *cancelSelection_;
    QToolButton *selectAllSelected_;
    QToolButton *restoreSelected_;
    QToolButton *deleteSelected_;
};

// The red of the delete-forever icons: a warning colour the palette does not carry.
inline constexpr QRgb kDeleteForeverRed = 0xFFE53935;

// Pushes the trash page over `context`; its back request keeps the page while notes are selected.
void pushTrashScreen(QWidget *context, ArchiveTrashServices services);

} // namespace marlix
