#include "shell/page_frame.h"

#include "shell/app_palette.h"

#include <QPainter>

#include <algorithm>

namespace marlix {

PageFrame::PageFrame(QWidget *child, QWidget *parent) : QWidget(parent), child_(child)
{
    if (child_)
        child_->setParent(this);
}

QSize PageFrame::sizeHint() const
{
    return child_ ? child_->sizeHint() : QSize();
}

QSize PageFrame::minimumSizeHint() const
{
    return child_ ? child_->minimumSizeHint() : QSize();
}

void PageFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!child_)
        return;
    const int w = std::min(width(), kPageMaxWidth);
    child_->setGeometry((width() - w) / 2, 0, w, height());
}

void PageFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).paper);
}

bool isWideLayout(int contentWidth)
{
    return contentWidth >= kWideLayoutWidth;
}

bool isWideLayout(const QWidget *context)
{
    if (!context)
        return false;
    return isWideLayout(context->window()->width());
}

} // namespace marlix
