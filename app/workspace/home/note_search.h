#pragma once

// The home list's filter: a plain, case-sensitive substring search and the tag filter.

#include "core/note_record.h"

#include <QString>

#include <optional>

namespace marlix {

// The title; then the body of a text note, or the items' texts and labels of a checklist (whose
// body is not searched). Locked and blurred notes are searched like any other.
bool matchesSearchText(const NoteRecord &note, const QString &text);

// `searchText` is already trimmed; an empty one matches every note.
bool matchesSearchAndTag(const NoteRecord &note, const QString &searchText, const std::optional<QString> &tagFilter);

} // namespace marlix
