#pragma once

// A short reassurance under the account forms: a small lock in teal and the text in muted.

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

namespace marlix {

class SecurityNote : public QWidget {
    Q_OBJECT
public:
    SecurityNote(const QString &text, std::optional<QColor> textColor = std::nullopt,
                 std::optional<QColor> iconColor = std::nullopt, QWidget *parent = nullptr);

    void setText(const QString &text);
    QLabel *label() const { return label_; }
    QColor textColor() const;
    QColor iconColor() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QLabel *label_;
    QWidget *icon_;
    std::optional<QColor> textColor_;
    std::optional<QColor> iconColor_;
};

} // namespace marlix
