#include "workspace/editor/wrap_layout.h"

#include <vector>

#include <QStyle>
#include <QWidget>

namespace marlix {

WrapLayout::WrapLayout(QWidget *parent, int spacing) : QLayout(parent), gap_(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout()
{
    while (auto *item = takeAt(0))
        delete item;
}

void WrapLayout::addItem(QLayoutItem *item)
{
    items_.append(item);
}

QLayoutItem *WrapLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    return items_.takeAt(index);
}

QSize WrapLayout::minimumSize() const
{
    QSize size;
    for (auto *item : items_)
        size = size.expandedTo(item->minimumSize());
    const auto m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapLayout::arrange(const QRect &rect, bool apply) const
{
    const auto m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    int x = 0, y = area.y(), rowHeight = 0;
    struct Placed {
        QLayoutItem *item;
        int x;
        QSize hint;
    };
    std::vector<Placed> row;
    auto flush = [&] {
        if (apply) {
            for (const auto &placed : row) {
                const int left = rtl ? area.right() + 1 - placed.x - placed.hint.width() : area.x() + placed.x;
                const int top = centred_ ? y + (rowHeight - placed.hint.height()) / 2 : y;
                placed.item->setGeometry(QRect(QPoint(left, top), placed.hint));
            }
        }
        row.clear();
    };
    for (auto *item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        if (x > 0 && x + hint.width() > area.width()) {
            flush();
            x = 0;
            y += rowHeight + gap_;
            rowHeight = 0;
        }
        row.push_back({item, x, hint});
        x += hint.width() + gap_;
        rowHeight = std::max(rowHeight, hint.height());
    }
    flush();
    return y + rowHeight - rect.y() + m.bottom();
}

} // namespace marlix
