#pragma once

// The help page: seven short topics, each opened and closed on its own; several may be open at
// once, and every topic is closed whenever the page opens.

#include "shell/tile_page.h"

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <vector>

class QLabel;
class QVariantAnimation;

namespace marlix {

inline constexpr int kHelpTopicCount = 7;
inline constexpr int kHelpToggleMs = 200;

// Which topics are open.
class HelpController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isOpen(int index) const { return open_.contains(index); }
    const QSet<int> &openTopics() const { return open_; }
    // Closes the topic when it is open, else opens it.
    void toggleHelpTopic(int index);

signals:
    void changed();

private:
    QSet<int> open_;
};

// One topic card: the title with a chevron at its end, and below it the body while open. The
// chevron turns and the body's height changes together over 200 ms, clipped from the top.
class HelpTopicTile : public CardTile {
    Q_OBJECT
public:
    HelpTopicTile(QString title, QString body, bool open, QWidget *parent = nullptr);

    void setTexts(QString title, QString body);
    void setOpen(bool open);
    bool isOpen() const { return open_; }
    QString body() const { return body_; }
    // 0 closed .. 1 open, as drawn now.
    qreal openness() const { return openness_; }
    bool isAnimating() const;
    QLabel *bodyLabel() const { return bodyLabel_; }
    // The chevron's box inside the tile.
    QRect chevronRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int headerHeight() const;
    int bodyHeight() const;
    QRect titleRect() const;
    void placeBody();
    void refreshBody();

    QString body_;
    bool open_ = false;
    qreal openness_ = 0;
    QLabel *bodyLabel_;
    QVariantAnimation *animation_;
};

class HelpScreen : public QWidget {
    Q_OBJECT
public:
    explicit HelpScreen(QWidget *parent = nullptr);

    HelpController *controller() const { return controller_; }
    HelpTopicTile *topic(int index) const { return tiles_.at(std::size_t(index)); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    HelpController *controller_;
    QLabel *title_;
    std::vector<HelpTopicTile *> tiles_;
};

// Pushes the help page (the settings tile, the home's menu and side pane).
void pushHelpScreen(QWidget *context);

} // namespace marlix
