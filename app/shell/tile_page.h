#pragma once

// The pieces of a page made of tiles (settings, help, backup and export): the header row with the
// back button and the title, the scrolling column under it, and the tile, a button painted as a
// rounded card.

#include <QAbstractButton>
#include <QMargins>
#include <QPen>

class QLabel;
class QPainter;
class QScrollArea;
class QVBoxLayout;

namespace marlix {

// A tile: a card that lightens under the mouse and has the app's focus ring round it while the
// keyboard's focus is on it. The card keeps kFocusRingRoom free on every side of the tile for the
// ring, so a page's layout leaves that much less margin and gap. Enter presses it like Space; the
// pointer is a hand only while it can be pressed.
class CardTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit CardTile(QWidget *parent = nullptr, QSizePolicy::Policy vertical = QSizePolicy::Preferred);

    // The card inside the tile; a subclass lays its content out in it.
    QRect cardRect() const;

protected:
    // Under the mouse or held down, and enabled.
    bool isLit() const { return isEnabled() && (underMouse() || isDown()); }
    // The card, lightened when `lit`, with `border` as its edge, and the focus ring round it.
    void paintCard(QPainter &p, bool lit, const QPen &border = Qt::NoPen) const;

    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
};

enum class TitlePlacement {
    // The display face's large bold title, centred between the back button and room as wide.
    centred,
    // The large title at the start, next to the back button.
    start,
};

// The outer column of a tile page: the header row, then what the page adds.
QVBoxLayout *makeTilePageLayout(QWidget *page);

// The header row added to `layout`: the back button named `backName` (a click asks the page's
// navigator to go back) and the title label named `titleName`, returned for its texts.
QLabel *addTilePageHeader(QVBoxLayout *layout, QWidget *page, const QString &backName, const QString &titleName,
                          TitlePlacement placement);

// A column in a frameless scroll area; the page adds its tiles to layout(), then calls finish().
class TileColumn {
public:
    TileColumn(QWidget *page, const QMargins &margins, int spacing);

    QWidget *body() const { return body_; }
    QVBoxLayout *layout() const { return column_; }
    // Ends the column (the height left stays below the tiles) and adds it to `pageLayout`,
    // taking what is left of the page.
    void finish(QVBoxLayout *pageLayout);

private:
    QScrollArea *scroll_;
    QWidget *body_;
    QVBoxLayout *column_;
};

} // namespace marlix
