#include "workspace/home/side_pane.h"

#include "shell/app_fonts.h"
#include "shell/app_logo.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/texts/app_language.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"
#include "shell/user_text.h"
#include "workspace/home/note_list_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace marlix {

namespace {

constexpr int kEntryPadH = 12;
constexpr int kEntryPadV = 10;
constexpr int kIconSize = 20;
constexpr int kDotSize = 10;
constexpr int kGap = 12;
constexpr int kSelectionMs = 200;
constexpr int kEntryMinHeight = 44;
constexpr int kEntryRadius = 12;

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

QFont entryFont(bool selected)
{
    return appFont(14, selected ? QFont::Bold : QFont::Medium);
}

// Lays the text out in at most `maxLines` lines of `width`; the last one ends in an ellipsis
// when the text goes on.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (width <= 0 || text.isEmpty())
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int consumed = 0;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        const int length = line.textLength();
        consumed = start + length;
        lines << text.mid(start, length).trimmed();
    }
    layout.endLayout();
    if (consumed < text.size() && !lines.isEmpty()) {
        const QFontMetrics metrics(font);
        lines.back() = metrics.elidedText(lines.back() + text.mid(consumed), Qt::ElideRight, width);
    }
    return lines;
}

QToolButton *makeIconButton(QWidget *parent, const QString &objectName, int size)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size, size);
    button->setIconSize(QSize(size / 2, size / 2));
    return button;
}

// A box on the card colour with rounded corners.
class CardBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(path, paletteOf(this).card);
    }
};

class LineBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), paletteOf(this).line);
    }
};

// One line that ends in an ellipsis when it does not fit.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        drawUserText(p, rect(), Qt::AlignVCenter, shown, layoutDirection());
    }
};

} // namespace

QString avatarLetter(const QString &email, const QString &empty)
{
    if (email.isEmpty())
        return empty;
    // The first character, a surrogate pair kept whole.
    const int length = email.at(0).isHighSurrogate() && email.size() > 1 ? 2 : 1;
    return email.left(length).toUpper();
}

// Entry -----------------------------------------------------------------------------------------

SidePaneEntry::SidePaneEntry(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SidePaneEntry::setGlyph(std::optional<Glyph> glyph)
{
    glyph_ = glyph;
    update();
}

void SidePaneEntry::setDot(std::optional<QColor> colour)
{
    dot_ = colour;
    update();
}

void SidePaneEntry::setLabel(const QString &label)
{
    if (label == label_)
        return;
    label_ = label;
    updateAccessibleName();
    updateGeometry();
    update();
}

void SidePaneEntry::setCount(std::optional<int> count)
{
    if (count == count_)
        return;
    count_ = count;
    updateAccessibleName();
    updateGeometry();
    update();
}

void SidePaneEntry::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    if (animation_)
        animation_->stop();
    const qreal target = selected ? 1.0 : 0.0;
    if (!homeAnimationsEnabled() || !isVisible()) {
        selection_ = target;
        updateGeometry();
        update();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(selection_);
    animation->setEndValue(target);
    animation->setDuration(kSelectionMs);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        selection_ = value.toReal();
        update();
    });
    animation_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // The weight changes at once; the line count may change with it.
    updateGeometry();
    update();
}

void SidePaneEntry::updateAccessibleName()
{
    setAccessibleName(count_ ? label_ + QStringLiteral(", ") + QString::number(*count_) : label_);
}

int SidePaneEntry::labelWidth(int width) const
{
    int used = 2 * kFocusRingRoom + 2 * kEntryPadH + kIconSize + kGap;
    if (count_)
        used += kGap + QFontMetrics(appFont(13)).horizontalAdvance(QString::number(*count_));
    return std::max(0, width - used);
}

int SidePaneEntry::heightForWidth(int width) const
{
    const QFont font = entryFont(selected_);
    const int lines = std::max<qsizetype>(1, wrappedLines(label_, font, labelWidth(width), 2).size());
    const int lineHeight = QFontMetrics(font).height();
    return std::max(kEntryMinHeight, int(lines) * lineHeight + 2 * kEntryPadV) + 2 * kFocusRingRoom;
}

QSize SidePaneEntry::sizeHint() const
{
    const int w = width() > 0 ? width() : kSidePaneWidth - 24;
    return {w, heightForWidth(w)};
}

QSize SidePaneEntry::minimumSizeHint() const
{
    return {kIconSize + 2 * kEntryPadH + 2 * kFocusRingRoom, kEntryMinHeight + 2 * kFocusRingRoom};
}

void SidePaneEntry::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::PaletteChange)
        update();
}

QRect SidePaneEntry::shapeRect() const
{
    return rect().marginsRemoved(QMargins(kFocusRingRoom, kFocusRingRoom, kFocusRingRoom, kFocusRingRoom));
}

void SidePaneEntry::paintEvent(QPaintEvent *)
{
    const AppPalette pal = paletteOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect box = shapeRect();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(box), kEntryRadius, kEntryRadius);
    if (selection_ > 0)
        p.fillPath(shape, withAlpha(pal.accent, 0.10 * selection_));
    else if (underMouse())
        p.fillPath(shape, withAlpha(pal.ink, 0.04));
    if (showsFocusRing(this))
        drawFocusRing(&p, QRectF(box), kEntryRadius, pal.accent);

    // Laid out left to right in the shape, then mirrored for right-to-left.
    p.translate(box.topLeft());
    const int width = box.width();
    const int height = box.height();
    auto place = [&](QRectF r) {
        return rtl ? QRectF(width - r.right(), r.top(), r.width(), r.height()) : r;
    };
    const qreal midY = height / 2.0;
    const QRectF iconBox = place(QRectF(kEntryPadH, midY - kIconSize / 2.0, kIconSize, kIconSize));
    if (dot_) {
        p.setPen(Qt::NoPen);
        p.setBrush(*dot_);
        p.drawEllipse(iconBox.center(), kDotSize / 2.0, kDotSize / 2.0);
    } else if (glyph_) {
        drawGlyph(&p, *glyph_, iconBox, selected_ ? pal.accent : pal.muted);
    }

    int countWidth = 0;
    if (count_) {
        const QFont countFont = appFont(13);
        const QString text = QString::number(*count_);
        countWidth = QFontMetrics(countFont).horizontalAdvance(text);
        p.setFont(countFont);
        p.setPen(pal.muted);
        const QRectF countBox = place(QRectF(width - kEntryPadH - countWidth, 0, countWidth, height));
        p.drawText(countBox, Qt::AlignVCenter | Qt::AlignHCenter, text);
    }

    const QFont font = entryFont(selected_);
    const int textLeft = kEntryPadH + kIconSize + kGap;
    const int textWidth = labelWidth(this->width());
    const QStringList lines = wrappedLines(label_, font, textWidth, 2);
    const int lineHeight = QFontMetrics(font).height();
    qreal y = midY - lines.size() * lineHeight / 2.0;
    p.setFont(font);
    p.setPen(pal.ink);
    for (const QString &line : lines) {
        const QRectF lineBox = place(QRectF(textLeft, y, textWidth, lineHeight));
        // A tag's name keeps its own order; the entry's own labels read in the app's direction.
        drawUserText(p, lineBox, Qt::AlignVCenter, line, rtl ? Qt::RightToLeft : Qt::LeftToRight);
        y += lineHeight;
    }
}

// Pane ------------------------------------------------------------------------------------------

SidePane::SidePane(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sidePane"));
    setFixedWidth(kSidePaneWidth);
    // The entries keep room round their shapes for the focus ring: the pane's margins and the
    // gaps around them are that much smaller, and everything else keeps its place by a margin of
    // that room.
    constexpr int room = kFocusRingRoom;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12 - room, 20, 12 - room, 14);
    layout->setSpacing(4);
    auto inset = [layout](QWidget *widget) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(room, 0, room, 0);
        row->addWidget(widget);
        layout->addLayout(row);
    };

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(6 + room, 0, 6 + room, 0);
    titleRow->setSpacing(10);
    titleRow->addWidget(new AppLogo(30, this));
    title_ = new QLabel(QStringLiteral("Marlix Note"), this);
    title_->setObjectName(QStringLiteral("sidePaneTitle"));
    title_->setFont(appFont(20, QFont::DemiBold, true));
    titleRow->addWidget(title_, 1);
    layout->addLayout(titleRow);
    layout->addSpacing(16);

    newNote_ = makeFilledButton(QString(), this);
    newNote_->setObjectName(QStringLiteral("sideNewNote"));
    inset(newNote_);
    layout->addSpacing(12 - room);
    connect(newNote_, &QPushButton::clicked, this, &SidePane::newNoteRequested);

    notes_ = new SidePaneEntry(this);
    notes_->setObjectName(QStringLiteral("sideMyNotes"));
    notes_->setGlyph(Glyph::notes);
    auto *entries = new QVBoxLayout;
    entries->setSpacing(0); // the entries' rooms are the gap between them
    layout->addLayout(entries);
    entries->addWidget(notes_);
    connect(notes_, &SidePaneEntry::clicked, this, &SidePane::allNotesRequested);
    addEntry(entries, Glyph::archive, "archive");
    addEntry(entries, Glyph::trash, "trash");
    addEntry(entries, Glyph::templates, "templates");
    layout->addSpacing(10 - room);

    auto *headingRow = new QHBoxLayout;
    headingRow->setContentsMargins(kEntryPadH + room, 0, 4 + room, 0);
    tagsHeading_ = new QLabel(this);
    tagsHeading_->setObjectName(QStringLiteral("tagsHeading"));
    QFont headingFont = appFont(11.5, QFont::Bold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    tagsHeading_->setFont(headingFont);
    headingRow->addWidget(tagsHeading_, 1);
    tagsButton_ = makeIconButton(this, QStringLiteral("sideTagsButton"), 32);
    headingRow->addWidget(tagsButton_);
    layout->addLayout(headingRow);
    connect(tagsButton_, &QToolButton::clicked, this, [this] { emit actionRequested(QStringLiteral("tags")); });

    tagsArea_ = new QScrollArea(this);
    tagsArea_->setObjectName(QStringLiteral("sideTags"));
    tagsArea_->setFrameShape(QFrame::NoFrame);
    tagsArea_->setWidgetResizable(true);
    tagsArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tagsArea_->setAutoFillBackground(false);
    tagsArea_->viewport()->setAutoFillBackground(false);
    // The pane's own colour shows through the scrolled column. Only the viewport and the column
    // are named: a rule reaching the scroll bar (a grandchild of the area too) would hand it to the
    // style sheet's plain drawing instead of the app's themed one.
    tagsArea_->viewport()->setObjectName(QStringLiteral("sideTagsViewport"));
    tagsArea_->setStyleSheet(QStringLiteral("QScrollArea#sideTags, QWidget#sideTagsViewport, QWidget#sideTagsColumn "
                                            "{ background: transparent; }"));
    tagsColumn_ = new QWidget;
    tagsColumn_->setObjectName(QStringLiteral("sideTagsColumn"));
    tagsColumn_->setAutoFillBackground(false);
    auto *tagsLayout = new QVBoxLayout(tagsColumn_);
    tagsLayout->setContentsMargins(0, 0, 0, 0);
    tagsLayout->setSpacing(0);
    tagsLayout->addStretch(1);
    tagsArea_->setWidget(tagsColumn_);
    // The rows take the focus, never the area around them (a stop that shows nothing).
    tagsArea_->setFocusPolicy(Qt::NoFocus);
    tagFocus_ = new FocusGroup(tagsColumn_, Qt::Vertical);
    layout->addWidget(tagsArea_, 1);

    divider_ = new LineBox(this);
    divider_->setFixedHeight(1);
    layout->addSpacing(6 - room);
    inset(divider_);
    layout->addSpacing(6 - room);
    auto *lastEntries = new QVBoxLayout;
    lastEntries->setSpacing(0);
    layout->addLayout(lastEntries);
    addEntry(lastEntries, Glyph::settings, "settings");
    addEntry(lastEntries, Glyph::help, "help");
    layout->addSpacing(8 - room);

    accountBox_ = new CardBox(this);
    accountBox_->setObjectName(QStringLiteral("accountBox"));
    auto *account = new QHBoxLayout(accountBox_);
    account->setContentsMargins(10, 8, 4, 8);
    account->setSpacing(10);
    avatar_ = new QLabel(accountBox_);
    avatar_->setObjectName(QStringLiteral("accountAvatar"));
    avatar_->setFixedSize(34, 34);
    avatar_->setAlignment(Qt::AlignCenter);
    avatar_->setFont(appFont(15, QFont::Bold));
    account->addWidget(avatar_);
    email_ = new ElidedLabel(accountBox_);
    email_->setObjectName(QStringLiteral("accountEmail"));
    email_->setFont(appFont(13));
    email_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    account->addWidget(email_, 1);
    signOut_ = makeIconButton(accountBox_, QStringLiteral("sideSignOut"), 36);
    account->addWidget(signOut_);
    inset(accountBox_);
    connect(signOut_, &QToolButton::clicked, this, [this] { emit actionRequested(QStringLiteral("logout")); });

    refreshTexts();
}

SidePaneEntry *SidePane::addEntry(QVBoxLayout *layout, Glyph glyph, const char *action)
{
    auto *entry = new SidePaneEntry(this);
    const QString value = QString::fromLatin1(action);
    entry->setObjectName(QStringLiteral("side-") + value);
    entry->setGlyph(glyph);
    layout->addWidget(entry);
    actionEntries_.emplace_back(value, entry);
    connect(entry, &SidePaneEntry::clicked, this, [this, value] { emit actionRequested(value); });
    return entry;
}

SidePaneEntry *SidePane::entryFor(const QString &action) const
{
    for (const auto &[value, entry] : actionEntries_)
        if (value == action)
            return entry;
    return nullptr;
}

void SidePane::setState(const SidePaneState &state)
{
    const bool tagsDiffer = state.tags != state_.tags || state.tagCounts != state_.tagCounts
                            || state.tagFilter != state_.tagFilter;
    const bool emailDiffers = state.email != state_.email;
    state_ = state;
    refreshNotesEntry();
    if (tagsDiffer)
        rebuildTagEntries();
    if (emailDiffers)
        refreshTexts();
}

void SidePane::refreshNotesEntry()
{
    notes_->setCount(state_.notesCount);
    notes_->setSelected(!state_.tagFilter);
}

void SidePane::rebuildTagEntries()
{
    auto *layout = static_cast<QVBoxLayout *>(tagsColumn_->layout());
    // Entries of tags that stay are kept (their selection fades); the rest are rebuilt.
    std::vector<SidePaneEntry *> kept;
    std::size_t i = 0;
    for (; i < state_.tags.size() && i < tagEntries_.size(); ++i) {
        if (tagEntries_[i]->property("tagId").toString() != state_.tags[i].id)
            break;
        kept.push_back(tagEntries_[i]);
    }
    for (std::size_t j = i; j < tagEntries_.size(); ++j) {
        layout->removeWidget(tagEntries_[j]);
        tagEntries_[j]->hide();
        tagEntries_[j]->deleteLater();
    }
    tagEntries_ = std::move(kept);
    for (; i < state_.tags.size(); ++i) {
        const QString id = state_.tags[i].id;
        auto *entry = new SidePaneEntry(tagsColumn_);
        entry->setObjectName(QStringLiteral("side-tag-") + id);
        entry->setProperty("tagId", id);
        layout->insertWidget(int(i), entry);
        connect(entry, &SidePaneEntry::clicked, this, [this, id] { emit tagRequested(id); });
        tagEntries_.push_back(entry);
    }
    for (std::size_t k = 0; k < state_.tags.size(); ++k) {
        const TagRecord &tag = state_.tags[k];
        auto *entry = tagEntries_[k];
        entry->setDot(QColor::fromRgba(tag.color));
        entry->setLabel(tag.name);
        const auto count = state_.tagCounts.find(tag.id);
        entry->setCount(count == state_.tagCounts.end() ? 0 : count->second);
        entry->setSelected(state_.tagFilter && *state_.tagFilter == tag.id);
    }
    // Tab reaches the chosen tag (else the first) while the focus is not on a row already.
    QList<QWidget *> rows;
    QWidget *chosen = nullptr;
    for (auto *entry : tagEntries_) {
        rows << entry;
        if (entry->isSelected())
            chosen = entry;
    }
    tagFocus_->setMembers(rows, chosen);
    // Rows made now come last in the window's focus chain: put them back after the heading.
    QWidget *previous = tagsButton_;
    for (auto *entry : tagEntries_) {
        QWidget::setTabOrder(previous, entry);
        previous = entry;
    }
}

void SidePane::refreshTexts()
{
    const AppTexts &texts = currentTexts();
    const AppPalette pal = paletteOf(this);
    newNote_->setText(texts.newNote());
    notes_->setLabel(texts.myNotes());
    auto label = [&](const char *action, const QString &text) {
        if (auto *entry = entryFor(QString::fromLatin1(action)))
            entry->setLabel(text);
    };
    label("archive", texts.archiveTitle());
    label("trash", texts.trash());
    label("templates", texts.addTemplate());
    label("settings", texts.settings());
    label("help", texts.howToUseApp());
    // Upper-cased by the rules of the chosen language.
    tagsHeading_->setText(localeOf(languageNotifier().language()).toUpper(texts.tags()));
    tagsButton_->setToolTip(texts.tags());
    tagsButton_->setAccessibleName(texts.tags());
    tagsButton_->setIcon(glyphIcon(Glyph::tag, pal.muted, 16));
    signOut_->setToolTip(texts.signOut());
    signOut_->setAccessibleName(texts.signOut());
    signOut_->setIcon(glyphIcon(Glyph::signOut, pal.muted, 18));

    QPalette muted = tagsHeading_->palette();
    muted.setColor(QPalette::WindowText, pal.muted);
    tagsHeading_->setPalette(muted);
    QPalette ink = title_->palette();
    ink.setColor(QPalette::WindowText, pal.ink);
    title_->setPalette(ink);
    email_->setPalette(ink);

    avatar_->setText(avatarLetter(state_.email, QStringLiteral("?")));
    avatar_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: #ffffff; border-radius: 17px; }")
                               .arg(pal.accent.name()));
    email_->setText(state_.email);
    email_->setToolTip(state_.email);
    email_->setAccessibleName(state_.email);
    update();
}

void SidePane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::LanguageChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange: refreshTexts(); break;
    default: break;
    }
}

void SidePane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), paletteOf(this).panel);
}

} // namespace marlix
