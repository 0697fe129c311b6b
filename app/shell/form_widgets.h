#pragma once

// The pieces forms are made of: labels in the palette's tones, the red error line, password
// fields with their eye, the filled button that turns into a progress ring while its action runs,
// the code and e-mail fields, titles and field labels.

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include <optional>

class QAction;
class QVariantAnimation;

namespace marlix::form {

enum class Tone { ink, muted, accent, error };

// The colour of `tone` in the theme of `widget`.
QColor toneColorOf(const QWidget *widget, Tone tone);

// A label whose text colour follows the theme: ink, muted, accent or the error red.
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    explicit ToneLabel(Tone tone = Tone::ink, QWidget *parent = nullptr);

    void setTone(Tone tone);
    Tone tone() const { return tone_; }
    QColor toneColor() const;
    // Plain text shown with a line height (1.7 = 170 %); the text is escaped.
    void setSpacedText(const QString &text, qreal lineHeight);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTone();
    Tone tone_;
    bool applying_ = false;
};

// The red line under a field or a form; takes no space while it has no text.
class ErrorLine : public ToneLabel {
    Q_OBJECT
public:
    explicit ErrorLine(QWidget *parent = nullptr, qreal px = 13);

    void setError(const std::optional<QString> &text);
    std::optional<QString> error() const;
};

// A ring that turns while it is shown.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    ProgressRing(int size, qreal stroke, std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);
    ~ProgressRing() override;

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int size_;
    qreal stroke_;
    std::optional<QColor> color_;
    qreal angle_ = 0;
    QVariantAnimation *spin_;
};

// The filled button of a form: while busy it is disabled and shows a white 22 x 22 ring
// (stroke 2) in place of its label.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString &text, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    void setLabel(const QString &text);
    const QString &label() const { return label_; }
    ProgressRing *ring() const { return ring_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString label_;
    bool busy_ = false;
    ProgressRing *ring_;
};

// A password field: obscured with "•" until its eye at the end flips it, the hint of eight dots.
class PasswordField : public QLineEdit {
    Q_OBJECT
public:
    explicit PasswordField(QWidget *parent = nullptr);

    bool isObscured() const { return echoMode() == QLineEdit::Password; }
    void setObscuredState(bool obscured);
    QAction *eyeAction() const { return eye_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QAction *eye_;
};

// The field a one-time code is typed into: centred monospace with spaced letters.
QLineEdit *makeCodeField(qreal px, qreal letterSpacing, QWidget *parent);

// The hint of every password field: eight bullets.
QString passwordHint();

// A title in "Fraunces" bold of `px`.
ToneLabel *makeTitle(const QString &text, qreal px, QWidget *parent, Qt::Alignment alignment = Qt::AlignCenter);
// A field label: 13 px bold; it names its buddy for readers too.
QLabel *makeFieldLabel(const QString &text, QWidget *buddy, QWidget *parent);
// An e-mail field: large body text, the e-mail keyboard and its sample address as the hint.
QLineEdit *makeEmailField(const QString &objectName, QWidget *parent);
// The e-mail as shown on a page: bold, centred and always left to right.
ToneLabel *makeEmailLine(const QString &email, qreal px, QWidget *parent);

} // namespace marlix::form
