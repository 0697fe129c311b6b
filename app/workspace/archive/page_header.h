#pragma once

// The title bar of the archive and trash pages: the back (or close) button, the title, an
// optional muted count, and icon actions at the end.

#include "workspace/home/home_glyphs.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace marlix {

class AppBackButton;

class PageHeader : public QWidget {
    Q_OBJECT
public:
    explicit PageHeader(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setCount(const QString &count);
    QLabel *titleLabel() const { return title_; }
    QLabel *countLabel() const { return count_; }
    AppBackButton *backButton() const { return back_; }

    // An icon button at the end, in the order added.
    QToolButton *addAction(const QString &objectName);
    // A close button in the back button's place (shown instead of it).
    QToolButton *addLeadingClose(const QString &objectName);

    // The icon follows the button's layout direction at the time of the call.
    static void setButton(QToolButton *button, Glyph glyph, const QColor &colour, const QString &tooltip);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyPalette();

    QHBoxLayout *row_;
    AppBackButton *back_;
    QLabel *title_;
    QLabel *count_;
};

} // namespace marlix
