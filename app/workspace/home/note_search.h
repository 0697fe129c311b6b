#pragma once

// The home list's filter: a plain, case-sensitive substring search and the tag filter.

#include "core/note_cache.h"
#include "core/note_record.h"

#include <QString>

#include <optional>
#include <vector>

namespace marlix {

// The title; then the body of a text note, or the items' texts and labels of a checklist (whose
// body is not searched). Locked and blurred notes are searched like any other.
bool matchesSearchText(const NoteRecord &note, const QString &text);

// `searchText` is already trimmed; an empty one matches every note.
bool matchesSearchAndTag(const NoteRecord &note, const QString &searchText, const std::optional<QString> &tagFilter);

// A place in a note's searched texts, in the order they are searched: 0 the title, then 1 the
// body of a text note, or the items of a checklist (1 + 2i an item's text, 2 + 2i its label).
struct SearchPlace {
    int text = 0;
    qsizetype at = 0;
};

// The first place from `from` on where the note's searched texts hold `text` (not empty).
std::optional<SearchPlace> findSearchText(const NoteRecord &note, const QString &text, SearchPlace from = {});

// One search over a list: the notes that match, in list order, and where each first matched.
struct SearchResult {
    QString text;
    std::optional<QString> tagFilter;
    SharedNoteList notes;
    std::vector<SearchPlace> places;
};

// The notes of `all` that matchesSearchAndTag takes, in order. `previous`, when given, must have
// been made over the same list: when it has the same tag filter and `searchText` holds its text,
// only its notes are looked at, each from where the previous text first matched (a note holds the
// longer text only where it holds the shorter one), which gives the same notes.
SearchResult searchNotes(const SharedNoteList &all, const QString &searchText, const std::optional<QString> &tagFilter,
                         const SearchResult *previous = nullptr);

} // namespace marlix
