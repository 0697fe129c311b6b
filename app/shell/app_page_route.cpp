#include "shell/app_page_route.h"

#include "shell/page_frame.h"

namespace marlix {

QEasingCurve cubicCurve(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

AppPageRoute::AppPageRoute(QWidget *page) : AppRoute(new PageFrame(page)), page_(page) {}

QEasingCurve AppPageRoute::forwardCurve() const
{
    return cubicCurve(0.215, 0.61, 0.355, 1.0);
}

QEasingCurve AppPageRoute::reverseCurve() const
{
    return cubicCurve(0.55, 0.055, 0.675, 0.19);
}

void AppPageRoute::applyTransition(qreal curved)
{
    AppRoute::applyTransition(curved);
    if (auto *nav = navigator())
        setOffsetY((1.0 - curved) * 0.035 * nav->height());
}

} // namespace marlix
