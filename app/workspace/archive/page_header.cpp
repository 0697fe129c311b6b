/*
 * Builds a fixed 56 px header row of back button, title, count label and a stretch; icon buttons
 * added later go after the stretch, so they sit at the row's end in the order added. The title and
 * count take their ink and muted colours from the app palette, applied on construction, on each
 * show and on palette or style changes. addLeadingClose() puts a close button in front and hides
 * the back button. setButton() only sets an icon, tooltip and accessible name, so callers run it
 * again when texts or the theme change.
 */
#include "workspace/archive/page_header.h"

#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/app_palette.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace marlix {

PageHeader::PageHeader(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(56);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(10);
    back_ = new AppBackButton(this);
    back_->setObjectName(QStringLiteral("backButton"));
    row_->addWidget(back_);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("pageTitle"));
    title_->setFont(appFont(22, QFont::DemiBold, true));
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row_->addWidget(title_, 0, Qt::AlignVCenter);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("pageCount"));
    count_->setFont(appFont(14));
    row_->addWidget(count_, 0, Qt::AlignVCenter);
    row_->addStretch(1);
    applyPalette();
}

// The theme is known only once the header sits in its page, and it changes with the theme.
void PageHeader::applyPalette()
{
    const AppPalette pal = paletteOf(this);
    // Each label's palette is copied and only WindowText is changed, so its other roles stay as
    // inherited.
    QPalette ink = title_->palette();
    ink.setColor(QPalette::WindowText, pal.ink);
    title_->setPalette(ink);
    QPalette muted = count_->palette();
    muted.setColor(QPalette::WindowText, pal.muted);
    count_->setPalette(muted);
}

void PageHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyPalette();
}

void PageHeader::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyPalette();
}

void PageHeader::setTitle(const QString &title)
{
    title_->setText(title);
}

void PageHeader::setCount(const QString &count)
{
    count_->setText(count);
    // An empty count hides the label; the layout then gives it no room and no spacing, so the
    // stretch follows the title directly.
    count_->setVisible(!count.isEmpty());
}

namespace {
// Every header button is a flat 40 by 40 px square with a 22 px icon that takes focus by both tab
// and click.
QToolButton *makeButton(QWidget *parent, const QString &objectName)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 40);
    return button;
}
} // namespace

QToolButton *PageHeader::addAction(const QString &objectName)
{
    auto *button = makeButton(this, objectName);
    // Appending after the stretch places each new button at the row's end, to the right of earlier
    // ones in left-to-right layouts.
    row_->addWidget(button);
    return button;
}

QToolButton *PageHeader::addLeadingClose(const QString &objectName)
{
    auto *button = makeButton(this, objectName);
    // Inserted at position 0, ahead of the back button, which is only hidden: it stays in the
    // layout but takes no room.
    row_->insertWidget(0, button);
    back_->hide();
    return button;
}

void PageHeader::setButton(QToolButton *button, Glyph glyph, const QColor &colour, const QString &tooltip)
{
    // The icon is drawn at 22 px to match the icon size makeButton() sets.
    button->setIcon(glyphIcon(glyph, colour, 22, button->layoutDirection()));
    button->setToolTip(tooltip);
    // The accessible name repeats the tooltip, so screen readers announce the same text the hover
    // hint shows.
    button->setAccessibleName(tooltip);
}

} // namespace marlix
