#pragma once

// Draws the themed controls (inputs, the three button kinds, scrollbars) with the colours of
// paletteOf, over the Fusion style. Installed once for the whole application.

#include <QProxyStyle>

class QPainter;
class QPushButton;
class QStyleOptionButton;

namespace marlix {

enum class AppButtonKind { filled, outlined, text };

// Marks a button as one of the theme's kinds (re-polishes it when already shown).
void setButtonKind(QPushButton *button, AppButtonKind kind);
QPushButton *makeFilledButton(const QString &text, QWidget *parent = nullptr);
QPushButton *makeOutlinedButton(const QString &text, QWidget *parent = nullptr);
QPushButton *makeTextButton(const QString &text, QWidget *parent = nullptr);

class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    static constexpr int kInputRadius = 12;
    static constexpr qreal kInputBorder = 1.5;
    static constexpr int kButtonRadius = 14;
    static constexpr int kButtonMinHeight = 52;
    static constexpr int kScrollThickness = 9;
    static constexpr int kScrollHoverThickness = 12;
    static constexpr int kScrollMargin = 2;
    static constexpr int kScrollRadius = 8;
    // The keyboard focus ring of every control: its width, and how far inside it the shape sits.
    static constexpr qreal kFocusRingWidth = 2;
    static constexpr qreal kFocusRingInset = 4;
    static constexpr int kToolButtonRadius = 10;

    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                     const QPoint &pos, const QWidget *widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;

private:
    void drawIconAndText(const QStyleOptionButton &option, QPainter *painter, const QWidget *widget) const;
};

// The app's focus ring round a shape with that corner radius, a gap outside it: the shape must
// leave AppStyle::kFocusRingInset of room on every side inside what the painter may draw on.
void drawFocusRing(QPainter *painter, const QRectF &shape, qreal radius, const QColor &accent);

// Whether the widget shows the focus ring now: it has the focus, and its window's focus has
// followed the keyboard (a click alone rings nothing).
bool showsFocusRing(const QWidget *widget);

// The room a control keeps on every side of its shape for the ring, so no parent cuts it.
inline constexpr int kFocusRingRoom = int(AppStyle::kFocusRingInset);

// Installs AppStyle as the application style unless it already is.
void installAppStyle();

// The thumb colour and thickness of a scrollbar in a state (exposed for the scrollbar's rules).
struct ScrollThumbLook {
    QColor color;
    int thickness;
};
ScrollThumbLook scrollThumbLook(const QWidget *widget, bool hovered, bool dragged);

} // namespace marlix
