#pragma once

// The runner's top-level window: created hidden at a DPI-scaled place and size, hosting one child
// that fills it and takes the focus when the window is activated, with its title bar following the
// desktop's light or dark setting. Subclasses see the window's events first (handleWindowMessage)
// and are told when it is created and destroyed.

#include "platform/title_bar_theme.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace marlix::runner {

class Win32Window : public QWidget {
    Q_OBJECT
public:
    explicit Win32Window(std::shared_ptr<TitleBarTheme> titleBarTheme);
    ~Win32Window() override;

    // Makes the native window, hidden, with `title` at `origin` with `size`, both in logical pixels
    // (the system scales them by the DPI of the monitor nearest the origin). A window made earlier
    // by this object goes first. False when the window or onWindowCreated fails.
    bool createWindow(const QString &title, QPoint origin, QSize size);

    // Shows the window in its normal state.
    bool showNormal();

    // Destroying the window (closing it) ends the application's event loop.
    void setExitOnClose(bool exitOnClose) { exitOnClose_ = exitOnClose; }
    bool exitOnClose() const { return exitOnClose_; }

    // Whether the native window exists (after createWindow, until it is destroyed).
    bool hasNativeWindow() const { return nativeWindow_; }
    QRect clientArea() const { return rect(); }

    // Makes `child` fill the window and gives it the focus.
    void embedChildWindow(QWidget *child);
    QWidget *childWindow() const { return childWindow_; }

    // Runs onWindowDestroyed and destroys the native window, when there is one.
    void releaseWindow();

    // A later start of the program asked for this window: restore it when minimised, show it and
    // bring it forward. A window not shown yet (still waiting for its first frame) stays hidden.
    void bringToFront();

    void applyTitleBarTheme();

    // The file that keeps the window's place and size from one run to the next; written when the
    // window goes. Empty: nothing is kept.
    void setPlacementFile(const QString &file) { placementFile_ = file; }
    // Shown maximised (instead of normal) once it is shown.
    void setStartMaximized(bool maximized) { startMaximized_ = maximized; }

protected:
    // Every event of the window, first. Returns as QWidget::event does.
    virtual bool handleWindowMessage(QEvent *event);
    virtual bool onWindowCreated();
    virtual void onWindowDestroyed();

    bool event(QEvent *event) final;

private:
    void keepPlacement();
    void windowDestroyed();

    bool exitOnClose_ = false;
    bool nativeWindow_ = false;
    bool teardownPosted_ = false;
    bool startMaximized_ = false;
    QString placementFile_;
    QPointer<QWidget> childWindow_;
    QVBoxLayout *layout_ = nullptr;
    std::shared_ptr<TitleBarTheme> titleBarTheme_;
};

} // namespace marlix::runner
