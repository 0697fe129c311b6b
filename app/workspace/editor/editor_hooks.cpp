#include "workspace/editor/editor_hooks.h"

namespace marlix {

namespace {
NoteReminderScheduler &schedulerSlot()
{
    static NoteReminderScheduler scheduler;
    return scheduler;
}
NoteTextSharer &sharerSlot()
{
    static NoteTextSharer sharer;
    return sharer;
}
NoteLockToggler &lockTogglerSlot()
{
    static NoteLockToggler toggler;
    return toggler;
}
EditorReminderControls &reminderControlsSlot()
{
    static EditorReminderControls controls;
    return controls;
}
NewNoteStartHook &newNoteStartSlot()
{
    static NewNoteStartHook hook;
    return hook;
}
EditorMenuExtender &menuExtenderSlot()
{
    static EditorMenuExtender extender;
    return extender;
}
NoteFileSharer &fileSharerSlot()
{
    static NoteFileSharer sharer;
    return sharer;
}
} // namespace

void setEditorReminderControls(EditorReminderControls controls)
{
    reminderControlsSlot() = std::move(controls);
}
const EditorReminderControls &editorReminderControls()
{
    return reminderControlsSlot();
}
void setNewNoteStartHook(NewNoteStartHook hook)
{
    newNoteStartSlot() = std::move(hook);
}
const NewNoteStartHook &newNoteStartHook()
{
    return newNoteStartSlot();
}
void setEditorMenuExtender(EditorMenuExtender extender)
{
    menuExtenderSlot() = std::move(extender);
}
const EditorMenuExtender &editorMenuExtender()
{
    return menuExtenderSlot();
}

void setNoteReminderScheduler(NoteReminderScheduler scheduler)
{
    schedulerSlot() = std::move(scheduler);
}
const NoteReminderScheduler &noteReminderScheduler()
{
    return schedulerSlot();
}
void setNoteTextSharer(NoteTextSharer sharer)
{
    sharerSlot() = std::move(sharer);
}
const NoteTextSharer &noteTextSharer()
{
    return sharerSlot();
}
void setNoteLockToggler(NoteLockToggler toggler)
{
    lockTogglerSlot() = std::move(toggler);
}
const NoteLockToggler &noteLockToggler()
{
    return lockTogglerSlot();
}
void setNoteFileSharer(NoteFileSharer sharer)
{
    fileSharerSlot() = std::move(sharer);
}
const NoteFileSharer &noteFileSharer()
{
    return fileSharerSlot();
}

} // namespace marlix
