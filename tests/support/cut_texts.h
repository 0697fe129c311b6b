#pragma once

// Whether every text of a window fits: for checks of each language at the smallest window.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace marlix::test {

// Each widget showing text that does not fit, described; empty when everything fits.
inline QStringList cutTexts(QWidget *window)
{
    QStringList cut;
    const QRect inside = window->rect();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->size().isEmpty())
            continue;
        QString text;
        bool fits = true;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            if (text.isEmpty())
                continue;
            fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                     : label->width() >= label->sizeHint().width();
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
            if (text.isEmpty())
                continue;
            // A button that wraps its text (a settings tile) needs height, not width; one that
            // lays its own text out says how narrow it can go (Qt's buttons: their whole text).
            fits = button->hasHeightForWidth() ? button->height() >= button->heightForWidth(button->width())
                                               : button->width() >= button->minimumSizeHint().width();
        } else {
            continue;
        }
        if (!fits) {
            cut.append(QStringLiteral("\"%1\" is cut off (%2 px)").arg(text).arg(w->width()));
            continue;
        }
        // Inside a scrolled view the text may lie beyond the view the way the view scrolls (a
        // page down, a row of chips sideways), not the way it cannot.
        QWidget *frame = window;
        QAbstractScrollArea *area = nullptr;
        for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
            area = qobject_cast<QAbstractScrollArea *>(p->parentWidget());
            if (area && area->viewport() == p) {
                frame = p;
                break;
            }
            area = nullptr;
        }
        const QRect onFrame(w->mapTo(frame, QPoint(0, 0)), w->size());
        QRect limit = frame == window ? inside : frame->rect();
        if (area && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
            limit.setLeft(onFrame.left());
            limit.setRight(onFrame.right());
        }
        if (area && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
            limit.setTop(onFrame.top());
            limit.setBottom(onFrame.bottom());
        }
        if (!limit.contains(onFrame))
            cut.append(QStringLiteral("\"%1\" reaches outside the window").arg(text));
    }
    return cut;
}

// The first of them; empty when everything fits.
inline QString firstCutText(QWidget *window)
{
    return cutTexts(window).value(0);
}

} // namespace marlix::test
