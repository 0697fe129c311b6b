#include "shell/form_widgets.h"

#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/password_prompt.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QAction>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QVariantAnimation>

namespace marlix::form {

ToneLabel::ToneLabel(Tone tone, QWidget *parent) : QLabel(parent), tone_(tone)
{
    setWordWrap(true);
    applyTone();
}

void ToneLabel::setTone(Tone tone)
{
    tone_ = tone;
    applyTone();
}

QColor toneColorOf(const QWidget *widget, Tone tone)
{
    const AppPalette palette = paletteOf(widget);
    switch (tone) {
    case Tone::ink: return palette.ink;
    case Tone::muted: return palette.muted;
    case Tone::accent: return accentTextOf(palette);
    case Tone::error: return errorRedOf(palette);
    }
    return palette.ink;
}

QColor ToneLabel::toneColor() const
{
    return toneColorOf(this, tone_);
}

void ToneLabel::setSpacedText(const QString &text, qreal lineHeight)
{
    setTextFormat(Qt::RichText);
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    // A line height as a multiple of the font size, like the design's 1.7: a fixed height per line.
    const int px = qRound(QFontInfo(font()).pixelSize() * lineHeight);
    setText(QStringLiteral("<p style=\"margin:0; -qt-line-height-type:fixed; line-height:%1px\">%2</p>").arg(px).arg(html));
}

void ToneLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyTone();
}

void ToneLabel::applyTone()
{
    if (applying_)
        return;
    const QColor color = toneColor();
    if (palette().color(QPalette::WindowText) == color && testAttribute(Qt::WA_SetPalette))
        return;
    applying_ = true;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
    applying_ = false;
}

ErrorLine::ErrorLine(QWidget *parent, qreal px) : ToneLabel(Tone::error, parent)
{
    setObjectName(QStringLiteral("errorLine"));
    setFont(appFont(px));
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    hide();
}

void ErrorLine::setError(const std::optional<QString> &text)
{
    setText(text.value_or(QString()));
    setVisible(text.has_value());
}

std::optional<QString> ErrorLine::error() const
{
    if (isHidden())
        return std::nullopt;
    return text();
}

ProgressRing::ProgressRing(int size, qreal stroke, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), size_(size), stroke_(stroke), color_(color), spin_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(1100);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        angle_ = value.toReal();
        update();
    });
}

ProgressRing::~ProgressRing() = default;

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = color_.value_or(paletteOf(this).accent);
    painter.setPen(QPen(color, stroke_, Qt::SolidLine, Qt::RoundCap));
    const qreal inset = stroke_ / 2 + 1;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.drawArc(box, int(-angle_ * 16), 270 * 16);
}

void ProgressRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    spin_->start();
}

void ProgressRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    spin_->stop();
}

BusyButton::BusyButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent), label_(text), ring_(new ProgressRing(22, 2, QColor(Qt::white), this))
{
    setButtonKind(this, AppButtonKind::filled);
    setAccessibleName(text);
    ring_->hide();
}

void BusyButton::setBusy(bool busy)
{
    busy_ = busy;
    setEnabled(!busy);
    setText(busy ? QString() : label_);
    ring_->setVisible(busy);
    ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
}

void BusyButton::setLabel(const QString &text)
{
    label_ = text;
    setAccessibleName(text);
    if (!busy_)
        setText(text);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
}

QString passwordHint()
{
    return currentTexts().bullet().repeated(8);
}

PasswordField::PasswordField(QWidget *parent) : QLineEdit(parent)
{
    setFont(appFont(AppTextStyle::bodyLarge));
    setPlaceholderText(passwordHint());
    eye_ = addAction(QIcon(), QLineEdit::TrailingPosition);
    eye_->setObjectName(QStringLiteral("eye"));
    setObscured(this, eye_, true);
    connect(eye_, &QAction::triggered, this, [this] { toggleObscured(this, eye_); });
}

void PasswordField::setObscuredState(bool obscured)
{
    setObscured(this, eye_, obscured);
}

void PasswordField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    // The eye's colour follows the theme.
    if (event->type() == QEvent::PaletteChange)
        setObscured(this, eye_, isObscured());
}

QLineEdit *makeCodeField(qreal px, qreal letterSpacing, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setFontPixelSize(font, px);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    field->setFont(font);
    field->setAlignment(Qt::AlignCenter);
    field->setPlaceholderText(currentTexts().maskedValue());
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    // Codes are digits: left to right in every layout.
    field->setLayoutDirection(Qt::LeftToRight);
    return field;
}

ToneLabel *makeTitle(const QString &text, qreal px, QWidget *parent, Qt::Alignment alignment)
{
    auto *label = new ToneLabel(Tone::ink, parent);
    label->setObjectName(QStringLiteral("pageTitle"));
    label->setText(text);
    label->setFont(appFont(px, QFont::Bold, true));
    label->setAlignment(alignment);
    return label;
}

QLabel *makeFieldLabel(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new ToneLabel(Tone::ink, parent);
    label->setText(text);
    label->setFont(appFont(13, QFont::Bold));
    label->setBuddy(buddy);
    if (buddy)
        buddy->setAccessibleName(text);
    return label;
}

QLineEdit *makeEmailField(const QString &objectName, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setFont(appFont(AppTextStyle::bodyLarge));
    field->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    field->setPlaceholderText(QStringLiteral("name@example.com"));
    return field;
}

ToneLabel *makeEmailLine(const QString &email, qreal px, QWidget *parent)
{
    auto *label = new ToneLabel(Tone::ink, parent);
    label->setObjectName(QStringLiteral("emailLine"));
    label->setTextFormat(Qt::PlainText);
    // An e-mail reads left to right even inside Arabic text.
    label->setText(QChar(0x202A) + email + QChar(0x202C));
    label->setFont(appFont(px, QFont::Bold));
    label->setAlignment(Qt::AlignCenter);
    label->setLayoutDirection(Qt::LeftToRight);
    return label;
}

} // namespace marlix::form
