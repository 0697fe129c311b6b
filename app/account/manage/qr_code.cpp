#include "account/manage/qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <cmath>

namespace marlix::account {

std::optional<QrMatrix> encodeQrCode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // A NUL would end the text early for the encoder: such a text is not encoded at all.
    if (utf8.contains('\0'))
        return std::nullopt;
    QRcode *code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    if (!code)
        return std::nullopt;
    QrMatrix matrix;
    matrix.width = code->width;
    const std::size_t count = std::size_t(code->width) * std::size_t(code->width);
    matrix.modules.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        matrix.modules[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return matrix;
}

namespace {
void paintModules(QImage &image, const QrMatrix &matrix, int quiet)
{
    const int inner = image.width() - 2 * quiet;
    // The edge of module i in device pixels: every module gets floor or ceil of inner / width.
    auto edge = [&](int i) { return quiet + int((std::int64_t(i) * inner) / matrix.width); };
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int y = 0; y < matrix.width; ++y) {
        const int top = edge(y);
        const int bottom = edge(y + 1);
        for (int x = 0; x < matrix.width; ++x) {
            if (!matrix.dark(x, y))
                continue;
            const int left = edge(x);
            painter.fillRect(QRect(left, top, edge(x + 1) - left, bottom - top), Qt::black);
        }
    }
}
} // namespace

QImage drawQrCode(const QrMatrix &matrix, int size, int quietZone, qreal devicePixelRatio)
{
    const int pixels = int(std::lround(size * devicePixelRatio));
    const int quiet = int(std::lround(quietZone * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (matrix.width > 0)
        paintModules(image, matrix, quiet);
    // Set after painting: the painter then works in device pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QrCodeView::QrCodeView(QrMatrix matrix, QWidget *parent) : QWidget(parent), matrix_(std::move(matrix))
{
    setObjectName(QStringLiteral("twoStepQrCode"));
    setFixedSize(kQrCodeSize, kQrCodeSize);
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    if (image_.isNull() || image_.devicePixelRatio() != ratio)
        image_ = drawQrCode(matrix_, kQrCodeSize, kQrCodeQuietZone, ratio);
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image_);
}

} // namespace marlix::account
