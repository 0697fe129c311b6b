#pragma once

// What the archive and trash pages work with; anything left empty takes the app's own. The
// home hands its own services on, so a page opened from it shares the home's clock and files.

#include "core/clock.h"
#include "core/notes_repository.h"
#include "workspace/editor/note_editor_controller.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QWidget;

namespace marlix {

class Navigator;

struct ArchiveTrashServices {
    std::shared_ptr<Clock> clock;
    NoteEditorServices editorServices;
    // Asks a locked note's password; none: a locked note does not open.
    std::function<QCoro::Task<bool>(QWidget *context, NoteRecord note)> unlockNoteToOpen;
    // Pushes an editor page; none: pushNoteEditorPage.
    std::function<void(Navigator *, NoteEditorOptions)> pushEditorPage;
    // Schedules again the reminders of notes taken out of the trash (their reminders were
    // cancelled when they went in); none: nothing to schedule.
    std::function<QCoro::Task<>(NoteList restored)> rescheduleRestoredReminders;
};

// `services` with the app's own clock and attachment deleter where they are empty; the editor's
// clock is the pages' clock unless it has its own.
ArchiveTrashServices withArchiveTrashDefaults(ArchiveTrashServices services);

} // namespace marlix
