#include "workspace/home/note_search.h"

namespace marlix {

bool matchesSearchText(const NoteRecord &note, const QString &text)
{
    if (note.title.contains(text, Qt::CaseSensitive))
        return true;
    if (!note.isChecklist)
        return note.body.contains(text, Qt::CaseSensitive);
    for (const auto &item : note.checklistItems) {
        if (item.text.contains(text, Qt::CaseSensitive))
            return true;
        if (item.label && item.label->contains(text, Qt::CaseSensitive))
            return true;
    }
    return false;
}

bool matchesSearchAndTag(const NoteRecord &note, const QString &searchText, const std::optional<QString> &tagFilter)
{
    if (!searchText.isEmpty() && !matchesSearchText(note, searchText))
        return false;
    return !tagFilter || note.tagIds.contains(*tagFilter);
}

} // namespace marlix
