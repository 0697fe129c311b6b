#pragma once

// Snack bars: one text at the bottom of the window for a fixed time (4 s, or 12 s for the
// sign-in page's errors). A new one waits for the one showing, unless that is hidden first.

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <deque>

class QLabel;

namespace marlix {

inline constexpr std::chrono::milliseconds kSnackBarDuration{4000};
inline constexpr std::chrono::milliseconds kLongSnackBarDuration{12000};

class SnackBarHost : public QWidget {
    Q_OBJECT
public:
    // The host of the navigator (or, without one, the window) around `context`; made on first use.
    static SnackBarHost *of(QWidget *context);

    explicit SnackBarHost(QWidget *area);

    void show(const QString &text, std::chrono::milliseconds duration);
    void hideCurrent();

    // The text on screen now, if any.
    std::optional<QString> currentText() const;
    int queuedCount() const { return int(queue_.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Entry {
        QString text;
        std::chrono::milliseconds duration;
    };
    void showNext();
    void place();
    void raiseAbovePages();

    QPointer<QWidget> area_;
    QLabel *label_;
    std::deque<Entry> queue_;
    std::optional<Entry> current_;
    std::uint64_t generation_ = 0;
};

void showSnackBar(QWidget *context, const QString &text, std::chrono::milliseconds duration = kSnackBarDuration);
void hideCurrentSnackBar(QWidget *context);

} // namespace marlix
