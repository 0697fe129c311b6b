#pragma once

// The side pane of a wide home: the app's title, "New note", the notes entry with its count,
// Archive, Trash and Add template, the tags with their counts, Settings and help, and the
// account box with Sign out. Every entry reports what it asks for; the home acts on it.

#include "core/note_record.h"
#include "workspace/home/home_glyphs.h"

#include <QAbstractButton>
#include <QPointer>
#include "shell/focus_group.h"

#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;

namespace marlix {

inline constexpr int kSidePaneWidth = 252;

// One row of the pane: an icon (or a coloured dot in its place), a label of up to two lines,
// and an optional count. A selected row has a soft accent background that fades in and out.
class SidePaneEntry : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidePaneEntry(QWidget *parent = nullptr);

    void setGlyph(std::optional<Glyph> glyph);
    // When set, the dot replaces the icon.
    void setDot(std::optional<QColor> colour);
    void setLabel(const QString &label);
    void setCount(std::optional<int> count);
    void setSelected(bool selected);

    const QString &label() const { return label_; }
    std::optional<int> count() const { return count_; }
    bool isSelected() const { return selected_; }
    std::optional<QColor> dot() const { return dot_; }
    // The entry's shape: its rect less the room kept round it for the focus ring.
    QRect shapeRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateAccessibleName();
    int labelWidth(int width) const;

    std::optional<Glyph> glyph_;
    std::optional<QColor> dot_;
    QString label_;
    std::optional<int> count_;
    bool selected_ = false;
    qreal selection_ = 0; // 0 plain .. 1 selected, animated
    QPointer<QVariantAnimation> animation_;
};

// The pane's inputs, in the order the home gives them.
struct SidePaneState {
    QString email;
    std::optional<int> notesCount;
    std::map<QString, int> tagCounts;
    std::vector<TagRecord> tags;
    std::optional<QString> tagFilter;
};

class SidePane : public QWidget {
    Q_OBJECT
public:
    explicit SidePane(QWidget *parent = nullptr);

    void setState(const SidePaneState &state);
    const SidePaneState &state() const { return state_; }

    // Parts, for tests and screenshots.
    QPushButton *newNoteButton() const { return newNote_; }
    SidePaneEntry *notesEntry() const { return notes_; }
    SidePaneEntry *entryFor(const QString &action) const;
    const std::vector<SidePaneEntry *> &tagEntries() const { return tagEntries_; }
    QToolButton *tagsButton() const { return tagsButton_; }
    QToolButton *signOutButton() const { return signOut_; }
    QLabel *emailLabel() const { return email_; }
    QLabel *tagsHeading() const { return tagsHeading_; }

signals:
    void newNoteRequested();
    void allNotesRequested();
    void tagRequested(const QString &tagId);
    // One of the action values ("archive", "trash", "templates", "tags", "settings", "help",
    // "logout").
    void actionRequested(const QString &action);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    SidePaneEntry *addEntry(QVBoxLayout *layout, Glyph glyph, const char *action);
    void refreshTexts();
    void refreshNotesEntry();
    void rebuildTagEntries();

    SidePaneState state_;
    QLabel *title_;
    QPushButton *newNote_;
    SidePaneEntry *notes_;
    std::vector<std::pair<QString, SidePaneEntry *>> actionEntries_;
    QLabel *tagsHeading_;
    QToolButton *tagsButton_;
    QScrollArea *tagsArea_;
    QWidget *tagsColumn_;
    std::vector<SidePaneEntry *> tagEntries_;
    // The tag rows are one Tab stop; Up and Down move between them.
    FocusGroup *tagFocus_;
    QWidget *divider_;
    QWidget *accountBox_;
    QLabel *avatar_;
    QLabel *email_;
    QToolButton *signOut_;
};

// The avatar's letter: the e-mail's first character upper-cased, `empty` for no e-mail.
QString avatarLetter(const QString &email, const QString &empty);

} // namespace marlix
