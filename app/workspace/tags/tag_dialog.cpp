/*
 * Builds the dialog for naming a tag and picking its colour, and runs it as an awaitable task.
 * showTagDialog creates a TagDialogPanel with a shared result slot, awaits the dialog, then reads
 * the slot: Save writes a record into it before closing, Cancel closes without touching it. The
 * panel keeps the chosen colour in color_ and checks the swatches to match. SwatchWrap places the
 * swatches in rows that wrap at the available width and mirrors them for right-to-left layouts.
 */
#include "workspace/tags/tag_dialog.h"

#include "workspace/tags/tag_list_edits.h"

#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"
#include "shell/focus_group.h"
#include "shell/texts/language_notifier.h"
#include "shell/texts/app_texts.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

namespace marlix {

namespace {

constexpr int kSwatchSize = 32;
constexpr int kSwatchGap = 10;
// Room around each circle for the focus ring, inside the swatch's own rectangle.
constexpr int kRingRoom = kFocusRingRoom;
constexpr int kSwatchBox = kSwatchSize + 2 * kRingRoom;
constexpr int kSwatchStep = kSwatchSize + kSwatchGap;
const QColor kErrorRed(0xD9, 0x53, 0x4F);

// The swatches in rows that wrap at the dialog's width, the circles 10 px apart both ways.
class SwatchWrap : public QWidget {
public:
    using QWidget::QWidget;

    bool hasHeightForWidth() const override { return true; }
    // Rows are stacked kSwatchStep apart, but the last row needs only kSwatchBox: with three rows
    // the height is 2 * 42 + kSwatchBox.
    int heightForWidth(int width) const override { return rowsFor(width) * kSwatchStep - kSwatchStep + kSwatchBox; }
    QSize sizeHint() const override
    {
        const int n = int(children().size());
        return {std::max(1, n) * kSwatchStep - kSwatchStep + kSwatchBox, kSwatchBox};
    }
    QSize minimumSizeHint() const override { return {kSwatchBox, kSwatchBox}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const int perRow = perRowFor(width());
        int i = 0;
        // Direct children come back in creation order, which is kTagColors order; index i goes to
        // row i / perRow and column i % perRow, and in right-to-left layouts column 0 sits at the
        // right edge.
        for (auto *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            const int row = i / perRow;
            const int col = i % perRow;
            int x = col * kSwatchStep;
            if (layoutDirection() == Qt::RightToLeft)
                x = width() - x - kSwatchBox;
            child->setGeometry(x, row * kSwatchStep, kSwatchBox, kSwatchBox);
            ++i;
        }
    }

private:
    // Every swatch but the last needs a full step and the last only its box, hence the added step;
    // the result is at least 1, so a too-narrow widget still gets one per row and rowsFor never
    // divides by zero.
    static int perRowFor(int width) { return std::max(1, (width - kSwatchBox + kSwatchStep) / kSwatchStep); }
    int rowsFor(int width) const
    {
        const int n = int(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size());
        return std::max(1, (n + perRowFor(width) - 1) / perRowFor(width));
    }
};

} // namespace

TagSwatch::TagSwatch(std::uint32_t color, QWidget *parent) : QRadioButton(parent), color_(color)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Fixed to kSwatchBox, the same cell size SwatchWrap uses to place each child.
    setFixedSize(kSwatchBox, kSwatchBox);
}

void TagSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto palette = paletteOf(this);
    const QRectF circle = QRectF(rect()).adjusted(kRingRoom, kRingRoom, -kRingRoom, -kRingRoom);
    // The extra 1.25 px inset is half the 2.5 px ring pen, so the checked ring's stroke, centred
    // on box's edge, stays inside circle.
    const QRectF box = circle.adjusted(1.25, 1.25, -1.25, -1.25);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(color_));
    // When checked, the fill is inset 3.5 px from box and the ring's inner edge lies 1.25 px
    // inside box, so 2.25 px of background shows between them.
    if (isChecked()) {
        // The ring sits on the edge; the colour shows inside it with a paper gap.
        p.drawEllipse(box.adjusted(3.5, 3.5, -3.5, -3.5));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette.ink, 2.5));
        p.drawEllipse(box);
    } else {
        p.drawEllipse(box);
    }
    if (showsFocusRing(this))
        drawFocusRing(&p, circle, circle.width() / 2, palette.accent);
}

// tagId_ stays empty for a new tag and color_ starts at kNewTagColor; an existing tag whose colour
// is not in kTagColors leaves every swatch unchecked, and chosen null, until the user picks one.
TagDialogPanel::TagDialogPanel(const QString &title, const std::optional<TagRecord> &tag,
                               std::shared_ptr<std::optional<TagRecord>> result, QWidget *parent)
    : DialogPanel(title, parent), tagId_(tag ? tag->id : QString()), color_(tag ? tag->color : kNewTagColor),
      result_(std::move(result))
{
    setObjectName(QStringLiteral("tagDialog"));
    const auto &texts = currentTexts();
    const auto palette = paletteOf(this);

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("tagName"));
    name_->setPlaceholderText(texts.tagName());
    name_->setAccessibleName(texts.tagName());
    name_->setText(tag ? tag->name : QString());
    addContent(name_);
    addSpacing(16);

    auto *pick = new QLabel(texts.pickColor(), this);
    pick->setFont(appFont(13));
    pick->setStyleSheet(QStringLiteral("color:%1").arg(palette.muted.name()));
    addContent(pick);
    addSpacing(10);

    auto *wrap = new SwatchWrap(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    wrap->setSizePolicy(policy);
    wrap->setAccessibleName(texts.pickColor());
    // A reader hears each colour by its name; the table lists them in the order of kTagColors.
    const QStringList colorNames = texts.tagColorNames();
    int index = 0;
    for (auto color : kTagColors) {
        auto *swatch = new TagSwatch(color, wrap);
        // Falls back to the generic pick-colour text when the names list is shorter than
        // kTagColors.
        swatch->setAccessibleName(index < colorNames.size() ? colorNames[index] : texts.pickColor());
        ++index;
        swatch->setChecked(color == color_);
        connect(swatch, &QAbstractButton::clicked, this, [this, color] { chooseColor(color); });
        swatches_.push_back(swatch);
    }
    addContent(wrap);
    // One Tab stop (the chosen colour); every arrow steps through the colours and chooses.
    auto *swatchFocus = new FocusGroup(wrap, Qt::Horizontal | Qt::Vertical);
    swatchFocus->setChoosesOnMove(true);
    QWidget *chosen = nullptr;
    QList<QWidget *> members;
    for (auto *swatch : swatches_) {
        members << swatch;
        if (swatch->isChecked())
            chosen = swatch;
    }
    swatchFocus->setMembers(members, chosen);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("tagDialogError"));
    error_->setWordWrap(true);
    error_->setFont(appFont(12.5));
    error_->setStyleSheet(QStringLiteral("color:%1;padding-top:10px").arg(kErrorRed.name()));
    error_->hide();
    addContent(error_);

    auto *cancel = makeTextButton(texts.cancel(), this);
    cancel->setObjectName(QStringLiteral("tagDialogCancel"));
    auto *save = makeFilledButton(texts.save(), this);
    save->setObjectName(QStringLiteral("tagDialogSave"));
    connect(cancel, &QPushButton::clicked, this, [this] { popWithoutResult(this); });
    connect(save, &QPushButton::clicked, this, [this] { saveTagDialog(); });
    connect(name_, &QLineEdit::returnPressed, this, [this] { saveTagDialog(); });
    addAction(cancel);
    addAction(save);

    QPointer<QLineEdit> field(name_);
    // Deferred to the event loop so focus and selection land after the panel has been shown; the
    // guard skips it if the field is gone by then.
    QTimer::singleShot(0, name_, [field] {
        if (field) {
            field->setFocus();
            field->selectAll();
        }
    });
}

void TagDialogPanel::chooseColor(std::uint32_t color)
{
    color_ = color;
    // Checks by colour instead of relying on radio exclusivity, so a call from code updates the
    // swatches too.
    for (auto *swatch : swatches_)
        swatch->setChecked(swatch->color() == color);
}

QString TagDialogPanel::errorText() const
{
    return error_->isHidden() ? QString() : error_->text();
}

void TagDialogPanel::saveTagDialog()
{
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        error_->setText(currentTexts().enterTagName());
        error_->show();
        // The dialog is sized when it opens; the error line needs room now.
        if (auto *route = parentWidget()) {
            if (layout())
                layout()->activate();
            // An equal old and new size, sent to the parent route after this layout is activated,
            // makes the route lay the dialog out again with the error line's height included.
            QResizeEvent resize(route->size(), route->size());
            QCoreApplication::sendEvent(route, &resize);
        }
        name_->setFocus();
        return;
    }
    *result_ = TagRecord{tagId_, name, color_};
    // Closing comes after the record is stored in result_, so showTagDialog finds it once its
    // await returns; the stored name is the trimmed one.
    closeDialogYes(this);
}

QCoro::Task<std::optional<TagRecord>> showTagDialog(QWidget *context, QString title, std::optional<TagRecord> tag)
{
    // Shared so the slot outlives the panel; the coroutine reads it after the dialog closes, and
    // it stays nullopt on cancel.
    auto result = std::make_shared<std::optional<TagRecord>>();
    auto *panel = new TagDialogPanel(title, tag, result);
    co_await showAppDialog(context, panel);
    co_return *result;
}

} // namespace marlix
