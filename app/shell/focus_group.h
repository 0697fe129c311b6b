#pragma once

// A row or column of controls that Tab reaches as one stop, with the arrow keys moving inside it
// (left and right mirrored in right-to-left), Home and End to its ends. The member that last had
// the focus is the stop; the others keep click focus only.

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

namespace marlix {

// Scrolls the nearest scroll area round `widget` so that the widget shows.
inline void scrollIntoView(QWidget *widget);

class FocusGroup : public QObject {
public:
    // `orientations` says which arrows move: Left and Right, Up and Down, or both (a wrapped grid
    // where every arrow steps through the reading order).
    FocusGroup(QWidget *container, Qt::Orientations orientations);
    // Radio buttons: moving the focus also chooses (clicks) the member it lands on.
    void setChoosesOnMove(bool chooses) { choosesOnMove_ = chooses; }

    // The members in reading order; call again whenever they are rebuilt. The stop becomes the
    // member with the focus, else `preferred` (when a member), else the current one if it stays,
    // else the first.
    void setMembers(const QList<QWidget *> &members, QWidget *preferred = nullptr);
    QList<QWidget *> members() const;
    // The member Tab reaches.
    QWidget *current() const { return current_; }
    void setCurrent(QWidget *member);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveFocus(int from, int step);
    void applyPolicies();

    Qt::Orientations orientations_;
    bool choosesOnMove_ = false;
    QList<QPointer<QWidget>> members_;
    QPointer<QWidget> current_;
};

namespace focus_group_detail {

inline bool reachable(const QWidget *w)
{
    return w && w->isVisible() && w->isEnabled();
}

} // namespace focus_group_detail

inline void scrollIntoView(QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(widget, 8, 8);
            return;
        }
    }
}

inline FocusGroup::FocusGroup(QWidget *container, Qt::Orientations orientations)
    : QObject(container), orientations_(orientations)
{
}

inline void FocusGroup::setMembers(const QList<QWidget *> &members, QWidget *preferred)
{
    for (const auto &old : members_) {
        if (old && !members.contains(old.data()))
            old->removeEventFilter(this);
    }
    members_.clear();
    for (QWidget *member : members) {
        member->installEventFilter(this);
        members_ << member;
    }
    QWidget *focus = QApplication::focusWidget();
    const bool focusInside = focus && members.contains(focus);
    if (focusInside)
        current_ = focus;
    else if (preferred && members.contains(preferred))
        current_ = preferred;
    else if (!current_ || !members.contains(current_.data()))
        current_ = members.isEmpty() ? nullptr : members.front();
    applyPolicies();
}

inline QList<QWidget *> FocusGroup::members() const
{
    QList<QWidget *> out;
    for (const auto &member : members_)
        if (member)
            out << member.data();
    return out;
}

inline void FocusGroup::setCurrent(QWidget *member)
{
    if (!members().contains(member) || member == current_)
        return;
    current_ = member;
    applyPolicies();
}

inline void FocusGroup::applyPolicies()
{
    for (const auto &member : members_) {
        if (member)
            member->setFocusPolicy(member == current_ ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

inline void FocusGroup::moveFocus(int from, int step)
{
    const QList<QWidget *> list = members();
    for (int i = from + step; i >= 0 && i < list.size(); i += step) {
        if (focus_group_detail::reachable(list[i])) {
            setCurrent(list[i]);
            list[i]->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            scrollIntoView(list[i]);
            if (auto *button = qobject_cast<QAbstractButton *>(list[i]); button && choosesOnMove_)
                button->click();
            return;
        }
    }
}

inline bool FocusGroup::eventFilter(QObject *watched, QEvent *event)
{
    auto *member = qobject_cast<QWidget *>(watched);
    if (event->type() == QEvent::FocusIn) {
        setCurrent(member);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier))
        return false;
    const QList<QWidget *> list = members();
    const int index = int(list.indexOf(member));
    if (index < 0)
        return false;
    const bool rtl = member->layoutDirection() == Qt::RightToLeft;
    int step = 0;
    switch (key->key()) {
    case Qt::Key_Up:
        if (orientations_.testFlag(Qt::Vertical))
            step = -1;
        break;
    case Qt::Key_Down:
        if (orientations_.testFlag(Qt::Vertical))
            step = 1;
        break;
    case Qt::Key_Left:
        if (orientations_.testFlag(Qt::Horizontal))
            step = rtl ? 1 : -1;
        break;
    case Qt::Key_Right:
        if (orientations_.testFlag(Qt::Horizontal))
            step = rtl ? -1 : 1;
        break;
    case Qt::Key_Home: moveFocus(-1, 1); return true;
    case Qt::Key_End: moveFocus(int(list.size()), -1); return true;
    default: break;
    }
    if (step == 0)
        return false;
    // At an end the key stays here rather than wandering to a neighbouring control.
    moveFocus(index, step);
    return true;
}

} // namespace marlix
