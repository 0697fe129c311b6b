#pragma once

// A picture attachment on a black page: its name and the share and save buttons in the bar, the
// image centred, zoomed with the wheel, pinch or the + and - keys (1x to 8x) and moved by drag.

#include "core/note_record.h"

#include <QGraphicsView>
#include <QWidget>

class QGraphicsPixmapItem;
class QLabel;
class QToolButton;

namespace marlix {

class ImageZoomView : public QGraphicsView {
    Q_OBJECT
public:
    explicit ImageZoomView(QWidget *parent = nullptr);
    void setImage(const QImage &image);
    qreal zoom() const { return zoom_; }
    void setZoom(qreal zoom);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void fit();

    QGraphicsPixmapItem *item_ = nullptr;
    qreal zoom_ = 1.0;
};

class ImageViewerScreen : public QWidget {
    Q_OBJECT
public:
    ImageViewerScreen(AttachmentRecord attachment, QByteArray bytes, QWidget *parent = nullptr);

    const AttachmentRecord &attachment() const { return attachment_; }
    bool decoded() const { return decoded_; }
    ImageZoomView *view() const { return view_; }
    QToolButton *shareButton() const { return share_; }
    QToolButton *saveButton() const { return save_; }

signals:
    void shareRequested();
    void saveRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AttachmentRecord attachment_;
    bool decoded_ = false;
    ImageZoomView *view_ = nullptr;
    QToolButton *share_;
    QToolButton *save_;
};

} // namespace marlix
