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
NoteFileSharer &fileSharerSlot()
{
    static NoteFileSharer sharer;
    return sharer;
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
void setNoteFileSharer(NoteFileSharer sharer)
{
    fileSharerSlot() = std::move(sharer);
}
const NoteFileSharer &noteFileSharer()
{
    return fileSharerSlot();
}

} // namespace marlix
