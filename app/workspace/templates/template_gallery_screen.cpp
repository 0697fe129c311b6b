/*
 * Shows the built-in templates as a grid of coloured cards, then a preview page for the chosen
 * one, then hands it to the note editor. The gallery builds one TemplateCard per template. It
 * places the cards itself in layoutCards, from the scroll viewport's width, and routes arrow keys
 * through its event filter using the column count that layoutCards stored. Tapping a card pushes a
 * TemplatePreviewScreen holding a copy of the template. The preview draws text templates as rich
 * text and checklist templates as TemplatePreviewLine rows. Its button evaluates the template
 * through editorStartOf and calls pushReplacement on the navigator with an editor route.
 */
#include "workspace/templates/template_gallery_screen.h"

#include "shell/app_back_button.h"
#include "shell/app_fonts.h"
#include "shell/app_page_route.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/focus_group.h"
#include "shell/navigator.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "workspace/editor/note_editor_screen.h"
#include "workspace/templates/template_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace marlix {

namespace {

constexpr qreal kCardRadius = 18;

bool isDarkPalette(const AppPalette &palette)
{
    // The theme counts as dark when its paper colour's lightness is below one half.
    return palette.paper.lightnessF() < 0.5;
}

QColor blend(const QColor &under, const QColor &over, double alpha)
{
    // Mixes each channel linearly and drops the alpha, so the result is opaque. With alpha 0.14,
    // the result is 86% `under` and 14% `over`.
    return QColor::fromRgbF(float(under.redF() * (1 - alpha) + over.redF() * alpha),
                            float(under.greenF() * (1 - alpha) + over.greenF() * alpha),
                            float(under.blueF() * (1 - alpha) + over.blueF() * alpha));
}

QWidget *titleBar(QWidget *page, const QString &title)
{
    auto *bar = new QWidget(page);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 16, 20, 8);
    row->setSpacing(12);
    auto *back = new AppBackButton(bar);
    // The back button pops through whatever navigator holds the page. A page with no navigator
    // ignores the click.
    QObject::connect(back, &QAbstractButton::clicked, page, [page] {
        if (auto *navigator = Navigator::of(page))
            navigator->maybePop();
    });
    auto *label = new QLabel(title, bar);
    label->setObjectName(QStringLiteral("page-title"));
    label->setFont(appFont(AppTextStyle::titleLarge));
    row->addWidget(back);
    row->addWidget(label, 1);
    return bar;
}

QScrollArea *scrollArea(QWidget *page)
{
    auto *scroll = new QScrollArea(page);
    // The preview keeps this setting, so its content follows the viewport's width. The gallery
    // turns it off and sizes its grid itself.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

} // namespace

int templateGalleryColumns(int width)
{
    // Picks the fewest columns whose tiles, at the largest width, fill `width`, so the tiles that
    // layoutCards computes never exceed kTemplateTileMaxWidth. For instance, were the gap 16 and
    // the maximum 200, a width of 500 would give ceil(516 / 216) = 3 columns. The std::max keeps
    // at least one column for zero or negative widths.
    return std::max(1, int(std::ceil(double(width + kTemplateTileGap) / (kTemplateTileMaxWidth + kTemplateTileGap))));
}

QColor templateIconColour(const NoteTemplate &note, const QWidget *widget)
{
    const QColor colour = QColor::fromRgba(note.colour);
    // A dark theme draws the icon with the lightened colour, so the same template colour stays
    // visible on dark paper.
    return isDarkPalette(paletteOf(widget)) ? lightenedForDark(colour) : colour;
}

// The template's icon, drawn in the colour of the theme it is shown in.
class TemplateIconView final : public QWidget {
public:
    TemplateIconView(NoteTemplate note, int size, QWidget *parent) : QWidget(parent), template_(std::move(note)), size_(size)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is chosen at each paint, so the icon follows a theme change without the view
        // being rebuilt.
        painter.drawPixmap(0, 0, templateIcon(template_.icon, templateIconColour(template_, this), size_, devicePixelRatioF()));
    }

private:
    NoteTemplate template_;
    int size_;
};

// Card ------------------------------------------------------------------------------------------

TemplateCard::TemplateCard(NoteTemplate note, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), template_(std::move(note))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The title is read once, in the language current at construction.
    const QString title = template_.title(currentTexts());
    setText(title);
    setAccessibleName(title);
    setToolTip(title);
    // A null tap callback makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

QRect TemplateCard::cardRect() const
{
    // The widget is larger than the visible card by kFocusRingRoom on every side. layoutCards adds
    // that room back, so the card matches the tile.
    return rect().marginsRemoved(QMargins(kFocusRingRoom, kFocusRingRoom, kFocusRingRoom, kFocusRingRoom));
}

void TemplateCard::paintEvent(QPaintEvent *)
{
    const auto palette = paletteOf(this);
    const bool dark = isDarkPalette(palette);
    const QColor colour = QColor::fromRgba(template_.colour);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect();
    // The card is tinted with the template colour, 28% on dark themes and 14% on light ones. A
    // pressed card mixes in a further 12% and a hovered one 6%.
    QColor background = blend(palette.card, colour, dark ? 0.28 : 0.14);
    if (isDown())
        background = blend(background, colour, 0.12);
    else if (underMouse())
        background = blend(background, colour, 0.06);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(card), kCardRadius, kCardRadius);
    if (showsFocusRing(this))
        drawFocusRing(&painter, QRectF(card), kCardRadius, palette.accent);

    // From here on, coordinates are relative to the card and no longer to the widget with its
    // focus-ring room.
    painter.translate(card.topLeft());
    const int width = card.width();
    const int height = card.height();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int pad = 18;
    // The icon scales with the card but stays between 28 and 48 pixels. A 160-pixel card gives 40,
    // and a 100-pixel card gives 25, which is raised to 28.
    const int iconSize = std::clamp(height / 4, 28, 48);
    const QPixmap icon = templateIcon(template_.icon, templateIconColour(template_, this), iconSize, devicePixelRatioF());
    const int iconX = rtl ? width - pad - iconSize : pad;
    painter.drawPixmap(iconX, pad, icon);

    painter.setPen(palette.ink);
    painter.setFont(appFont(15, QFont::Bold));
    // The title sits in the space under the icon and is aligned to the bottom, so short and
    // wrapped titles both end at the same height.
    const QRect textRect(pad, pad + iconSize + 8, width - 2 * pad, height - 2 * pad - iconSize - 8);
    painter.drawText(textRect, Qt::AlignBottom | Qt::TextWordWrap | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute, text());
}

// Gallery ---------------------------------------------------------------------------------------

TemplateGalleryScreen::TemplateGalleryScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("template-gallery"));
    const auto &texts = currentTexts();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(titleBar(this, texts.chooseTemplate()));
    scroll_ = scrollArea(this);
    // The cards take the focus (and the area scrolls to them); the area itself is no stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    grid_ = new QWidget;
    grid_->setAutoFillBackground(false);
    scroll_->setWidget(grid_);
    // layoutCards sets the grid's size itself. A resizable widget would have that size overwritten
    // by the scroll area.
    scroll_->setWidgetResizable(false);
    // A viewport resize, for example when a scroll bar appears or goes, changes the usable width,
    // so the cards are laid out again.
    scroll_->viewport()->installEventFilter(this);
    column->addWidget(scroll_, 1);

    // The tap lambda returns early if the screen has been destroyed.
    QPointer<TemplateGalleryScreen> self(this);
    for (auto &note : builtInTemplates()) {
        // `note` is moved into the card, so the lambda keeps its own copy for the preview.
        auto copy = note;
        auto *card = new TemplateCard(std::move(note), [self, copy] {
            if (!self)
                return;
            if (auto *navigator = Navigator::of(self))
                navigator->push(new AppPageRoute(new TemplatePreviewScreen(copy)));
        }, grid_);
        cards_.append(card);
    }
    // Arrow keys walk the grid as it is laid out; Tab reaches the grid once, on the card last
    // in use, and goes on past it.
    for (auto *card : cards_)
        card->installEventFilter(this);
    auto *stop = new FocusGroup(grid_, Qt::Orientations());
    stop->setMembers(QList<QWidget *>(cards_.begin(), cards_.end()));
}

void TemplateGalleryScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCards();
}

bool TemplateGalleryScreen::eventFilter(QObject *watched, QEvent *event)
{
    // This does not return, so the resize still reaches the viewport.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        layoutCards();
    if (event->type() == QEvent::KeyPress) {
        auto *card = qobject_cast<TemplateCard *>(watched);
        const int index = cards_.indexOf(card);
        if (index >= 0) {
            const auto key = static_cast<QKeyEvent *>(event)->key();
            const bool rtl = layoutDirection() == Qt::RightToLeft;
            // Right and Left step by one card, and their meaning swaps in right-to-left layouts.
            // Down and Up step by columns_, which layoutCards set. For example, with 3 columns,
            // Down on card 4 moves to card 7.
            int next = -1;
            if (key == Qt::Key_Right)
                next = index + (rtl ? -1 : 1);
            else if (key == Qt::Key_Left)
                next = index + (rtl ? 1 : -1);
            else if (key == Qt::Key_Down)
                next = index + columns_;
            else if (key == Qt::Key_Up)
                next = index - columns_;
            else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                card->click();
                return true;
            }
            // A move past either end, such as Up on the first row, is not consumed, and the key
            // goes on to the card.
            if (next >= 0 && next < cards_.size()) {
                cards_[next]->setFocus(Qt::TabFocusReason);
                scroll_->ensureWidgetVisible(cards_[next]);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TemplateGalleryScreen::layoutCards()
{
    const int margin = 20;
    // A 20-pixel margin is kept on each side, and the width never drops below 1.
    const int width = std::max(1, scroll_->viewport()->width() - 2 * margin);
    columns_ = templateGalleryColumns(width);
    // Tiles share the width left after the gaps. Their width is fractional and is rounded only
    // when each position is placed, so rounding errors do not accumulate along a row.
    const double tileWidth = (width - kTemplateTileGap * (columns_ - 1)) / double(columns_);
    const int tileHeight = int(std::round(tileWidth / kTemplateTileAspect));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < cards_.size(); ++i) {
        const int row = i / columns_;
        int col = i % columns_;
        if (rtl)
            col = columns_ - 1 - col;
        const int x = margin + int(std::round(col * (tileWidth + kTemplateTileGap)));
        const int y = 8 + row * (tileHeight + kTemplateTileGap);
        // The card's widget is its room for the focus ring larger on every side.
        constexpr int room = kFocusRingRoom;
        cards_[i]->setGeometry(QRect(x, y, int(std::floor(tileWidth)), tileHeight).marginsAdded(QMargins(room, room, room, room)));
    }
    // Rounds up, so a partly filled last row counts. Thirteen cards in 3 columns make 5 rows.
    const int rows = (int(cards_.size()) + columns_ - 1) / columns_;
    // The height is 8 pixels above the first row, the rows, the gaps between them and the bottom
    // margin. The scroll area scrolls over this.
    grid_->resize(scroll_->viewport()->width(), 8 + rows * tileHeight + (rows - 1) * kTemplateTileGap + margin);
}

// Preview ---------------------------------------------------------------------------------------

TemplatePreviewLine::TemplatePreviewLine(TemplateItem item, std::optional<int> number, QColor colour, QWidget *parent)
    : QWidget(parent), item_(std::move(item)), number_(number), colour_(std::move(colour))
{
    // A labelled line has empty text, so the label is what it announces.
    setAccessibleName(item_.label ? *item_.label : item_.text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TemplatePreviewLine::sizeHint() const
{
    // A header is 10 pixels taller, which gives room for the 14-pixel top offset at which its text
    // is drawn.
    if (item_.isHeader)
        return {200, 44};
    return {200, 34};
}

void TemplatePreviewLine::paintEvent(QPaintEvent *)
{
    const auto palette = paletteOf(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Qt::Alignment leading = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    QFont small = appFont(12, QFont::Bold);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
    small.setCapitalization(QFont::AllUppercase);

    if (item_.isHeader) {
        painter.setFont(small);
        painter.setPen(palette.muted);
        // The text is centred in the area below the top 14 pixels, which separates the header from
        // the line before it.
        painter.drawText(rect().adjusted(0, 14, 0, 0), Qt::AlignVCenter | leading, item_.text);
        return;
    }
    if (item_.label) {
        painter.setFont(small);
        painter.setPen(palette.muted);
        const QString label = *item_.label;
        const int labelWidth = QFontMetrics(small).horizontalAdvance(label);
        painter.drawText(rect(), Qt::AlignVCenter | leading, label);
        const int gap = 12;
        const int y = height() / 2;
        // A one-pixel rule fills the width that the label and a 12-pixel gap leave free, on the
        // side away from the label.
        QRect rule = rtl ? QRect(0, y, width() - labelWidth - gap, 1) : QRect(labelWidth + gap, y, width() - labelWidth - gap, 1);
        painter.fillRect(rule, palette.line);
        return;
    }
    // Plain line: number, an empty box in the template colour, the text.
    int x = rtl ? width() : 0;
    // Reserves the next `w` pixels from the leading edge and moves `x` past them. In left-to-right
    // layouts, the number takes 0–28, the box column 28–58, the gap 58–66 and the text the rest.
    auto advance = [&](int w) {
        QRect r = rtl ? QRect(x - w, 0, w, height()) : QRect(x, 0, w, height());
        x += rtl ? -w : w;
        return r;
    };
    painter.setFont(appFont(14, QFont::DemiBold));
    painter.setPen(palette.muted);
    // Lines without a number keep the empty number column, so their boxes stay aligned with the
    // numbered ones.
    const QString number = number_ ? QString::number(*number_) + u'.' : QString();
    painter.drawText(advance(28), Qt::AlignVCenter | leading, number);
    const QRect boxArea = advance(30);
    // A 17-pixel box is centred in its 30-pixel column.
    const QRectF box(boxArea.center().x() - 8.5, boxArea.center().y() - 8.5, 17, 17);
    painter.setPen(QPen(colour_, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 4, 4);
    advance(8);
    painter.setFont(appFont(15));
    painter.setPen(palette.ink);
    const QRect textRect = rtl ? QRect(0, 0, x, height()) : QRect(x, 0, width() - x, height());
    painter.drawText(textRect, Qt::AlignVCenter | leading, item_.text);
}

TemplatePreviewScreen::TemplatePreviewScreen(NoteTemplate note, QWidget *parent) : QWidget(parent), template_(std::move(note))
{
    setObjectName(QStringLiteral("template-preview"));
    const auto &texts = currentTexts();
    const QColor colour = QColor::fromRgba(template_.colour);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(titleBar(this, template_.title(texts)));

    auto *scroll = scrollArea(this);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *lines = new QVBoxLayout(content);
    lines->setContentsMargins(28, 12, 28, 20);
    lines->setSpacing(0);
    auto *icon = new TemplateIconView(template_, 56, content);
    icon->setAccessibleName(template_.title(texts));
    lines->addWidget(icon, 0, Qt::AlignLeading);
    lines->addSpacing(16);
    if (!template_.checklist && template_.body) {
        QStringList shown;
        // Empty lines become a non-breaking space so that they keep their height in rich text.
        // Other lines are HTML-escaped so that prompts containing < or & are shown as written.
        for (const auto &line : template_.body(texts).split(u'\n'))
            shown << (line.isEmpty() ? QStringLiteral("&nbsp;") : line.toHtmlEscaped());
        const QString html = QStringLiteral("<div style=\"line-height:190%\">") + shown.join(QStringLiteral("<br>"))
                             + QStringLiteral("</div>");
        auto *body = new QLabel(html, content);
        body->setObjectName(QStringLiteral("template-body"));
        body->setTextFormat(Qt::RichText);
        body->setWordWrap(true);
        body->setFont(appFont(15));
        // Screen readers get the plain body, without the markup.
        body->setAccessibleName(template_.body(texts));
        lines->addWidget(body);
    } else if (template_.items) {
        for (const auto &[item, number] : numberTemplateItems(template_.items(texts)))
            lines->addWidget(new TemplatePreviewLine(item, number, colour, content));
    }
    lines->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto *use = new QPushButton(texts.useNow(), this);
    use->setObjectName(QStringLiteral("use-template"));
    use->setCursor(Qt::PointingHandCursor);
    use->setMinimumHeight(50);
    use->setFont(appFont(16, QFont::Bold));
    // The template colour fills the button. Its darker(140) shade is used both for the focus
    // border and for the pressed background.
    use->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:14px;}"
                                      "QPushButton:focus{border:3px solid %2;}QPushButton:pressed{background:%2;}")
                           .arg(colour.name(), colour.darker(140).name()));
    connect(use, &QPushButton::clicked, this, &TemplatePreviewScreen::useTemplate);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(20, 8, 20, 20);
    bottom->addWidget(use);
    column->addLayout(bottom);
}

void TemplatePreviewScreen::useTemplate()
{
    auto *navigator = Navigator::of(this);
    if (!navigator)
        return;
    NoteEditorOptions options;
    // The template is evaluated now, in the current language and with the current date.
    options.templateStart = editorStartOf(template_, currentTexts());
    navigator->pushReplacement(makeNoteEditorRoute(std::move(options)));
}

void openTemplateGallery(QWidget *context)
{
    // `context` serves only to find the navigator. Without one, nothing opens.
    if (auto *navigator = Navigator::of(context))
        navigator->push(new AppPageRoute(new TemplateGalleryScreen));
}

} // namespace marlix
