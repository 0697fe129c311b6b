#include "win32_window.h"

#include "window_placement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace marlix::runner {

Win32Window::Win32Window(std::shared_ptr<TitleBarTheme> titleBarTheme) : titleBarTheme_(std::move(titleBarTheme))
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    if (titleBarTheme_)
        connect(titleBarTheme_.get(), &TitleBarTheme::changed, this, &Win32Window::applyTitleBarTheme);
}

Win32Window::~Win32Window()
{
    // The base steps only: a subclass has already released what it owns.
    if (nativeWindow_) {
        Win32Window::onWindowDestroyed();
        nativeWindow_ = false;
    }
}

bool Win32Window::createWindow(const QString &title, QPoint origin, QSize size)
{
    releaseWindow();
    QScreen *screen = QGuiApplication::screenAt(origin);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        setScreen(screen);
    setWindowTitle(title);
    // Logical pixels: Qt scales them by the screen's device pixel ratio.
    setGeometry(QRect(origin, size));
    (void)winId();
    if (!windowHandle())
        return false;
    nativeWindow_ = true;
    applyTitleBarTheme();
    return onWindowCreated();
}

bool Win32Window::showNormal()
{
    if (!nativeWindow_)
        return false;
    if (startMaximized_)
        QWidget::showMaximized();
    else
        QWidget::showNormal();
    return true;
}

void Win32Window::embedChildWindow(QWidget *child)
{
    if (!child)
        return;
    childWindow_ = child;
    layout_->addWidget(child);
    child->show();
    child->setFocus();
}

void Win32Window::releaseWindow()
{
    if (!nativeWindow_)
        return;
    // Released while shown (the process ends without a close): the place is kept all the same.
    keepPlacement();
    onWindowDestroyed();
    nativeWindow_ = false;
    hide();
    destroy();
}

void Win32Window::bringToFront()
{
    if (!nativeWindow_ || !isVisible())
        return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void Win32Window::applyTitleBarTheme()
{
    if (!titleBarTheme_ || !nativeWindow_)
        return;
    if (auto dark = titleBarTheme_->prefersDark())
        titleBarTheme_->apply(this, *dark);
}

bool Win32Window::event(QEvent *event)
{
    return handleWindowMessage(event);
}

bool Win32Window::handleWindowMessage(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Close:
        // Nobody took the close: the window goes, and with it the program when asked. Torn down
        // once the close has returned: it may have come from a handler of a widget in the view.
        // Its place is kept now, while it is still shown: the close hides it before the teardown.
        keepPlacement();
        if (nativeWindow_ && !teardownPosted_) {
            teardownPosted_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    teardownPosted_ = false;
                    if (nativeWindow_)
                        windowDestroyed();
                },
                Qt::QueuedConnection);
        }
        break;
    case QEvent::WindowActivate:
        if (childWindow_)
            childWindow_->setFocus(Qt::ActiveWindowFocusReason);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void Win32Window::keepPlacement()
{
    // Its normal place and size even while maximised, so a restore lands where it was. A window
    // never shown has no place of its own to keep.
    if (nativeWindow_ && !placementFile_.isEmpty() && isVisible())
        saveWindowPlacement(placementFile_, WindowPlacement{normalGeometry(), isMaximized()});
}

void Win32Window::windowDestroyed()
{
    nativeWindow_ = false;
    onWindowDestroyed();
    if (exitOnClose_)
        QCoreApplication::exit(0);
}

bool Win32Window::onWindowCreated()
{
    return true;
}

void Win32Window::onWindowDestroyed() {}

} // namespace marlix::runner
