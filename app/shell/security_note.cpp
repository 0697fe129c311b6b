#include "shell/security_note.h"

#include "shell/app_fonts.h"
#include "shell/app_palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace marlix {

namespace {
class LockIcon : public QWidget {
public:
    explicit LockIcon(SecurityNote *note) : QWidget(note), note_(note) { setFixedSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = note_->iconColor();
        painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(4.2, 6.2);
        shackle.lineTo(4.2, 4.5);
        shackle.arcTo(QRectF(4.2, 1.2, 5.6, 6.0), 180, -180);
        shackle.lineTo(9.8, 6.2);
        painter.drawPath(shackle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(2.5, 6.0, 9.0, 7.0), 1.6, 1.6);
    }

private:
    SecurityNote *note_;
};

// Asks for its text's one-row width, so the note stays on one row wherever that fits, and
// wraps only when the row is narrower (long German and Russian notes in a narrow window).
class NoteLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        const int oneRow = fontMetrics().horizontalAdvance(text()) + 1 + 2 * margin() + m.left() + m.right();
        return {oneRow, heightForWidth(oneRow)};
    }
};
} // namespace

SecurityNote::SecurityNote(const QString &text, std::optional<QColor> textColor, std::optional<QColor> iconColor,
                           QWidget *parent)
    : QWidget(parent), textColor_(textColor), iconColor_(iconColor)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    icon_ = new LockIcon(this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    label_ = new NoteLabel(text, this);
    label_->setFont(appFont(11.5));
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter); // wrapped rows start beside the icon
    row->addWidget(label_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    applyColors();
}

void SecurityNote::setText(const QString &text)
{
    label_->setText(text);
}

QColor SecurityNote::textColor() const
{
    return textColor_.value_or(paletteOf(this).muted);
}

QColor SecurityNote::iconColor() const
{
    return iconColor_.value_or(paletteOf(this).teal);
}

void SecurityNote::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void SecurityNote::applyColors()
{
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, textColor());
    label_->setPalette(p);
    icon_->update();
}

} // namespace marlix
