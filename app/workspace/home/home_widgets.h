#pragma once

// Small painted pieces of the home: the empty-list message, the circular new-note button, the
// tag chip, the avatar button and the waiting ring.

#include "core/note_record.h"
#include "workspace/home/home_glyphs.h"

#include <QAbstractButton>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class QTimer;
class QVariantAnimation;

namespace marlix {

// An icon and a text, fading in while rising 10 px each time it is shown anew.
class EmptyListMessage : public QWidget {
    Q_OBJECT
public:
    explicit EmptyListMessage(QWidget *parent = nullptr);
    void setMessage(Glyph glyph, const QString &text);
    const QString &text() const { return text_; }
    Glyph glyph() const { return glyph_; }
    // Plays the entrance again (a new empty state came in).
    void playEntrance();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_ = Glyph::notes;
    QString text_;
    qreal value_ = 1.0;
    QPointer<QVariantAnimation> animation_;
};

// The user's first letter in a circle of the accent; with the keyboard focus the circle sits
// inside the app's focus ring.
class AvatarButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The circular gold button; it scales in when first shown. A long press has its own signal.
class NewNoteButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit NewNoteButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {60, 60}; }
    void playEntrance();

signals:
    void longPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    qreal scale_ = 1.0;
    bool longPressFired_ = false;
    std::uint64_t pressGeneration_ = 0;
};

class TagChip : public QAbstractButton {
    Q_OBJECT
public:
    TagChip(TagRecord tag, bool active, QWidget *parent = nullptr);
    const TagRecord &tag() const { return tag_; }
    bool isActive() const { return active_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TagRecord tag_;
    bool active_;
};

class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *timer_;
    int angle_ = 0;
};

} // namespace marlix
