#pragma once

// The tags page's behaviour: the tag list as the repository streams it, and the page's three
// actions. Every change goes through updateTagList and comes back through the stream.

#include "core/tags_repository.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace marlix {

class TagsController : public QObject {
    Q_OBJECT
public:
    // `context` is the page the dialogs open over.
    explicit TagsController(QWidget *context, std::shared_ptr<IdGenerator> ids = nullptr);
    ~TagsController() override;

    // Starts the tags stream (signed-in user needed; without one the page stays empty).
    void start();

    bool hasDelivered() const { return delivered_; }
    const TagList &tags() const { return tags_; }

    // The page's actions; each returns when its dialog is closed and its save has ended.
    QCoro::Task<> addTag();
    QCoro::Task<> editTag(TagRecord tag);
    QCoro::Task<> deleteTag(TagRecord tag);

signals:
    void changed();
    // A save failed; the text is for the user.
    void failed(const QString &message);

private:
    QCoro::Task<> applyChange(std::function<TagList(TagList)> change);

    QPointer<QWidget> context_;
    TagsRepository repository_;
    std::unique_ptr<TagListStream> stream_;
    bool delivered_ = false;
    TagList tags_;
};

// The delete question's message for a tag name.
QString deleteTagMessage(const QString &name);

} // namespace marlix
