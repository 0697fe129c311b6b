#pragma once

// What the account pages add to the form kit: their error texts, the deletion red and the small
// painted icons.

#include "account/screens/form_names.h"
#include "shell/form_page.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>

namespace marlix::account {

// The red accent (ARGB 0xFFFF5252) of the deletion page's fills; error texts take errorRedOf
// (darker in the light theme, where this red is too pale to read).
inline constexpr QRgb kErrorRed = 0xFFFF5252;

// A text of at most `limit` UTF-16 units stays whole; a longer one keeps its first `limit`
// followed by "…".
QString cutErrorText(const QString &text, int limit = 120);

// What an error says about itself: an AccountError's message, else the exception's own text.
QString errorTextOf(const std::exception_ptr &error);

// "Something unexpected went wrong, try again." with the error's text in parentheses on a
// second line (cut to 120 when `cut`).
QString unexpectedErrorText(const std::exception_ptr &error, bool cut = false);

// The form kit's functions, under the names the account pages have always used.
using form::makeCodeField;
using form::makeEmailField;
using form::makeEmailLine;
using form::makeFieldLabel;
using form::makeTitle;
using form::passwordHint;

enum class AccountIconKind { mail, key, shield, computer, phone, copy };

// A small line icon in the accent colour (or the given tone).
class AccountIcon : public QWidget {
    Q_OBJECT
public:
    AccountIcon(AccountIconKind kind, int size, Tone tone = Tone::accent, QWidget *parent = nullptr);

    AccountIconKind kind() const { return kind_; }
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AccountIconKind kind_;
    int size_;
    Tone tone_;
};

// Paints an icon of `kind` into `rect` with `color`.
void paintAccountIcon(QPainter &painter, AccountIconKind kind, const QRectF &rect, const QColor &color);

// The centred head of a page that opens with an icon: the back button, the icon, the title and
// a muted introduction under it.
struct IconHeader {
    ToneLabel *title;
    ToneLabel *intro;
};
IconHeader addIconHeader(AccountPage *page, AccountIconKind icon, int gapAboveIcon);

} // namespace marlix::account
