#pragma once

// The app's logo, painted into a square of the given size (96 on the splash, 92 on the welcome
// page, 72, 64 and 30 elsewhere). The artwork is fixed and does not follow the theme.

#include <QWidget>

class QPainter;

namespace marlix {

class AppLogo : public QWidget {
    Q_OBJECT
public:
    explicit AppLogo(int size, QWidget *parent = nullptr);

    int logoSize() const { return size_; }
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int size_;
};

// Paints the logo into `rect` (a square).
void paintAppLogo(QPainter &painter, const QRectF &rect);

} // namespace marlix
