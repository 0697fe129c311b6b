#include "workspace/archive/archive_screen.h"

#include "core/async_utils.h"
#include "core/session_holder.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/navigator.h"
#include "shell/snack_bar.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "workspace/archive/page_header.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/home/note_display.h"
#include "workspace/home/note_list_model.h"


namespace marlix {

namespace {

bool isArchivedNote(const NoteRecord &note)
{
    return !note.deletedAt && note.archived;
}

} // namespace

// Controller --------------------------------------------------------------------------------------

ArchiveController::ArchiveController(ArchiveScreen *screen, ArchiveTrashServices services)
    : QObject(screen), screen_(screen), services_(withArchiveTrashDefaults(std::move(services))),
      repository_(services_.editorServices.attachmentDeleter, services_.editorServices.ids, services_.clock),
      uid_(signedInUserId())
{
}

ArchiveController::~ArchiveController()
{
    if (stream_)
        stream_->cancel();
}

void ArchiveController::start()
{
    if (stream_)
        return;
    QPointer<ArchiveController> self(this);
    try {
        stream_ = repository_.watchNotes(isArchivedNote, compareNotes);
        stream_->listen([self](const SharedNoteList &notes) {
            if (!self)
                return;
            self->notes_ = notes;
            self->delivered_ = true;
            emit self->changed();
        });
    } catch (const std::exception &) {
        // Signed out under us: the gate replaces every page at once.
    }
}

SharedNote ArchiveController::find(const QString &id) const
{
    for (const auto &note : notes_)
        if (note->id == id)
            return note;
    return nullptr;
}

QCoro::Task<> ArchiveController::openArchivedNote(QString id)
{
    QPointer<ArchiveController> self(this);
    const SharedNote note = find(id);
    if (!note || !screen_)
        co_return;
    bool open = !note->locked;
    if (services_.unlockNoteToOpen) {
        auto unlock = services_.unlockNoteToOpen;
        QWidget *context = screen_;
        open = co_await unlock(context, *note);
    } else if (note->locked) {
        showSnackBar(screen_, currentTexts().noteIsLocked());
    }
    if (!open || !self || !self->screen_)
        co_return;
    Navigator *nav = Navigator::of(self->screen_);
    if (!nav)
        co_return;
    NoteEditorOptions options;
    options.note = *note;
    if (self->services_.pushEditorPage)
        self->services_.pushEditorPage(nav, std::move(options));
    else
        pushNoteEditorPage(nav, std::move(options), self->services_.editorServices);
}

QCoro::Task<> ArchiveController::unarchiveNote(QString id)
{
    QPointer<ArchiveController> self(this);
    const SharedNote note = find(id);
    if (!note)
        co_return;
    NoteChanges changes;
    changes.archived = false;
    NotesRepository repository = repository_;
    try {
        // Touched: the note comes back at the top of its group in the home list.
        co_await repository.saveNote(copyNoteWith(*note, changes));
    } catch (const std::exception &) {
        if (self && self->screen_)
            showSnackBar(self->screen_, currentTexts().somethingUnexpected());
        co_return;
    }
    if (self && self->screen_)
        showSnackBar(self->screen_, currentTexts().restoredFromArchive());
}

// Screen ------------------------------------------------------------------------------------------

ArchiveScreen::ArchiveScreen(ArchiveTrashServices services, QWidget *parent)
    : NoteRowPage(QStringLiteral("archiveList"), parent)
{
    setObjectName(QStringLiteral("archiveScreen"));
    controller_ = new ArchiveController(this, std::move(services));
    header_ = new PageHeader(this);
    build(header_);
    model()->setAccessibleNameOf([](const NoteRecord &note) {
        const AppTexts &texts = currentTexts();
        // A blurred note is not read out by its title either.
        const QString title = note.blurred ? texts.untitledNote() : note.title;
        return note.locked ? title + QStringLiteral(", ") + texts.lockedNote() : title;
    });
    look().lockIcons = true;
    look().blurTitles = true;
    // The stored title only: an untitled note shows an empty line, never its body.
    look().title = [](const NoteRecord &note) { return note.title; };

    connect(list(), &NoteRowList::rowTapped, controller_,
            [this](const QString &id, Qt::KeyboardModifiers) { detach(controller_->openArchivedNote(id)); });
    connect(list(), &NoteRowList::actionTriggered, controller_, [this](const QString &id, const QString &action) {
        if (action == QLatin1String("unarchive"))
            detach(controller_->unarchiveNote(id));
    });
    connect(controller_, &ArchiveController::changed, this, &ArchiveScreen::refresh);
    refreshTexts();
    refresh();
    controller_->start();
}

void ArchiveScreen::refreshTexts()
{
    const AppTexts &texts = currentTexts();
    const AppPalette pal = paletteOf(this);
    header_->setTitle(texts.archiveTitle());
    header_->setCount(QString());
    look().palette = pal;
    look().actions = {NoteRowAction{QStringLiteral("unarchive"), Glyph::unarchive, pal.teal, texts.unarchive()}};
    list()->setAccessibleName(texts.archiveTitle());
    list()->refreshLook();
}

void ArchiveScreen::refresh()
{
    showNotes(controller_->hasDelivered(), controller_->notes(), Glyph::archive, currentTexts().archiveEmpty());
}

void pushArchiveScreen(QWidget *context, ArchiveTrashServices services)
{
    if (auto *nav = Navigator::of(context))
        nav->push(new AppPageRoute(new ArchiveScreen(std::move(services))));
}

} // namespace marlix
