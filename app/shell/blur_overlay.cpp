#include "shell/blur_overlay.h"

#include "shell/app_style.h"

#include <QPainter>
#include <QPushButton>

#include <cmath>
#include <vector>

namespace marlix {

namespace {
constexpr int kRevealMinHeight = 44;

std::vector<float> gaussianKernel(qreal sigma)
{
    const int radius = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[size_t(i + radius)] = float(w);
        sum += w;
    }
    for (auto &w : kernel)
        w = float(w / sum);
    return kernel;
}

// One pass along rows (horizontal) or columns, on premultiplied ARGB; outside is transparent.
QImage blurPass(const QImage &source, const std::vector<float> &kernel, bool horizontal)
{
    const int radius = int(kernel.size() / 2);
    const int w = source.width();
    const int h = source.height();
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int k = -radius; k <= radius; ++k) {
                const int sx = horizontal ? x + k : x;
                const int sy = horizontal ? y : y + k;
                if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                    continue;
                const QRgb p = reinterpret_cast<const QRgb *>(source.constScanLine(sy))[sx];
                const float weight = kernel[size_t(k + radius)];
                a += weight * qAlpha(p);
                r += weight * qRed(p);
                g += weight * qGreen(p);
                b += weight * qBlue(p);
            }
            auto clamp = [](float v) { return std::clamp(int(std::lround(v)), 0, 255); };
            const int alpha = clamp(a);
            dst[x] = qRgba(std::min(clamp(r), alpha), std::min(clamp(g), alpha), std::min(clamp(b), alpha), alpha);
        }
    }
    return out;
}
} // namespace

QImage gaussianBlur(const QImage &image, qreal sigma)
{
    if (image.isNull() || sigma <= 0)
        return image;
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto kernel = gaussianKernel(sigma);
    QImage result = blurPass(blurPass(source, kernel, true), kernel, false);
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

BlurOverlay::BlurOverlay(QWidget *child, bool blurred, qreal strength, std::function<void()> reveal,
                         const QString &revealLabel, QWidget *parent)
    : QWidget(parent), child_(child), blurred_(blurred), strength_(strength), reveal_(std::move(reveal))
{
    child_->setParent(this);
    revealButton_ = makeFilledButton(revealLabel, this);
    revealButton_->setObjectName(QStringLiteral("blurRevealButton"));
    revealButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(revealButton_, &QPushButton::clicked, this, [this] {
        if (reveal_)
            reveal_();
    });
    apply();
}

void BlurOverlay::setBlurred(bool blurred)
{
    if (blurred == blurred_)
        return;
    blurred_ = blurred;
    apply();
}

void BlurOverlay::setRevealAction(std::function<void()> reveal, const QString &label)
{
    reveal_ = std::move(reveal);
    revealButton_->setText(label);
    apply();
}

QPushButton *BlurOverlay::revealButton() const
{
    return revealButton_->isVisibleTo(this) ? revealButton_ : nullptr;
}

void BlurOverlay::apply()
{
    if (blurred_) {
        child_->setGeometry(rect());
        refresh();
        child_->hide();
    } else {
        blurredImage_ = QImage();
        child_->show();
    }
    revealButton_->setVisible(blurred_ && bool(reveal_));
    placeRevealButton();
    update();
}

void BlurOverlay::refresh()
{
    dirty_ = false;
    if (!blurred_ || rendering_)
        return;
    if (child_->size().isEmpty()) {
        blurredImage_ = QImage();
        return;
    }
    // The child is rendered (also while hidden) into a transparent picture, then blurred.
    const qreal dpr = devicePixelRatioF();
    QImage picture(child_->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    rendering_ = true;
    child_->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    rendering_ = false;
    blurredImage_ = gaussianBlur(picture, strength_ * dpr);
}

void BlurOverlay::placeRevealButton()
{
    if (!revealButton_->isVisibleTo(this))
        return;
    QSize size = revealButton_->sizeHint();
    size.setHeight(std::max(size.height(), kRevealMinHeight));
    size.setWidth(std::min(size.width(), width()));
    // Alignment (0, -0.6): centred across, a fifth of the free height from the top.
    const int x = (width() - size.width()) / 2;
    const int y = int((height() - size.height()) * (1 - 0.6) / 2);
    revealButton_->setGeometry(x, y, size.width(), size.height());
    revealButton_->raise();
}

QSize BlurOverlay::sizeHint() const
{
    return child_->sizeHint();
}

QSize BlurOverlay::minimumSizeHint() const
{
    return child_->minimumSizeHint();
}

bool BlurOverlay::hasHeightForWidth() const
{
    return child_->hasHeightForWidth();
}

int BlurOverlay::heightForWidth(int width) const
{
    return child_->heightForWidth(width);
}

void BlurOverlay::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    child_->setGeometry(rect());
    // Drawn again before the next paint, not from inside the resize.
    dirty_ = blurred_;
    placeRevealButton();
}

void BlurOverlay::paintEvent(QPaintEvent *)
{
    if (!blurred_)
        return;
    if (dirty_)
        refresh();
    if (blurredImage_.isNull())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.drawImage(QPoint(0, 0), blurredImage_);
}

} // namespace marlix
