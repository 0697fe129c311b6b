#pragma once

// Changes to the tag list. Every change re-reads the stored list, applies itself and writes the
// result, one change at a time across the whole app, so an edit made elsewhere meanwhile (another
// page, the editor's picker, a sync) is never written over with an older list.

#include "core/tags_repository.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace marlix {

// The tag colours the dialog offers, in order; a new tag starts with the first.
inline constexpr std::uint32_t kTagColors[] = {0xffe05d5d, 0xffe0913f, 0xffd9c13b, 0xff5fa65c,
                                               0xff4a7fc1, 0xff8b6bc9, 0xffd97aa6, 0xff8a6b54};
inline constexpr std::uint32_t kNewTagColor = kTagColors[0];

// Every tag whose id equals the edited tag's id replaced by it, order kept.
TagList replaceEditedTag(const TagList &tags, const TagRecord &edited);
// The list without every tag of that id.
TagList withoutTag(const TagList &tags, const QString &tagId);
bool isOtherTag(const TagRecord &tag, const QString &tagId);

using TagListChange = std::function<TagList(TagList)>;
// Applies `change` to the stored list and saves it. Throws what reading or saving throws
// (TagListUnreadableError, the state errors, store failures); nothing is written then.
QCoro::Task<> updateTagList(TagsRepository repository, TagListChange change);

} // namespace marlix
