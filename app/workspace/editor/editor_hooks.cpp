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
} // namespace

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

} // namespace marlix
