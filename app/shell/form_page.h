#pragma once

// A form page: a scrollable centred column that the page fills row by row (header, labelled
// fields, error lines, one submit button), and the keyboard wiring of a form: Enter in a field
// goes to the next one or submits, never while the submit button is busy.

#include "shell/form_widgets.h"

#include <QScrollArea>

#include <functional>
#include <initializer_list>

class QVBoxLayout;

namespace marlix {
class AppBackButton;
}

namespace marlix::form {

// What addField adds: the label above the field (empty until the page sets its texts), the muted
// support text under the field when asked for, and the error line.
struct FormField {
    QLabel *label = nullptr;
    ToneLabel *support = nullptr;
    ErrorLine *error = nullptr;
};

// A text and a link after it, centred on one line ("No account yet?" "Sign up").
struct LinkRow {
    ToneLabel *text = nullptr;
    QPushButton *link = nullptr;
};

class FormPage : public QScrollArea {
    Q_OBJECT
public:
    // A column of at most `maxWidth` pixels; pages add their rows to column() or through add….
    explicit FormPage(QWidget *parent = nullptr, int maxWidth = 440);
    // A page that fills `screen` edge to edge: the usual start of a form screen.
    static FormPage *fill(QWidget *screen, int maxWidth = 440);

    QVBoxLayout *column() const { return column_; }
    QWidget *body() const { return body_; }

    void addSpacing(int px);
    void add(QWidget *widget, Qt::Alignment alignment = {});
    // The back button and the title in one row; the title is returned.
    ToneLabel *addHeaderRow(qreal titlePx);
    // The back button alone, at the leading edge.
    AppBackButton *addBackButton();
    // A centred title.
    ToneLabel *addTitle(qreal px);
    // A centred text in `tone` of `px` (an introduction, a subtitle, a note).
    ToneLabel *addText(Tone tone, qreal px);
    // The label, the field and its 12 px error line named `errorName`; with `supportLines`, room
    // for that many lines of muted 12 px text between the field and the error line.
    FormField addField(QWidget *field, const QString &errorName, int supportLines = 0);
    ErrorLine *addErrorLine(const QString &objectName, qreal px = 13, Qt::Alignment alignment = {});
    BusyButton *addSubmit(const QString &objectName);
    // The text in `tone` of 14 px and the text button named `linkName`.
    LinkRow addLinkRow(Tone tone, const QString &linkName);
    // Ends the column: what is left of the height stays below the rows.
    void finish();

    // Clicking `button` calls `submit`; Enter in each of `fields` moves the focus to the next one,
    // and in the last one submits unless the button is busy.
    void setSubmit(BusyButton *button, std::function<void()> submit, std::initializer_list<QLineEdit *> fields);
    // Enter in any of `fields` submits unless the button is busy (where each field may be the last).
    void submitOnEnter(std::initializer_list<QLineEdit *> fields);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void submitUnlessBusy();

    static constexpr int kMargin = 24;
    QWidget *body_;
    QWidget *holder_;
    QVBoxLayout *column_;
    int maxWidth_;
    BusyButton *submitButton_ = nullptr;
    std::function<void()> submit_;
};

} // namespace marlix::form
