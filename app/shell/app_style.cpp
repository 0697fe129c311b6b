#include "shell/app_style.h"

#include "shell/app_fonts.h"
#include "shell/app_palette.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace marlix {

namespace {
constexpr const char *kKindProperty = "appButton";

std::optional<AppButtonKind> kindOf(const QWidget *widget)
{
    if (!widget)
        return std::nullopt;
    const QString kind = widget->property(kKindProperty).toString();
    if (kind == QLatin1String("filled"))
        return AppButtonKind::filled;
    if (kind == QLatin1String("outlined"))
        return AppButtonKind::outlined;
    if (kind == QLatin1String("text"))
        return AppButtonKind::text;
    return std::nullopt;
}

const char *kindName(AppButtonKind kind)
{
    switch (kind) {
    case AppButtonKind::filled: return "filled";
    case AppButtonKind::outlined: return "outlined";
    case AppButtonKind::text: return "text";
    }
    return "";
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

bool isPlainLineEdit(const QWidget *widget)
{
    auto *edit = qobject_cast<const QLineEdit *>(widget);
    if (!edit)
        return false;
    const QWidget *parent = edit->parentWidget();
    return !qobject_cast<const QAbstractSpinBox *>(parent) && !qobject_cast<const QComboBox *>(parent);
}

// Qt takes a line edit's direction from its text and an empty text has none, so an empty
// right-to-left field showed its caret at the left edge. Until something is typed such a field
// is aligned to the right explicitly; its own alignment comes back with the first character.
constexpr const char *kOwnAlignment = "appOwnAlignment";
constexpr Qt::Alignment kEmptyRightToLeft = Qt::AlignRight | Qt::AlignAbsolute;

void placeEmptyFieldCaret(QLineEdit *edit)
{
    const Qt::Alignment current = edit->alignment();
    const QVariant kept = edit->property(kOwnAlignment);
    const Qt::Alignment own = kept.isValid() && (current & Qt::AlignHorizontal_Mask) == kEmptyRightToLeft
                                  ? Qt::Alignment(kept.toInt())
                                  : current;
    // Only a field aligned at its start side: centred or absolute ones keep their place.
    const bool atStart = (own & Qt::AlignHorizontal_Mask) == Qt::AlignLeading;
    const bool empty = edit->text().isEmpty() && edit->layoutDirection() == Qt::RightToLeft;
    edit->setProperty(kOwnAlignment, int(own));
    const Qt::Alignment wanted = atStart && empty ? (own & ~Qt::AlignHorizontal_Mask) | kEmptyRightToLeft : own;
    if (wanted != current)
        edit->setAlignment(wanted);
}

class EmptyFieldCaret final : public QObject {
public:
    static void follow(QLineEdit *edit)
    {
        static auto *filter = new EmptyFieldCaret(qApp);
        edit->installEventFilter(filter);
        if (!edit->property(kOwnAlignment).isValid())
            QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { placeEmptyFieldCaret(edit); });
        placeEmptyFieldCaret(edit);
    }

protected:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange)
            placeEmptyFieldCaret(static_cast<QLineEdit *>(watched));
        return false;
    }
};

// Qt shows no hint in a centred field while it has the focus, and such fields (the recovery key,
// the codes) have it from the start: their hint would never be seen. It is drawn here, on the
// field's panel, where Qt leaves it out.
void drawCentredPlaceholder(QPainter *painter, const QLineEdit &edit, bool focused)
{
    if (!focused || !(edit.alignment() & Qt::AlignHCenter) || !edit.text().isEmpty() || edit.placeholderText().isEmpty())
        return;
    const QRect box = edit.rect().marginsRemoved(edit.textMargins()).adjusted(2, 0, -2, 0);
    const QFontMetrics metrics(edit.font());
    painter->setFont(edit.font());
    painter->setPen(edit.palette().color(QPalette::PlaceholderText));
    // In the hint's own direction, as Qt draws it: a Latin hint in an Arabic window ends at the right.
    painter->setLayoutDirection(edit.placeholderText().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    painter->drawText(box, Qt::AlignCenter, metrics.elidedText(edit.placeholderText(), Qt::ElideRight, box.width()));
}

QPushButton *makeButton(const QString &text, QWidget *parent, AppButtonKind kind)
{
    auto *button = new QPushButton(text, parent);
    setButtonKind(button, kind);
    return button;
}
} // namespace

void setButtonKind(QPushButton *button, AppButtonKind kind)
{
    button->setProperty(kKindProperty, QString::fromLatin1(kindName(kind)));
    button->setCursor(Qt::PointingHandCursor);
    if (kind == AppButtonKind::text) {
        button->setFont(appFont(14, QFont::Bold));
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    } else {
        button->setFont(appFont(16, QFont::Bold));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    if (button->isVisible()) {
        button->style()->unpolish(button);
        button->style()->polish(button);
        button->updateGeometry();
    }
}

QPushButton *makeFilledButton(const QString &text, QWidget *parent)
{
    return makeButton(text, parent, AppButtonKind::filled);
}

QPushButton *makeOutlinedButton(const QString &text, QWidget *parent)
{
    return makeButton(text, parent, AppButtonKind::outlined);
}

QPushButton *makeTextButton(const QString &text, QWidget *parent)
{
    return makeButton(text, parent, AppButtonKind::text);
}

ScrollThumbLook scrollThumbLook(const QWidget *widget, bool hovered, bool dragged)
{
    const AppPalette palette = paletteOf(widget);
    if (hovered || dragged)
        return {withAlpha(palette.accent, 0.75), hovered ? AppStyle::kScrollHoverThickness : AppStyle::kScrollThickness};
    return {withAlpha(palette.muted, 0.6), AppStyle::kScrollThickness};
}

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (qobject_cast<QScrollBar *>(widget))
        widget->setAttribute(Qt::WA_Hover, true);
    if (isPlainLineEdit(widget)) {
        // With the 2 px frame this gives the input's 16 by 14 content padding.
        static_cast<QLineEdit *>(widget)->setTextMargins(14, 12, 14, 12);
        widget->setAttribute(Qt::WA_Hover, true);
        EmptyFieldCaret::follow(static_cast<QLineEdit *>(widget));
    }
}

void AppStyle::unpolish(QWidget *widget)
{
    if (isPlainLineEdit(widget))
        static_cast<QLineEdit *>(widget)->setTextMargins(0, 0, 0, 0);
    QProxyStyle::unpolish(widget);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    if (element == PE_PanelLineEdit && isPlainLineEdit(widget)) {
        const AppPalette palette = paletteOf(widget);
        const bool focused = option->state & State_HasFocus;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal inset = kInputBorder / 2;
        const QRectF r = QRectF(option->rect).adjusted(inset, inset, -inset, -inset);
        QPen pen(focused ? palette.accent : palette.line, kInputBorder);
        painter->setPen(pen);
        painter->setBrush(palette.card);
        painter->drawRoundedRect(r, kInputRadius, kInputRadius);
        drawCentredPlaceholder(painter, *static_cast<const QLineEdit *>(widget), focused);
        painter->restore();
        return;
    }
    if (element == PE_FrameLineEdit && isPlainLineEdit(widget))
        return; // the panel draws the border
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AppStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    const auto kind = kindOf(widget);
    if (kind && element == CE_PushButtonBevel) {
        const AppPalette palette = paletteOf(widget);
        const bool enabled = option->state & State_Enabled;
        const bool hovered = option->state & State_MouseOver;
        const bool pressed = option->state & (State_Sunken | State_On);
        const bool focused = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const int radius = *kind == AppButtonKind::text ? 20 : kButtonRadius;
        QRectF r = QRectF(option->rect);
        if (enabled && focused) {
            // The keyboard focus: the app's one ring around the shape, with a gap between them,
            // so a focused button never looks paler, as a disabled one does.
            r.adjust(kFocusRingInset, kFocusRingInset, -kFocusRingInset, -kFocusRingInset);
            drawFocusRing(painter, r, radius, palette.accent);
            painter->setPen(Qt::NoPen);
        }
        if (*kind == AppButtonKind::outlined)
            r.adjust(0.75, 0.75, -0.75, -0.75);
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        if (*kind == AppButtonKind::filled) {
            painter->fillPath(path, enabled ? palette.accent : withAlpha(palette.ink, 0.12));
        } else if (*kind == AppButtonKind::outlined) {
            painter->setPen(QPen(enabled ? palette.line : withAlpha(palette.ink, 0.12), 1.5));
            painter->drawPath(path);
        }
        // State layer: the content colour at low opacity.
        const QColor content = *kind == AppButtonKind::filled ? QColor(Qt::white) : accentTextOf(palette);
        qreal layer = 0;
        if (enabled && pressed)
            layer = 0.12;
        else if (enabled && hovered)
            layer = 0.08;
        if (layer > 0)
            painter->fillPath(path, withAlpha(content, layer));
        painter->restore();
        return;
    }
    if (kind && element == CE_PushButtonLabel) {
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            QStyleOptionButton copy(*button);
            const AppPalette palette = paletteOf(widget);
            const bool enabled = option->state & State_Enabled;
            const QColor content = !enabled ? withAlpha(palette.ink, 0.38)
                                   : *kind == AppButtonKind::filled ? QColor(Qt::white)
                                                                    : accentTextOf(palette);
            copy.palette.setColor(QPalette::ButtonText, content);
            copy.palette.setColor(QPalette::WindowText, content);
            copy.state &= ~(State_Sunken | State_On); // no label shift when pressed
            if (!copy.icon.isNull() && !copy.text.isEmpty()) {
                drawIconAndText(copy, painter, widget);
                return;
            }
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
    }
    if (kind && element == CE_PushButton) {
        // Bevel and label through the overrides above; no focus frame.
        proxy()->drawControl(CE_PushButtonBevel, option, painter, widget);
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            QStyleOptionButton label(*button);
            label.rect = proxy()->subElementRect(SE_PushButtonContents, option, widget);
            proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
        }
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AppStyle::drawIconAndText(const QStyleOptionButton &option, QPainter *painter, const QWidget *widget) const
{
    // Qt's own label right-aligns the text of a right-to-left button and then mirrors that
    // alignment again, which sends the text to the far left, out of the button's shape. Here
    // icon and text are one centred group, the icon at the start side.
    constexpr int spacing = 4; // as in QPushButton's size hint
    const bool rtl = option.direction == Qt::RightToLeft;
    const QSize iconSize = option.iconSize;
    const int textWidth = option.fontMetrics.boundingRect(option.rect, Qt::TextShowMnemonic, option.text).width();
    const int groupWidth = std::min(option.rect.width(), iconSize.width() + spacing + textWidth);
    const int left = option.rect.x() + (option.rect.width() - groupWidth) / 2;
    const QRect icon(rtl ? left + groupWidth - iconSize.width() : left,
                     option.rect.y() + (option.rect.height() - iconSize.height()) / 2, iconSize.width(),
                     iconSize.height());
    const QRect text(rtl ? left : left + iconSize.width() + spacing, option.rect.y(),
                     groupWidth - iconSize.width() - spacing, option.rect.height());
    const bool enabled = option.state & State_Enabled;
    const QIcon::Mode mode = !enabled ? QIcon::Disabled : (option.state & State_HasFocus) ? QIcon::Active : QIcon::Normal;
    const QPixmap pixmap = option.icon.pixmap(iconSize, painter->device()->devicePixelRatio(), mode,
                                              (option.state & State_On) ? QIcon::On : QIcon::Off);
    painter->drawPixmap(icon, pixmap);
    const int mnemonic = proxy()->styleHint(SH_UnderlineShortcut, &option, widget) ? Qt::TextShowMnemonic
                                                                                     : Qt::TextHideMnemonic;
    proxy()->drawItemText(painter, text, Qt::AlignAbsolute | Qt::AlignLeft | Qt::AlignVCenter | mnemonic, option.palette,
                          enabled, option.text, QPalette::ButtonText);
}

QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                               const QWidget *widget) const
{
    if (control != CC_ScrollBar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);

    // No arrow buttons: the groove is the whole bar.
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect rect = bar->rect;
    const int length = horizontal ? rect.width() : rect.height();
    const int range = bar->maximum - bar->minimum;
    int sliderLength = length;
    if (range > 0) {
        sliderLength = int((qint64(bar->pageStep) * length) / (range + bar->pageStep));
        sliderLength = std::clamp(sliderLength, std::min(32, length), length);
    }
    const int start =
        sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - sliderLength, bar->upsideDown);
    auto span = [&](int from, int size) {
        return horizontal ? QRect(rect.x() + from, rect.y(), size, rect.height())
                          : QRect(rect.x(), rect.y() + from, rect.width(), size);
    };
    switch (sub) {
    case SC_ScrollBarSlider: return span(start, sliderLength);
    case SC_ScrollBarSubPage: return span(0, start);
    case SC_ScrollBarAddPage: return span(start + sliderLength, length - start - sliderLength);
    case SC_ScrollBarGroove: return rect;
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
    case SC_ScrollBarFirst:
    case SC_ScrollBarLast: return QRect();
    default: return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

QStyle::SubControl AppStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                                   const QPoint &pos, const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        for (SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage}) {
            if (subControlRect(control, option, sub, widget).contains(pos))
                return sub;
        }
        return SC_None;
    }
    return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
}

void drawFocusRing(QPainter *painter, const QRectF &shape, qreal radius, const QColor &accent)
{
    const qreal out = AppStyle::kFocusRingInset - AppStyle::kFocusRingWidth / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(accent, AppStyle::kFocusRingWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(shape.adjusted(-out, -out, out, out), radius + out, radius + out);
    painter->restore();
}

bool showsFocusRing(const QWidget *widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    if (control == CC_ToolButton) {
        if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
            // Fusion frames a focused tool button with a faint dotted line; it gets the app's ring
            // instead, the button drawn inside it.
            const bool ring = (tool->state & State_HasFocus) && (tool->state & State_KeyboardFocusChange)
                              && (tool->state & State_Enabled);
            QStyleOptionToolButton copy(*tool);
            copy.state &= ~State_HasFocus;
            if (ring)
                copy.rect.adjust(int(kFocusRingInset), int(kFocusRingInset), -int(kFocusRingInset),
                                 -int(kFocusRingInset));
            QProxyStyle::drawComplexControl(control, &copy, painter, widget);
            if (ring) {
                const qreal radius = std::min<qreal>(kToolButtonRadius, std::min(copy.rect.width(), copy.rect.height()) / 2.0);
                drawFocusRing(painter, QRectF(copy.rect), radius, paletteOf(widget).accent);
            }
            return;
        }
    }
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!bar)
        return;
    const bool hovered = option->state & State_MouseOver;
    const bool dragged = (option->state & State_Sunken) && (option->activeSubControls & SC_ScrollBarSlider);
    const ScrollThumbLook look = scrollThumbLook(widget, hovered, dragged);
    QRect thumb = subControlRect(control, option, SC_ScrollBarSlider, widget);
    if (bar->maximum == bar->minimum)
        return; // nothing to scroll
    // The thumb keeps its margin from the bar's outer edge (right, or left in right-to-left).
    if (bar->orientation == Qt::Vertical) {
        const bool rtl = bar->direction == Qt::RightToLeft;
        const int x = rtl ? bar->rect.left() + kScrollMargin : bar->rect.right() + 1 - kScrollMargin - look.thickness;
        thumb = QRect(x, thumb.top() + kScrollMargin, look.thickness, thumb.height() - 2 * kScrollMargin);
    } else {
        const int y = bar->rect.bottom() + 1 - kScrollMargin - look.thickness;
        thumb = QRect(thumb.left() + kScrollMargin, y, thumb.width() - 2 * kScrollMargin, look.thickness);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(look.color);
    const qreal radius = std::min<qreal>(kScrollRadius, look.thickness / 2.0);
    painter->drawRoundedRect(QRectF(thumb), radius, radius);
    painter->restore();
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (metric == PM_ScrollBarExtent)
        return kScrollHoverThickness + 2 * kScrollMargin;
    if (metric == PM_ScrollBarSliderMin)
        return 32;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    if (hint == SH_LineEdit_PasswordCharacter)
        return 0x2022;
    // A mnemonic's underline splits an Arabic word's joined letters (Qt's own Arabic menus carry
    // them): none are drawn right to left. The keys still work.
    if (hint == SH_UnderlineShortcut && (widget ? widget->layoutDirection() : QGuiApplication::layoutDirection())
                                            == Qt::RightToLeft)
        return 0;
    if (hint == SH_ScrollBar_Transient)
        return 0; // the thumb is always shown
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                 const QWidget *widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_PushButton) {
        if (const auto kind = kindOf(widget)) {
            if (*kind == AppButtonKind::text) {
                result.setHeight(std::max(result.height(), 40));
                result.setWidth(size.width() + 24);
            } else {
                result.setHeight(std::max(result.height(), kButtonMinHeight));
                result.setWidth(size.width() + 48);
            }
        }
    }
    return result;
}

void installAppStyle()
{
    if (qobject_cast<AppStyle *>(QApplication::style()))
        return;
    QApplication::setStyle(new AppStyle);
}

} // namespace marlix
