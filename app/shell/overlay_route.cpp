#include "shell/overlay_route.h"

#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/app_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace marlix {

namespace {
constexpr int kDialogRadius = 28;
constexpr int kDialogMaxWidth = 560;
constexpr int kDialogMinWidth = 360;
constexpr int kSheetMaxWidth = 640;
constexpr int kOverlayMargin = 24;
const QColor kScrim(0, 0, 0, 0x8A);
} // namespace

OverlayRoute::OverlayRoute(QWidget *panel, OverlayPlacement placement, bool dismissible)
    : AppRoute(nullptr), panel_(panel), placement_(placement), dismissible_(dismissible)
{
    panel_->setParent(this);
}

void OverlayRoute::resizeEvent(QResizeEvent *event)
{
    AppRoute::resizeEvent(event);
    const int available = std::max(0, width() - 2 * kOverlayMargin);
    if (placement_ == OverlayPlacement::dialog) {
        const int w = std::clamp(panel_->sizeHint().width(), std::min(kDialogMinWidth, available),
                                 std::min(kDialogMaxWidth, available));
        const int h = std::min(panel_->heightForWidth(w) > 0 ? panel_->heightForWidth(w) : panel_->sizeHint().height(),
                               height() - 2 * kOverlayMargin);
        panel_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    } else {
        const int w = std::min(width(), kSheetMaxWidth);
        const int hint = panel_->heightForWidth(w) > 0 ? panel_->heightForWidth(w) : panel_->sizeHint().height();
        const int h = std::max(0, std::min(hint, height() - kOverlayMargin));
        panel_->setGeometry((width() - w) / 2, height() - h, w, h);
    }
}

void OverlayRoute::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kScrim);
}

void OverlayRoute::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // A press the panel's children let through (its margins, a label) is not a scrim click.
    if (panel_->geometry().contains(event->position().toPoint()))
        return;
    if (dismissible_ && event->button() == Qt::LeftButton) {
        if (auto *nav = navigator(); nav && nav->topRoute() == this)
            nav->pop();
    }
}

void OverlayRoute::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
        if (auto *nav = navigator(); nav && nav->topRoute() == this)
            nav->maybePop();
        event->accept();
        return;
    }
    AppRoute::keyPressEvent(event);
}

DialogPanel::DialogPanel(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(0);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setFont(appFont(AppTextStyle::headlineSmall));
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);
    layout->addSpacing(16);
    body_ = new QVBoxLayout;
    body_->setSpacing(0);
    layout->addLayout(body_);
    layout->addSpacing(24);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(8);
    actions_->addStretch(1);
    layout->addLayout(actions_);
}

void DialogPanel::setMessage(const QString &message)
{
    if (!message_) {
        message_ = new QLabel(this);
        message_->setObjectName(QStringLiteral("dialogMessage"));
        message_->setWordWrap(true);
        message_->setFont(appFont(AppTextStyle::bodyMedium));
        body_->insertWidget(0, message_);
    }
    message_->setText(message);
}

void DialogPanel::addContent(QWidget *widget)
{
    body_->addWidget(widget);
}

void DialogPanel::addSpacing(int px)
{
    body_->addSpacing(px);
}

void DialogPanel::addAction(QWidget *button)
{
    if (auto *push = qobject_cast<QPushButton *>(button))
        push->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    actions_->addWidget(button);
}

void DialogPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kDialogRadius, kDialogRadius);
    painter.fillPath(path, paletteOf(this).card);
}

namespace {
QCoro::Task<std::optional<QVariant>> showOverlay(QWidget *context, QWidget *panel, OverlayPlacement placement,
                                                 bool dismissible)
{
    Navigator *nav = Navigator::of(context);
    if (!nav) {
        delete panel;
        co_return std::nullopt;
    }
    co_return co_await nav->pushForResult(new OverlayRoute(panel, placement, dismissible));
}
} // namespace

QCoro::Task<std::optional<QVariant>> showAppDialog(QWidget *context, QWidget *panel, bool dismissible)
{
    return showOverlay(context, panel, OverlayPlacement::dialog, dismissible);
}

QCoro::Task<std::optional<QVariant>> showAppSheet(QWidget *context, QWidget *panel, bool dismissible)
{
    return showOverlay(context, panel, OverlayPlacement::sheet, dismissible);
}

namespace {

void popOwnRoute(QWidget *context, std::optional<QVariant> result)
{
    auto *nav = Navigator::of(context);
    if (!nav)
        return;
    for (QWidget *w = context; w && w != nav; w = w->parentWidget()) {
        if (auto *route = qobject_cast<AppRoute *>(w)) {
            if (nav->topRoute() == route)
                nav->pop(std::move(result));
            return;
        }
    }
}

} // namespace

void popWithoutResult(QWidget *context)
{
    popOwnRoute(context, std::nullopt);
}

void closeDialogYes(QWidget *context)
{
    popOwnRoute(context, QVariant(true));
}

void closeDialogNo(QWidget *context)
{
    popOwnRoute(context, QVariant(false));
}

QCoro::Task<bool> askYesNo(QWidget *context, QString title, QString message, QString noLabel, QString yesLabel)
{
    auto *panel = new DialogPanel(title);
    panel->setMessage(message);
    auto *no = makeTextButton(noLabel, panel);
    auto *yes = makeTextButton(yesLabel, panel);
    no->setObjectName(QStringLiteral("dialogNo"));
    yes->setObjectName(QStringLiteral("dialogYes"));
    QObject::connect(no, &QPushButton::clicked, panel, [panel] { closeDialogNo(panel); });
    QObject::connect(yes, &QPushButton::clicked, panel, [panel] { closeDialogYes(panel); });
    panel->addAction(no);
    panel->addAction(yes);
    const std::optional<QVariant> answer = co_await showAppDialog(context, panel);
    co_return answer && answer->metaType() == QMetaType::fromType<bool>() && answer->toBool();
}

} // namespace marlix
