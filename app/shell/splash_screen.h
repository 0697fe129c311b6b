#pragma once

// The splash while the gate waits: the logo (96) fades in and grows from 0.92 to full size over
// 550 ms, once, on the light paper colour in both themes.

#include <QWidget>

class QVariantAnimation;

namespace marlix {

inline constexpr int kSplashAnimationMs = 550;

class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget *parent = nullptr);

    QVariantAnimation *animation() const { return animation_; }
    qreal logoOpacity() const;
    qreal logoScale() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *animation_;
};

} // namespace marlix
