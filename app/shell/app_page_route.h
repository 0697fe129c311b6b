#pragma once

// The app's page route: opaque, keeps the pages under it alive, frames its page, and arrives by
// fading in while rising 3.5 % of its height over 320 ms (leaving runs it backwards).

#include "shell/navigator.h"

namespace marlix {

inline constexpr int kPageTransitionMs = 320;

class AppPageRoute : public AppRoute {
    Q_OBJECT
public:
    // Takes ownership of `page`, shown inside a PageFrame.
    explicit AppPageRoute(QWidget *page);

    QWidget *page() const { return page_; }

    int transitionMs() const override { return kPageTransitionMs; }
    QEasingCurve forwardCurve() const override;
    QEasingCurve reverseCurve() const override;
    void applyTransition(qreal curved) override;

private:
    QWidget *page_;
};

// A cubic Bézier easing from (0,0) to (1,1) through the two control points.
QEasingCurve cubicCurve(qreal x1, qreal y1, qreal x2, qreal y2);

} // namespace marlix
