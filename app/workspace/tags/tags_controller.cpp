/*
 * Drives the tags page: it keeps the latest list the repository streams and turns the add, edit
 * and delete dialogs into changes applied through updateTagList. Actions never touch tags_
 * directly; a saved change shows up only when the stream delivers it, which sets delivered_ and
 * emits changed. Each action awaits its dialog and then checks through a QPointer that the
 * controller still exists before writing.
 */
#include "workspace/tags/tags_controller.h"

#include "workspace/tags/tag_dialog.h"
#include "workspace/tags/tag_list_edits.h"

#include "shell/overlay_route.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

namespace marlix {

TagsController::TagsController(QWidget *context, std::shared_ptr<IdGenerator> ids)
    : QObject(context), context_(context), repository_(std::move(ids))
{
}

TagsController::~TagsController() = default;

void TagsController::start()
{
    // A second call does nothing; if watchTags throws, stream_ stays null and a later call tries
    // again.
    if (stream_)
        return;
    try {
        stream_ = repository_.watchTags();
    } catch (...) {
        return;
    }
    QPointer<TagsController> self(this);
    stream_->listen([self](const TagList &tags) {
        if (!self)
            return;
        self->tags_ = tags;
        // Set even for an empty first list, which lets the screen tell loading apart from no tags.
        self->delivered_ = true;
        emit self->changed();
    });
}

QString deleteTagMessage(const QString &name)
{
    return currentTexts().tagWillBeRemoved(name);
}

QCoro::Task<> TagsController::applyChange(std::function<TagList(TagList)> change)
{
    // Every failure is caught here, so the actions' callers never see an exception; the controller
    // may be gone when the await returns, hence the guard.
    QPointer<TagsController> self(this);
    try {
        co_await updateTagList(repository_, std::move(change));
    } catch (...) {
        // The list on screen keeps what the store holds; the user hears why nothing changed.
        if (self)
            emit self->failed(currentTexts().somethingUnexpected());
    }
}

QCoro::Task<> TagsController::addTag()
{
    QPointer<TagsController> self(this);
    auto result = co_await showTagDialog(context_, currentTexts().addTag());
    if (!self || !result)
        co_return;
    // The dialog returns an empty id for a new tag; the fresh id comes from the repository's
    // generator.
    TagRecord tag{repository_.ids().newUuid(), result->name, result->color};
    co_await applyChange([tag](TagList tags) {
        tags.push_back(tag);
        return tags;
    });
}

QCoro::Task<> TagsController::editTag(TagRecord tag)
{
    QPointer<TagsController> self(this);
    auto result = co_await showTagDialog(context_, currentTexts().editTag(), tag);
    if (!self || !result)
        co_return;
    // Keeps the original id so replaceEditedTag finds the stored tag.
    TagRecord edited{tag.id, result->name, result->color};
    // A tag deleted meanwhile stays deleted: nothing in the list has its id.
    co_await applyChange([edited](TagList tags) { return replaceEditedTag(tags, edited); });
}

QCoro::Task<> TagsController::deleteTag(TagRecord tag)
{
    QPointer<TagsController> self(this);
    const auto &texts = currentTexts();
    const bool yes = co_await askYesNo(context_, texts.deleteTag(), deleteTagMessage(tag.name), texts.cancel(),
                                       texts.deleteTag());
    if (!self || !yes)
        co_return;
    // Notes keep the id; every screen skips ids that name no tag.
    co_await applyChange([id = tag.id](TagList tags) { return withoutTag(tags, id); });
}

} // namespace marlix
