#include "workspace/home/note_search.h"

#include <algorithm>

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

namespace {

// The searched text at `index`; null past the last one or for an item without a label.
const QString *searchedText(const NoteRecord &note, int index, bool &past)
{
    past = false;
    if (index == 0)
        return &note.title;
    if (!note.isChecklist) {
        past = index > 1;
        return past ? nullptr : &note.body;
    }
    const auto item = std::size_t(index - 1) / 2;
    if (item >= note.checklistItems.size()) {
        past = true;
        return nullptr;
    }
    const auto &entry = note.checklistItems[item];
    if ((index - 1) % 2 == 0)
        return &entry.text;
    return entry.label ? &*entry.label : nullptr;
}

bool hasTag(const NoteRecord &note, const std::optional<QString> &tagFilter)
{
    return !tagFilter || note.tagIds.contains(*tagFilter);
}

} // namespace

std::optional<SearchPlace> findSearchText(const NoteRecord &note, const QString &text, SearchPlace from)
{
    for (int index = from.text;; ++index) {
        bool past = false;
        const QString *searched = searchedText(note, index, past);
        if (past)
            return std::nullopt;
        if (!searched)
            continue;
        const qsizetype start = index == from.text ? from.at : 0;
        // A query typed on from a match mostly still matches where that one did.
        if (start > 0 && QStringView(*searched).sliced(std::min(start, searched->size())).startsWith(text))
            return SearchPlace{index, start};
        const qsizetype at = searched->indexOf(text, start, Qt::CaseSensitive);
        if (at >= 0)
            return SearchPlace{index, at};
    }
}

SearchResult searchNotes(const SharedNoteList &all, const QString &searchText, const std::optional<QString> &tagFilter,
                         const SearchResult *previous)
{
    SearchResult result;
    result.text = searchText;
    result.tagFilter = tagFilter;
    if (searchText.isEmpty()) {
        for (const auto &note : all)
            if (hasTag(*note, tagFilter))
                result.notes.push_back(note);
        result.places.assign(result.notes.size(), SearchPlace{});
        return result;
    }
    const qsizetype shift = previous && previous->tagFilter == tagFilter ? searchText.indexOf(previous->text) : -1;
    if (shift >= 0 && !previous->text.isEmpty()) {
        for (std::size_t i = 0; i < previous->notes.size(); ++i) {
            // The longer text starts at most `shift` before where the shorter one first is.
            SearchPlace from = previous->places[i];
            from.at = std::max<qsizetype>(0, from.at - shift);
            if (auto place = findSearchText(*previous->notes[i], searchText, from)) {
                result.notes.push_back(previous->notes[i]);
                result.places.push_back(*place);
            }
        }
        return result;
    }
    for (const auto &note : all) {
        if (!hasTag(*note, tagFilter))
            continue;
        if (auto place = findSearchText(*note, searchText)) {
            result.notes.push_back(note);
            result.places.push_back(*place);
        }
    }
    return result;
}

} // namespace marlix
