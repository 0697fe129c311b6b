#pragma once

// Dialogs and bottom sheets: modal routes drawn over the pages inside the window, over a scrim
// that takes every click meant for what lies under it.

#include "shell/navigator.h"

#include <QCoro/QCoroTask>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace marlix {

enum class OverlayPlacement { dialog, sheet };

class OverlayRoute : public AppRoute {
    Q_OBJECT
public:
    // Takes ownership of `panel`, drawn on the card colour in the middle (dialog) or along the
    // bottom edge (sheet). A click on the scrim closes the route without a result when
    // `dismissible`.
    OverlayRoute(QWidget *panel, OverlayPlacement placement, bool dismissible = true);

    QWidget *panel() const { return panel_; }
    bool isOpaque() const override { return false; }
    int transitionMs() const override { return 150; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *panel_;
    OverlayPlacement placement_;
    bool dismissible_;
};

// A panel with the theme's dialog look: title, optional message, free content and actions.
class DialogPanel : public QWidget {
    Q_OBJECT
public:
    explicit DialogPanel(const QString &title, QWidget *parent = nullptr);

    void setMessage(const QString &message);
    // Content goes between the message and the action row.
    void addContent(QWidget *widget);
    void addSpacing(int px);
    // Buttons are added to the action row, aligned to the end.
    void addAction(QWidget *button);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *body_;
    QHBoxLayout *actions_;
    QLabel *message_ = nullptr;
};

// Opens `panel` as a dialog over the navigator of `context` and completes with the result it
// was closed with (none when dismissed).
QCoro::Task<std::optional<QVariant>> showAppDialog(QWidget *context, QWidget *panel, bool dismissible = true);
QCoro::Task<std::optional<QVariant>> showAppSheet(QWidget *context, QWidget *panel, bool dismissible = true);

// The shared close actions of dialogs and sheets. Each closes the route `context` is shown in, and
// only while that route is on top: a button pressed again while its dialog is on its way out, or
// an answer that arrives after the dialog was dismissed, closes nothing under it.
void popWithoutResult(QWidget *context);
void closeDialogYes(QWidget *context);
void closeDialogNo(QWidget *context);

// A yes/no dialog: true only when the yes action closed it.
QCoro::Task<bool> askYesNo(QWidget *context, QString title, QString message, QString noLabel, QString yesLabel);

} // namespace marlix
