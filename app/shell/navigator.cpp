#include "shell/navigator.h"

#include "core/async_utils.h"
#include "shell/overlay_route.h"
#include "shell/page_frame.h"
#include "shell/shell_accessibility.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <QTimer>

namespace marlix {

AppRoute::AppRoute(QWidget *content) : content_(content)
{
    completion_ = std::make_shared<RouteCompletion>();
    completion_->done = std::make_shared<AsyncEvent>();
    // Clicking an empty part of the route takes the focus from a field, as on a page.
    setFocusPolicy(Qt::ClickFocus);
    if (content_)
        content_->setParent(this);
}

AppRoute::~AppRoute()
{
    // A route destroyed without a pop (its navigator went away) still completes.
    completion_->done->set();
}

Navigator *AppRoute::navigator() const
{
    return qobject_cast<Navigator *>(parentWidget());
}

void AppRoute::applyTransition(qreal curved)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(curved);
}

void AppRoute::finishTransition()
{
    setGraphicsEffect(nullptr);
    offsetY_ = 0;
    if (auto *nav = navigator())
        setGeometry(nav->rect());
}

void AppRoute::setOffsetY(qreal dy)
{
    offsetY_ = dy;
    if (auto *nav = navigator())
        setGeometry(0, int(offsetY_), nav->width(), nav->height());
}

void AppRoute::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void AppRoute::layoutContent()
{
    if (content_)
        content_->setGeometry(rect());
}

bool isGoBackKeyPress(const QKeyEvent *event)
{
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat() || event->key() == Qt::Key_Backspace)
        return false;
    if (event->key() == Qt::Key_Back)
        return true;
    // Alt+Left on Windows and Linux desktops, whatever the platform theme's own list says.
    if (event->key() == Qt::Key_Left && (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier)
        return true;
    return event->matches(QKeySequence::Back);
}

void AppRoute::keyPressEvent(QKeyEvent *event)
{
    Navigator *nav = navigator();
    // Reaches here only when the focused widget and the page's own handlers let the key through
    // (a selection's Escape, a sheet's own Escape come first). The first route is never left,
    // and a navigator under the lock cover takes no input.
    const bool escape = event->key() == Qt::Key_Escape && !event->isAutoRepeat()
                        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((escape || isGoBackKeyPress(event)) && nav && nav->topRoute() == this && nav->canPop() && nav->isEnabled()) {
        nav->maybePop();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AppRoute::focusNextPrevChild(bool next)
{
    QWidget *current = QApplication::focusWidget();
    if (!current || !isAncestorOf(current))
        current = this;
    QWidget *candidate = current;
    // The focus chain is circular; walk it once.
    for (int guard = 0; guard < 10000; ++guard) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == current)
            break;
        if (candidate != this && isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled()
            && (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

Navigator::Navigator(QWidget *parent) : QWidget(parent)
{
    installShellAccessibility();
    connect(this, &Navigator::routesChanged, this, [this] { announceRoutesChanged(this); });
}

Navigator::~Navigator() = default;

Navigator *Navigator::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<Navigator *>(const_cast<QWidget *>(w)))
            return nav;
    }
    return nullptr;
}

QList<AppRoute *> Navigator::routes() const
{
    QList<AppRoute *> list;
    for (const auto &route : routes_) {
        if (route)
            list << route.data();
    }
    return list;
}

void Navigator::push(AppRoute *route)
{
    AppRoute *below = topRoute();
    if (below) {
        QWidget *focus = QApplication::focusWidget();
        below->savedFocus_ = (focus && below->isAncestorOf(focus)) ? focus : nullptr;
    }
    route->setParent(this);
    route->setGeometry(rect());
    routes_.append(route);
    route->show();
    route->raise();
    focusRoute(route);
    if (!below) {
        route->finishTransition();
        updateVisibility();
    } else {
        QPointer<Navigator> self = this;
        startTransition(route, true, [self] {
            if (self)
                self->updateVisibility();
        });
    }
    emit routesChanged();
}

QCoro::Task<std::optional<QVariant>> Navigator::pushForResult(AppRoute *route)
{
    std::shared_ptr<RouteCompletion> completion = route->completion();
    push(route);
    co_await awaitEvent(completion->done);
    co_return std::optional<QVariant>(completion->result);
}

void Navigator::pushReplacement(AppRoute *route, std::optional<QVariant> result)
{
    if (routes_.size() <= 1) {
        push(route);
        return;
    }
    AppRoute *old = topRoute();
    routes_.removeLast();
    old->completion_->result = std::move(result);
    old->completion_->done->set();
    push(route);
    // The old page leaves under the new one.
    old->lower();
    QPointer<AppRoute> doomed = old;
    QTimer::singleShot(route->transitionMs(), this, [doomed] {
        if (doomed)
            doomed->deleteLater();
    });
}

void Navigator::pop(std::optional<QVariant> result)
{
    if (!canPop())
        return;
    removeTop(std::move(result), true);
}

void Navigator::maybePop()
{
    AppRoute *top = topRoute();
    if (!top || !canPop())
        return;
    if (!top->popGuard()) {
        pop();
        return;
    }
    QPointer<Navigator> self = this;
    QPointer<AppRoute> route = top;
    auto ask = [](QPointer<Navigator> nav, QPointer<AppRoute> r, std::function<QCoro::Task<bool>()> guard)
        -> QCoro::Task<> {
        const bool leave = co_await guard();
        if (leave && nav && r && nav->topRoute() == r.data())
            nav->pop();
    };
    detach(ask(self, route, top->popGuard()));
}

void Navigator::popToFirst()
{
    bool changed = false;
    while (routes_.size() > 1) {
        removeTop(std::nullopt, false);
        changed = true;
    }
    if (changed)
        updateVisibility();
}

void Navigator::removeTop(std::optional<QVariant> result, bool animate)
{
    QPointer<AppRoute> route = routes_.takeLast();
    AppRoute *revealed = topRoute();
    if (revealed) {
        revealed->show();
        revealed->setEnabled(true);
    }
    if (route) {
        route->completion_->result = std::move(result);
        route->completion_->done->set();
    }
    if (revealed) {
        if (revealed->savedFocus_ && revealed->savedFocus_->isVisibleTo(revealed))
            revealed->savedFocus_->setFocus(Qt::OtherFocusReason);
        else
            focusRoute(revealed);
    }
    emit routesChanged();
    if (!route)
        return;
    // The leaving route takes no more input while it animates away.
    route->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    route->setFocusPolicy(Qt::NoFocus);
    if (route->hasFocus() || route->isAncestorOf(QApplication::focusWidget()))
        route->clearFocus();
    if (!animate || route->transitionMs() <= 0) {
        route->hide();
        route->deleteLater();
        updateVisibility();
        return;
    }
    startTransition(route, false, [route] {
        if (route)
            route->deleteLater();
    });
    updateVisibility();
}

void Navigator::startTransition(AppRoute *route, bool entering, std::function<void()> done)
{
    if (route->transitionMs() <= 0) {
        route->finishTransition();
        done();
        return;
    }
    if (route->animation_)
        route->animation_->stop();
    auto *animation = new QVariantAnimation(route);
    animation->setDuration(route->transitionMs());
    animation->setStartValue(entering ? 0.0 : 1.0);
    animation->setEndValue(entering ? 1.0 : 0.0);
    // The curve is chosen by direction and applied to the raw value below.
    const QEasingCurve curve = entering ? route->forwardCurve() : route->reverseCurve();
    QPointer<AppRoute> target = route;
    connect(animation, &QVariantAnimation::valueChanged, route, [target, curve](const QVariant &value) {
        if (target)
            target->applyTransition(curve.valueForProgress(value.toReal()));
    });
    connect(animation, &QVariantAnimation::finished, route, [target, entering, done] {
        if (target && entering)
            target->finishTransition();
        done();
    });
    route->animation_ = animation;
    route->applyTransition(entering ? 0.0 : 1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void Navigator::updateVisibility()
{
    // Everything under the topmost opaque route that has arrived is hidden (and kept).
    bool covered = false;
    for (int i = int(routes_.size()) - 1; i >= 0; --i) {
        AppRoute *route = routes_[i];
        if (!route)
            continue;
        if (covered) {
            route->hide();
            continue;
        }
        route->show();
        const bool arriving = route->animation_ && route->animation_->state() == QAbstractAnimation::Running;
        if (route->isOpaque() && !arriving)
            covered = true;
    }
}

namespace {
// Where the focus goes when `route` appears: the page's own first field (the focus proxy it
// names), the first text field of a dialog or sheet, else the route itself, so that typing
// right away lands in the field a form page or a password dialog asks for.
QWidget *initialFocusOf(AppRoute *route)
{
    QWidget *page = route->content();
    if (auto *frame = qobject_cast<PageFrame *>(page))
        page = frame->child();
    if (page && page->focusProxy())
        return page;
    if (auto *overlay = qobject_cast<OverlayRoute *>(route); overlay && overlay->panel()) {
        for (auto *field : overlay->panel()->findChildren<QLineEdit *>()) {
            if (!field->isReadOnly() && field->isEnabled() && field->isVisibleTo(route))
                return field;
        }
    }
    return route;
}
} // namespace

void Navigator::focusRoute(AppRoute *route)
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && route->isAncestorOf(focus))
        return;
    initialFocusOf(route)->setFocus(Qt::OtherFocusReason);
}

void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const auto &route : routes_) {
        if (route)
            route->setGeometry(0, int(route->offsetY_), width(), height());
    }
}

} // namespace marlix
