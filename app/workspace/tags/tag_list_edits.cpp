#include "workspace/tags/tag_list_edits.h"

#include "core/async_utils.h"

#include <algorithm>
#include <deque>
#include <exception>

namespace marlix {

TagList replaceEditedTag(const TagList &tags, const TagRecord &edited)
{
    TagList result = tags;
    for (auto &tag : result)
        if (tag.id == edited.id)
            tag = edited;
    return result;
}

bool isOtherTag(const TagRecord &tag, const QString &tagId)
{
    return tag.id != tagId;
}

TagList withoutTag(const TagList &tags, const QString &tagId)
{
    TagList result;
    std::copy_if(tags.begin(), tags.end(), std::back_inserter(result),
                 [&](const TagRecord &tag) { return isOtherTag(tag, tagId); });
    return result;
}

namespace {

// The tail of the chain of tag-list changes: each waits for the one before it.
std::shared_ptr<AsyncEvent> &lastChange()
{
    static std::shared_ptr<AsyncEvent> last;
    return last;
}

} // namespace

QCoro::Task<> updateTagList(TagsRepository repository, TagListChange change)
{
    auto before = lastChange();
    auto mine = std::make_shared<AsyncEvent>();
    lastChange() = mine;
    if (before)
        co_await *before;
    std::exception_ptr failure;
    try {
        // Read after every earlier change has been written: this sees them all.
        auto current = co_await repository.currentTags();
        co_await repository.saveTags(change(std::move(current)));
    } catch (...) {
        failure = std::current_exception();
    }
    mine->set();
    if (lastChange() == mine)
        lastChange().reset();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace marlix
