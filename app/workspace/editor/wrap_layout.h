#pragma once

// Lays its items out in rows, starting a new row when the next item would not fit (the editor's
// tag chips). Rows run from the start side, so they follow right-to-left layouts.

#include <QLayout>
#include <QList>

namespace marlix {

class WrapLayout : public QLayout {
public:
    explicit WrapLayout(QWidget *parent = nullptr, int spacing = 6);
    ~WrapLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override { return items_.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect &rect) override;
    // Items of one row centred on the row's height (the attachments area) instead of at its top.
    void setCentredAcross(bool centred) { centred_ = centred; }

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> items_;
    int gap_;
    bool centred_ = false;
};

} // namespace marlix
