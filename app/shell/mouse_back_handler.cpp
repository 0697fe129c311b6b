#include "shell/mouse_back_handler.h"

#include "shell/root_app.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

namespace marlix {

MouseBackHandler::MouseBackHandler(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    qApp->installEventFilter(this);
}

MouseBackHandler::~MouseBackHandler()
{
    qApp->removeEventFilter(this);
}

void MouseBackHandler::setContent(QWidget *content)
{
    content_ = content;
    content_->setParent(this);
    content_->setGeometry(rect());
    content_->show();
}

bool MouseBackHandler::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    // The press reaches the window first and then each widget under it; act once, on the
    // window's delivery, and only for presses that land inside this handler.
    auto *window = qobject_cast<QWindow *>(watched);
    if (!window || !this->window()->windowHandle() || window != this->window()->windowHandle())
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (!(mouse->buttons() & Qt::BackButton))
        return false;
    const QPoint local = mapFromGlobal(mouse->globalPosition().toPoint());
    if (rect().contains(local))
        popRootRoute();
    return false;
}

void MouseBackHandler::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (content_)
        content_->setGeometry(rect());
}

} // namespace marlix
