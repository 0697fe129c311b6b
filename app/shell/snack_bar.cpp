#include "shell/snack_bar.h"

#include "core/async_utils.h"
#include "shell/app_fonts.h"
#include "shell/app_palette.h"
#include "shell/navigator.h"
#include "shell/overlay_route.h"
#include "shell/shell_accessibility.h"
#include "shell/ui_timing.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

namespace marlix {

namespace {
constexpr const char *kHostName = "marlixSnackBarHost";

QCoro::Task<> hideAfter(QPointer<SnackBarHost> host, std::uint64_t generation, std::chrono::milliseconds duration,
                        std::function<void(SnackBarHost *, std::uint64_t)> expire)
{
    co_await uiSleeper()->sleep(duration);
    if (host)
        expire(host.data(), generation);
}
} // namespace

SnackBarHost *SnackBarHost::of(QWidget *context)
{
    if (!context)
        return nullptr;
    QWidget *area = Navigator::of(context);
    if (!area)
        area = context->window();
    if (auto *host = area->findChild<SnackBarHost *>(QString::fromLatin1(kHostName), Qt::FindDirectChildrenOnly))
        return host;
    return new SnackBarHost(area);
}

SnackBarHost::SnackBarHost(QWidget *area) : QWidget(area), area_(area)
{
    setObjectName(QString::fromLatin1(kHostName));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    label_->setFont(appFont(AppTextStyle::bodyMedium));
    layout->addWidget(label_, 1);
    actionButton_ = new QPushButton(this);
    actionButton_->setObjectName(QStringLiteral("snackBarAction"));
    actionButton_->setFlat(true);
    actionButton_->setCursor(Qt::PointingHandCursor);
    QFont actionFont = appFont(AppTextStyle::bodyMedium);
    actionFont.setBold(true);
    actionButton_->setFont(actionFont);
    actionButton_->hide();
    layout->addWidget(actionButton_);
    connect(actionButton_, &QPushButton::clicked, this, [this] { runAction(); });
    auto *undoKey = new QShortcut(QKeySequence::Undo, area, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(undoKey, &QShortcut::activated, this, [this] {
        if (current_ && current_->action)
            runAction();
    });
    area->installEventFilter(this);
    QWidget::hide();
}

void SnackBarHost::runAction()
{
    if (!current_ || !current_->action)
        return;
    // Once: the bar goes before the action runs.
    const std::function<void()> run = current_->action->run;
    hideCurrent();
    if (run)
        run();
}

void SnackBarHost::show(const QString &text, std::chrono::milliseconds duration, QWidget *page,
                        std::optional<SnackBarAction> action)
{
    Entry entry{text, duration, page, page, std::move(action)};
    if (page) {
        watchPage(page);
        // A page's older messages are out of date once it has a newer one.
        std::erase_if(queue_, [page](const Entry &queued) { return queued.pageId == page; });
        if (current_ && current_->pageId == page) {
            queue_.push_front(std::move(entry));
            hideCurrent();
            return;
        }
    }
    queue_.push_back(std::move(entry));
    if (!current_)
        showNext();
}

void SnackBarHost::watchPage(QWidget *page)
{
    if (std::find(watchedPages_.begin(), watchedPages_.end(), page) != watchedPages_.end())
        return;
    watchedPages_.push_back(page);
    connect(page, &QObject::destroyed, this, [this](QObject *gone) { pageGone(gone); });
}

void SnackBarHost::pageGone(const QObject *page)
{
    std::erase(watchedPages_, page);
    std::erase_if(queue_, [page](const Entry &queued) { return queued.pageId == page; });
    if (current_ && current_->pageId == page && shownFor_.elapsed() >= kSnackBarClosingMessage.count())
        hideCurrent();
}

void SnackBarHost::hideCurrent()
{
    if (!current_)
        return;
    current_.reset();
    ++generation_;
    QWidget::hide();
    showNext();
}

std::optional<QString> SnackBarHost::currentText() const
{
    if (!current_)
        return std::nullopt;
    return current_->text;
}

void SnackBarHost::showNext()
{
    std::erase_if(queue_, [](const Entry &queued) { return queued.isStale(); });
    if (queue_.empty())
        return;
    current_ = queue_.front();
    queue_.pop_front();
    const std::uint64_t generation = ++generation_;
    shownFor_.start();
    label_->setText(current_->text);
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, paletteOf(this).paper);
    label_->setPalette(p);
    actionButton_->setVisible(current_->action.has_value());
    if (current_->action) {
        actionButton_->setText(current_->action->label);
        // The bar's own text colour, so it reads as well as the message in both themes.
        actionButton_->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:transparent;border:none;"
                                                    "padding:4px 8px;text-decoration:underline;}"
                                                    "QPushButton:focus{border:2px solid %1;border-radius:6px;}")
                                         .arg(paletteOf(this).paper.name()));
    }
    place();
    QWidget::show();
    raiseAbovePages();
    announceSnackBar(this);
    detach(hideAfter(this, generation, current_->duration, [](SnackBarHost *host, std::uint64_t gen) {
        if (host->generation_ == gen)
            host->hideCurrent();
    }));
}

void SnackBarHost::raiseAbovePages()
{
    // Above dialogs and sheets too: a message shown while one is open (or that was showing when
    // it opened) is read, not left dimmed under its scrim. place() keeps it off their panels.
    raise();
    place();
}

void SnackBarHost::place()
{
    if (!area_ || !current_)
        return;
    const int w = area_->width();
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height();
    int bottom = area_->height();
    // Never over an open dialog's or sheet's panel: just above the one it would cover.
    for (auto *overlay : area_->findChildren<OverlayRoute *>(Qt::FindDirectChildrenOnly)) {
        if (!overlay->isVisible() || !overlay->panel())
            continue;
        overlay->panel()->installEventFilter(this);
        const QRect panel(overlay->mapTo(area_, overlay->panel()->geometry().topLeft()), overlay->panel()->size());
        if (panel.bottom() >= bottom - h && panel.top() < bottom)
            bottom = panel.top();
    }
    bottom = std::max(bottom, h);
    setGeometry(0, bottom - h, w, h);
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (watched == area_ && type == QEvent::Resize)
        place();
    if (watched == area_ && (type == QEvent::ChildAdded || type == QEvent::ChildRemoved) && current_) {
        // Stays above routes pushed after it, and comes back down once an overlay has gone.
        auto *child = static_cast<QChildEvent *>(event)->child();
        if (child != this)
            QTimer::singleShot(0, this, [this] { raiseAbovePages(); });
    }
    if (watched != area_ && (type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show || type == QEvent::Hide)
        && current_)
        place(); // a dialog's or sheet's panel laid out or shown
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::paintEvent(QPaintEvent *)
{
    // Inverse colours: the page's text colour as the bar, its background as the text.
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).ink);
}

QWidget *snackBarPageOf(QWidget *context)
{
    for (QWidget *w = context; w; w = w->parentWidget()) {
        auto *route = qobject_cast<AppRoute *>(w);
        if (!route)
            continue;
        if (!qobject_cast<OverlayRoute *>(route))
            return route;
        // A dialog or sheet: the page under it.
        Navigator *nav = route->navigator();
        if (!nav)
            return nullptr;
        const QList<AppRoute *> routes = nav->routes();
        for (qsizetype i = routes.indexOf(route) - 1; i >= 0; --i) {
            if (!qobject_cast<OverlayRoute *>(routes[i]))
                return routes[i];
        }
        return nullptr;
    }
    return nullptr;
}

void showSnackBar(QWidget *context, const QString &text, std::chrono::milliseconds duration)
{
    if (auto *host = SnackBarHost::of(context))
        host->show(text, duration, snackBarPageOf(context));
}

void showSnackBarWithAction(QWidget *context, const QString &text, SnackBarAction action,
                            std::chrono::milliseconds duration)
{
    if (auto *host = SnackBarHost::of(context))
        host->show(text, duration, snackBarPageOf(context), std::move(action));
}

void hideCurrentSnackBar(QWidget *context)
{
    if (auto *host = SnackBarHost::of(context))
        host->hideCurrent();
}

} // namespace marlix
