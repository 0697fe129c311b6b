#include "workspace/home/note_selection.h"

#include <algorithm>

namespace marlix {

NoteIdSet toggledSelectAll(const NoteIdSet &selection, const SharedNoteList &shown)
{
    NoteIdSet candidates;
    for (const auto &note : shown)
        if (!note->locked)
            candidates.insert(note->id);
    const bool allSelected = std::all_of(candidates.begin(), candidates.end(),
                                         [&](const QString &id) { return selection.contains(id); });
    if (allSelected)
        return {};
    return selection + candidates;
}

std::optional<NoteIdSet> selectionWithRange(const NoteIdSet &selection, const SharedNoteList &shown,
                                            const QString &anchorId, const QString &noteId)
{
    auto indexOf = [&](const QString &id) -> std::ptrdiff_t {
        auto it = std::find_if(shown.begin(), shown.end(), [&](const SharedNote &n) { return n->id == id; });
        return it == shown.end() ? -1 : it - shown.begin();
    };
    const auto from = indexOf(anchorId);
    const auto to = indexOf(noteId);
    if (from < 0 || to < 0)
        return std::nullopt;
    NoteIdSet result = selection;
    for (auto i = std::min(from, to); i <= std::max(from, to); ++i)
        if (!shown[std::size_t(i)]->locked)
            result.insert(shown[std::size_t(i)]->id);
    return result;
}

NoteIdSet prunedSelection(const NoteIdSet &selection, const SharedNoteList &shown)
{
    NoteIdSet kept;
    for (const auto &note : shown)
        if (selection.contains(note->id))
            kept.insert(note->id);
    return kept;
}

SharedNoteList selectedNotes(const NoteIdSet &selection, const SharedNoteList &notes)
{
    SharedNoteList result;
    for (const auto &note : notes)
        if (selection.contains(note->id))
            result.push_back(note);
    return result;
}

bool allSelectedPinned(const NoteIdSet &selection, const SharedNoteList &notes)
{
    const auto targets = selectedNotes(selection, notes);
    return std::all_of(targets.begin(), targets.end(), [](const SharedNote &n) { return n->pinned; });
}

bool allSelectedBlurred(const NoteIdSet &selection, const SharedNoteList &notes)
{
    const auto targets = selectedNotes(selection, notes);
    return std::all_of(targets.begin(), targets.end(), [](const SharedNote &n) { return n->blurred; });
}

} // namespace marlix
