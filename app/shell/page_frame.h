#pragma once

// The frame of every pushed page: the theme's background across the whole area and the page
// centred in a column of at most 860 logical pixels.

#include <QWidget>

namespace marlix {

inline constexpr int kPageMaxWidth = 860;
inline constexpr int kWideLayoutWidth = 1080;

class PageFrame : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `child`.
    explicit PageFrame(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *child_;
};

// The home screen switches to two panes from 1080 logical pixels of content width.
bool isWideLayout(int contentWidth);
// By the width of the window's content area around `context`.
bool isWideLayout(const QWidget *context);

} // namespace marlix
