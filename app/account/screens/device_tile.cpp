#include "account/screens/device_tile.h"

#include "account/screens/account_widgets.h"
#include "shell/app_fonts.h"
#include "shell/texts/app_texts.h"
#include "shell/texts/language_notifier.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QStyle>

#include <algorithm>
#include <array>
#include <utility>

namespace marlix::account {

QString deviceDateText(const QDateTime &time)
{
    const QDate date = time.date();
    return QString::number(date.year()) + QLatin1Char('-') + QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'))
           + QLatin1Char('-') + QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
}

bool isComputerPlatform(const std::string &platform)
{
    return platform == "windows";
}

QString deviceTitle(const DeviceRecord &device)
{
    const AppTexts &texts = currentTexts();
    if (device.platform == "android")
        return texts.androidDevice();
    if (device.platform == "windows")
        return texts.windowsDevice();
    return texts.olderAppVersion();
}

// The tile's row: the icon, the two lines and the caller's control at the end. When the lines
// would not fit beside the control, the control goes under them at the end side, so the lines
// get the whole width and wrap only when even that is too little. The height always follows
// the arrangement the width gives, so a sheet sized by height for width gets every line.
class DeviceRowLayout : public QLayout {
public:
    DeviceRowLayout(QWidget *icon, QLabel *title, QLabel *subtitle, QWidget *parent)
        : QLayout(parent), title_(title), subtitle_(subtitle)
    {
        setContentsMargins(16, 12, 12, 12);
        for (QWidget *widget : {icon, static_cast<QWidget *>(title), static_cast<QWidget *>(subtitle)})
            addChildWidget(widget);
        items_ = {new QWidgetItem(icon), new QWidgetItem(title), new QWidgetItem(subtitle), nullptr};
    }
    ~DeviceRowLayout() override
    {
        for (QLayoutItem *&item : items_) {
            delete item;
            item = nullptr;
        }
    }

    void setTrailing(QWidget *trailing)
    {
        delete items_[kTrailing];
        items_[kTrailing] = nullptr;
        if (trailing) {
            addChildWidget(trailing);
            items_[kTrailing] = new QWidgetItem(trailing);
        }
        invalidate();
    }

    void addItem(QLayoutItem *) override { Q_ASSERT_X(false, "DeviceRowLayout", "items are fixed"); }
    int count() const override
    {
        return int(std::count_if(items_.begin(), items_.end(), [](QLayoutItem *item) { return item != nullptr; }));
    }
    QLayoutItem *itemAt(int index) const override
    {
        for (QLayoutItem *item : items_)
            if (item && index-- == 0)
                return item;
        return nullptr;
    }
    QLayoutItem *takeAt(int index) override
    {
        for (QLayoutItem *&item : items_) {
            if (item && index-- == 0)
                return std::exchange(item, nullptr);
        }
        return nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override
    {
        const int width = outerWidth() + textsWidth() + (hasTrailing() ? kGap + items_[kTrailing]->sizeHint().width() : 0);
        return {width, heightForWidth(width)};
    }
    QSize minimumSize() const override
    {
        // The lines wrap down to a word each; the control under them needs its own width.
        const int width = outerWidth() + std::max(kMinTexts, hasTrailing() ? items_[kTrailing]->minimumSize().width() : 0);
        return {width, heightForWidth(width)};
    }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    static constexpr int kGap = 14;
    static constexpr int kLineGap = 2;
    static constexpr int kUnderGap = 4;
    static constexpr int kMinTexts = 80;

    bool complete() const { return items_[kIcon] && items_[kTitle] && items_[kSubtitle]; }

    bool hasTrailing() const { return items_[kTrailing] && !items_[kTrailing]->isEmpty(); }
    int outerWidth() const
    {
        const QMargins m = contentsMargins();
        return m.left() + m.right() + (items_[kIcon] ? items_[kIcon]->sizeHint().width() : 0) + kGap;
    }
    static int naturalWidth(const QLabel *label)
    {
        return label->text().isEmpty() ? 0 : label->fontMetrics().horizontalAdvance(label->text()) + 1;
    }
    int textsWidth() const { return std::max(naturalWidth(title_), naturalWidth(subtitle_)); }

    // Places the items in `rect` (when `apply`) and returns the height they take at its width.
    int arrange(const QRect &rect, bool apply) const
    {
        if (!complete())
            return 0;
        QLayoutItem *icon = items_[kIcon], *title = items_[kTitle], *subtitle = items_[kSubtitle];
        QLayoutItem *trailing = items_[kTrailing];
        const QMargins m = contentsMargins();
        const QRect inner = rect.marginsRemoved(m);
        const QSize iconSize = icon->sizeHint();
        const int textsLeft = iconSize.width() + kGap;
        const int beside = inner.width() - textsLeft;
        const QSize trailingSize = hasTrailing() ? trailing->sizeHint() : QSize();
        const bool under = hasTrailing() && beside - kGap - trailingSize.width() < textsWidth();
        const int textWidth = std::max(1, under || !hasTrailing() ? beside : beside - kGap - trailingSize.width());
        const int titleHeight = title->heightForWidth(textWidth);
        const int subtitleHeight = subtitle->heightForWidth(textWidth);
        const int linesHeight = titleHeight + kLineGap + subtitleHeight;
        const int blockHeight = under ? linesHeight + kUnderGap + trailingSize.height() : linesHeight;
        const int contentHeight = std::max({blockHeight, iconSize.height(), under ? 0 : trailingSize.height()});
        if (apply) {
            // Positions are worked out left to right and mirrored for a right-to-left row.
            auto place = [&](QLayoutItem *item, const QRect &logical) {
                item->setGeometry(QStyle::visualRect(parentWidget()->layoutDirection(), rect, logical));
            };
            const int top = inner.top();
            place(icon, QRect(inner.left(), top + (contentHeight - iconSize.height()) / 2, iconSize.width(),
                               iconSize.height()));
            const int left = inner.left() + textsLeft;
            const int linesTop = top + (under ? 0 : (contentHeight - linesHeight) / 2);
            place(title, QRect(left, linesTop, textWidth, titleHeight));
            place(subtitle, QRect(left, linesTop + titleHeight + kLineGap, textWidth, subtitleHeight));
            if (hasTrailing()) {
                const QRect at = under ? QRect(inner.right() + 1 - trailingSize.width(), linesTop + linesHeight + kUnderGap,
                                               trailingSize.width(), trailingSize.height())
                                       : QRect(inner.right() + 1 - trailingSize.width(),
                                               top + (contentHeight - trailingSize.height()) / 2, trailingSize.width(),
                                               trailingSize.height());
                place(trailing, at);
            }
        }
        return m.top() + contentHeight + m.bottom();
    }

    enum { kIcon, kTitle, kSubtitle, kTrailing };
    QLabel *title_;
    QLabel *subtitle_;
    std::array<QLayoutItem *, 4> items_{};
};

DeviceTile::DeviceTile(DeviceRecord device, QWidget *trailing, QWidget *parent)
    : QWidget(parent), device_(std::move(device)), trailing_(trailing)
{
    setObjectName(QStringLiteral("deviceTile"));
    icon_ = new AccountIcon(isComputerPlatform(device_.platform) ? AccountIconKind::computer : AccountIconKind::phone,
                            24, Tone::accent, this);
    title_ = new ToneLabel(Tone::ink, this);
    title_->setObjectName(QStringLiteral("deviceTitle"));
    title_->setFont(appFont(AppTextStyle::titleMedium));
    title_->setWordWrap(true);
    subtitle_ = new ToneLabel(Tone::muted, this);
    subtitle_->setObjectName(QStringLiteral("deviceSubtitle"));
    subtitle_->setFont(appFont(12));
    subtitle_->setWordWrap(true);
    row_ = new DeviceRowLayout(icon_, title_, subtitle_, this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (trailing_)
        row_->setTrailing(trailing_);
    retranslate();
}

QString DeviceTile::titleText() const
{
    QString title = deviceTitle(device_);
    if (device_.current)
        title += QStringLiteral(" · ") + currentTexts().thisDevice();
    return title;
}

QString DeviceTile::subtitleText() const
{
    return currentTexts().deviceSignedInLastUsed(deviceDateText(device_.since), deviceDateText(device_.lastSeen));
}

void DeviceTile::setTrailing(QWidget *trailing)
{
    if (trailing_) {
        trailing_->hide();
        trailing_->deleteLater();
    }
    trailing_ = trailing;
    row_->setTrailing(trailing_);
    if (trailing_)
        trailing_->show();
}

void DeviceTile::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange)
        retranslate();
}

void DeviceTile::retranslate()
{
    // A title that starts with a Latin platform name still reads right to left in an Arabic
    // layout ("this device" after it, the text at the right edge).
    const QString direction = layoutDirection() == Qt::RightToLeft ? QString(QChar(0x200F)) : QString();
    title_->setText(direction + titleText());
    // The message isolates each date, so its digits and dashes keep their order between Arabic words.
    subtitle_->setText(subtitleText());
    setAccessibleName(titleText() + QStringLiteral(", ") + subtitleText());
}

} // namespace marlix::account
