#include "workspace/editor/image_viewer_screen.h"

#include "workspace/editor/attachment_widgets.h"
#include "workspace/editor/editor_icons.h"

#include "shell/app_fonts.h"
#include "shell/navigator.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QBuffer>
#include <QGestureEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace marlix {

namespace {
constexpr qreal kMinZoom = 1.0;
constexpr qreal kMaxZoom = 8.0;

class BrokenImage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor color(Qt::white);
        color.setAlphaF(0.54f);
        drawBrokenImageIcon(p, QRectF(QPointF(width() / 2.0 - 32, height() / 2.0 - 32), QSizeF(64, 64)), color);
    }
};

QToolButton *barButton(EditorIcon icon, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setIcon(editorIcon(icon, Qt::white, 22));
    button->setIconSize({22, 22});
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setStyleSheet(QStringLiteral("QToolButton{padding:8px;border-radius:18px;}"
                                         "QToolButton:hover,QToolButton:focus{background:rgba(255,255,255,40);}"));
    return button;
}
} // namespace

ImageZoomView::ImageZoomView(QWidget *parent) : QGraphicsView(parent)
{
    setScene(new QGraphicsScene(this));
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::black);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setRenderHint(QPainter::SmoothPixmapTransform);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->grabGesture(Qt::PinchGesture);
}

void ImageZoomView::setImage(const QImage &image)
{
    scene()->clear();
    item_ = scene()->addPixmap(QPixmap::fromImage(image));
    item_->setTransformationMode(Qt::SmoothTransformation);
    scene()->setSceneRect(item_->boundingRect());
    fit();
}

void ImageZoomView::fit()
{
    if (!item_)
        return;
    resetTransform();
    const QRectF bounds = item_->boundingRect();
    if (bounds.isEmpty())
        return;
    // Fitted, never blown up past the image's own pixels at 1x.
    const qreal scale = std::min({1.0, viewport()->width() / bounds.width(), viewport()->height() / bounds.height()});
    QGraphicsView::scale(scale * zoom_, scale * zoom_);
    centerOn(item_);
}

void ImageZoomView::setZoom(qreal zoom)
{
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
    fit();
}

void ImageZoomView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    fit();
}

void ImageZoomView::wheelEvent(QWheelEvent *event)
{
    const qreal steps = event->angleDelta().y() / 120.0;
    setZoom(zoom_ * std::pow(1.2, steps));
    event->accept();
}

void ImageZoomView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal) {
        setZoom(zoom_ * 1.25);
        return;
    }
    if (event->key() == Qt::Key_Minus) {
        setZoom(zoom_ / 1.25);
        return;
    }
    if (event->key() == Qt::Key_0) {
        setZoom(1.0);
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

bool ImageZoomView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Gesture) {
        auto *gesture = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gesture->gesture(Qt::PinchGesture))) {
            setZoom(zoom_ * pinch->scaleFactor());
            return true;
        }
    }
    return QGraphicsView::viewportEvent(event);
}

ImageViewerScreen::ImageViewerScreen(AttachmentRecord attachment, QByteArray bytes, QWidget *parent)
    : QWidget(parent), attachment_(std::move(attachment))
{
    setObjectName(QStringLiteral("imageViewer"));
    setAutoFillBackground(false);
    const auto &texts = currentTexts();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(4);
    auto *back = barButton(layoutDirection() == Qt::RightToLeft ? EditorIcon::redo : EditorIcon::undo, QString(), bar);
    back->setObjectName(QStringLiteral("imageViewerBack"));
    back->setIcon(editorIcon(EditorIcon::close, Qt::white, 22));
    back->setAccessibleName(texts.cancel());
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            nav->maybePop();
    });
    auto *name = new QLabel(attachment_.name, bar);
    name->setFont(appFont(15, QFont::DemiBold));
    name->setStyleSheet(QStringLiteral("color:white"));
    name->setTextInteractionFlags(Qt::NoTextInteraction);
    share_ = barButton(EditorIcon::share, texts.openOrShare(), bar);
    save_ = barButton(EditorIcon::download, texts.saveToDevice(), bar);
    row->addWidget(back);
    row->addWidget(name, 1);
    row->addWidget(share_);
    row->addWidget(save_);
    column->addWidget(bar);
    connect(share_, &QToolButton::clicked, this, &ImageViewerScreen::shareRequested);
    connect(save_, &QToolButton::clicked, this, &ImageViewerScreen::saveRequested);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    decoded_ = !image.isNull();
    if (decoded_) {
        view_ = new ImageZoomView(this);
        view_->setAccessibleName(attachment_.name);
        view_->setImage(image);
        column->addWidget(view_, 1);
    } else {
        auto *broken = new BrokenImage(this);
        broken->setAccessibleName(attachment_.name);
        column->addWidget(broken, 1);
    }
}

void ImageViewerScreen::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

} // namespace marlix
