#pragma once

// Shows its child normally, or blurred and inert: a blurred child takes no clicks, cannot take
// the focus and is left out of the accessibility tree (it is hidden, and a blurred picture of
// it is drawn in its place). An optional reveal button sits over the blurred picture.

#include <QImage>
#include <QWidget>

#include <functional>

class QPushButton;

namespace marlix {

class BlurOverlay : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `child`. `strength` is the blur's sigma in logical pixels (6, 7 or 10).
    BlurOverlay(QWidget *child, bool blurred, qreal strength, std::function<void()> reveal = {},
                const QString &revealLabel = {}, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    bool isBlurred() const { return blurred_; }
    void setBlurred(bool blurred);
    void setRevealAction(std::function<void()> reveal, const QString &label);
    // The reveal button while blurred with a reveal action, else none.
    QPushButton *revealButton() const;
    // Draws the blurred picture again from the child's current state.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void apply();
    void placeRevealButton();

    QWidget *child_;
    bool blurred_;
    qreal strength_;
    std::function<void()> reveal_;
    QPushButton *revealButton_ = nullptr;
    QImage blurredImage_;
    bool dirty_ = false;
    bool rendering_ = false;
};

// A Gaussian blur of `image` with `sigma` pixels on both axes; pixels outside count as
// transparent, and the result keeps the image's size.
QImage gaussianBlur(const QImage &image, qreal sigma);

} // namespace marlix
