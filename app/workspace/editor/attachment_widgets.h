#pragma once

// The pieces of the attachments area: an image square that loads and decodes its own thumbnail
// off the UI thread, a file chip (also the pending upload's chip), the sheet of a file's actions,
// and the icons they draw.

#include "core/files_service.h"
#include "core/note_record.h"
#include "workspace/editor/attachment_format.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>

class QToolButton;
class QVariantAnimation;

namespace marlix {

// Draws the group icon of `kind` (or the broken-image icon) in one colour inside `box`.
void drawAttachmentIcon(QPainter &painter, AttachmentIconKind kind, const QRectF &box, const QColor &color);
void drawBrokenImageIcon(QPainter &painter, const QRectF &box, const QColor &color);

inline constexpr int kThumbnailSize = 88;
// The remove button overlaps the square's top start corner by this much.
inline constexpr int kThumbnailOverlap = 6;

// Decodes `bytes` at `width` pixels wide (height by the image's aspect); null when they do not
// decode. Safe on any thread.
QImage decodeThumbnailImage(const QByteArray &bytes, int width);

// Loads one attachment's plain bytes and thumbnail once, for as long as its square lives.
class AttachmentThumbnailController {
public:
    enum class Status { loading, ready, failed };
    struct State {
        Status status = Status::loading;
        QImage image;
        std::function<void()> changed;
    };

    AttachmentThumbnailController(AttachmentRecord attachment, std::shared_ptr<FilesService> files, int decodeWidth);
    ~AttachmentThumbnailController();
    const State &state() const { return *state_; }
    void onChanged(std::function<void()> changed) { state_->changed = std::move(changed); }

private:
    std::shared_ptr<State> state_;
};

// The image square (88 x 88 on the card colour, radius 14), with its remove button when given.
class AttachmentThumbnail : public QAbstractButton {
    Q_OBJECT
public:
    AttachmentThumbnail(AttachmentRecord attachment, std::shared_ptr<FilesService> files, std::function<void()> open,
                        std::function<void()> remove, QWidget *parent = nullptr);
    ~AttachmentThumbnail() override;

    const AttachmentRecord &attachment() const { return attachment_; }
    AttachmentThumbnailController::Status status() const;
    QToolButton *removeButton() const { return remove_; }
    QSize sizeHint() const override;
    QRect squareRect() const;

signals:
    // What the square shows has settled on something new (the image came, or failed).
    void lookChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    AttachmentRecord attachment_;
    std::unique_ptr<AttachmentThumbnailController> loader_;
    QToolButton *remove_ = nullptr;
    QVariantAnimation *fade_;
};

// The file chip: icon (or a spinner for a pending upload), name, size and remove button.
class AttachmentTile : public QAbstractButton {
    Q_OBJECT
public:
    AttachmentTile(std::optional<AttachmentRecord> attachment, QString name, std::function<void()> open,
                   std::function<void()> remove, QWidget *parent = nullptr);

    bool isPending() const { return !attachment_; }
    const std::optional<AttachmentRecord> &attachment() const { return attachment_; }
    QToolButton *removeButton() const { return remove_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int nameWidth() const;

    std::optional<AttachmentRecord> attachment_;
    QString name_;
    QString size_;
    QToolButton *remove_ = nullptr;
    QVariantAnimation *spin_ = nullptr;
};

// The sheet of a non-image file: its row, a divider, "Open or share" and "Save to device".
class AttachmentActionSheet : public QWidget {
    Q_OBJECT
public:
    AttachmentActionSheet(AttachmentRecord attachment, QByteArray bytes, QWidget *parent = nullptr);

    QAbstractButton *shareButton() const { return share_; }
    QAbstractButton *saveButton() const { return save_; }

signals:
    void shareRequested();
    void saveRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QAbstractButton *share_;
    QAbstractButton *save_;
};

} // namespace marlix
