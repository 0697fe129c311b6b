#pragma once

// The two-step setup's QR code: the otpauth address encoded as a standard QR code (error
// correction L, version chosen by the encoder) and drawn with square black modules on white.

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace marlix::account {

inline constexpr int kQrCodeSize = 180;      // logical pixels, quiet zone included
inline constexpr int kQrCodeQuietZone = 10;  // logical pixels of white on each side

// The module grid, row by row; true = a dark module.
struct QrMatrix {
    int width = 0;
    std::vector<bool> modules;

    bool dark(int x, int y) const { return modules[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// None when the text does not fit into any QR code version (or cannot be encoded).
std::optional<QrMatrix> encodeQrCode(const QString &text);

// The code on a white square of `size` x `size` logical pixels with `quietZone` of white on each
// side, at `devicePixelRatio`. Module edges fall on whole device pixels, so no module is blurred.
QImage drawQrCode(const QrMatrix &matrix, int size = kQrCodeSize, int quietZone = kQrCodeQuietZone,
                  qreal devicePixelRatio = 1.0);

// The drawn code as a fixed 180 x 180 widget; draws at the screen's pixel ratio.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeView(QrMatrix matrix, QWidget *parent = nullptr);

    const QrMatrix &matrix() const { return matrix_; }
    QSize sizeHint() const override { return {kQrCodeSize, kQrCodeSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QrMatrix matrix_;
    QImage image_;
};

} // namespace marlix::account
