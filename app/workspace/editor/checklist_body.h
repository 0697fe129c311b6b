#pragma once

// The body of a checklist note: one line per row (number, checkbox, label, text, remove button),
// a strike-through over checked rows drawn per visual line, and the add button.

#include "workspace/editor/directional_text_field.h"

#include <QColor>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace marlix {

class NoteEditorController;
struct ChecklistRow;

// A row's text field; while struck it draws one line through each visual line of its text,
// from the right edge for right-to-left text.
class StrikeThroughField : public DirectionalTextField {
    Q_OBJECT
public:
    using DirectionalTextField::DirectionalTextField;
    void setStruck(bool struck, const QColor &color);
    bool isStruck() const { return struck_; }
    // The segments drawn, in viewport coordinates (for tests and screenshots).
    std::vector<QLineF> strikeLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool struck_ = false;
    QColor color_;
};

class ChecklistRowWidget : public QWidget {
    Q_OBJECT
public:
    ChecklistRowWidget(NoteEditorController *editor, ChecklistRow *row, QWidget *parent = nullptr);

    ChecklistRow *row() const { return row_; }
    std::uint64_t rowSerial() const { return rowSerial_; }
    StrikeThroughField *field() const { return field_; }
    QCheckBox *checkBox() const { return check_; }
    QToolButton *removeButton() const { return remove_; }
    void refresh(std::optional<int> number, bool readOnly);

signals:
    // Enter in the row's field.
    void submitted();

private:
    NoteEditorController *editor_;
    ChecklistRow *row_;
    std::uint64_t rowSerial_;
    QLabel *number_ = nullptr;
    QCheckBox *check_ = nullptr;
    QLabel *label_ = nullptr;
    StrikeThroughField *field_;
    QToolButton *remove_ = nullptr;
};

class ChecklistBody : public QWidget {
    Q_OBJECT
public:
    explicit ChecklistBody(NoteEditorController *editor, QWidget *parent = nullptr);

    // Rebuilds the lines when the rows changed, else updates numbers and marks in place.
    void refresh();
    const std::vector<ChecklistRowWidget *> &rowWidgets() const { return rowWidgets_; }
    QPushButton *addButton() const { return add_; }
    // Adds a row at the end (Enter in a row, or the add button) and puts the focus in it.
    void startNewRow();

private:
    NoteEditorController *editor_;
    QVBoxLayout *rowsLayout_;
    QPushButton *add_;
    std::vector<ChecklistRowWidget *> rowWidgets_;
    std::vector<std::uint64_t> shownRows_;
};

} // namespace marlix
