#include "shell/splash_screen.h"

#include "shell/app_logo.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"

#include <QPainter>
#include <QVariantAnimation>

namespace marlix {

namespace {
constexpr int kSplashLogoSize = 96;
}

SplashScreen::SplashScreen(QWidget *parent) : QWidget(parent)
{
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(kSplashAnimationMs);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setEasingCurve(cubicCurve(0.0, 0.0, 0.58, 1.0));
    connect(animation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    animation_->start();
}

qreal SplashScreen::logoOpacity() const
{
    return animation_->currentValue().toReal();
}

qreal SplashScreen::logoScale() const
{
    return 0.92 + 0.08 * animation_->currentValue().toReal();
}

void SplashScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Fixed: the light paper colour in the dark theme too.
    painter.fillRect(rect(), lightAppPalette().paper);
    painter.setOpacity(logoOpacity());
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(logoScale(), logoScale());
    const qreal half = kSplashLogoSize / 2.0;
    paintAppLogo(painter, QRectF(-half, -half, kSplashLogoSize, kSplashLogoSize));
}

} // namespace marlix
