#pragma once

// The note id of a tapped reminder, waiting for a home to open it. The reminders layer sets it
// from the notification's tap; the home takes it.

#include <QObject>
#include <QString>

#include <optional>

namespace marlix {

class PendingNoteIdNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<QString> &value() const { return value_; }
    // Notifies on every change of the value.
    void setValue(std::optional<QString> value)
    {
        if (value == value_)
            return;
        value_ = std::move(value);
        emit changed();
    }

signals:
    void changed();

private:
    std::optional<QString> value_;
};

// The process-wide notifier, created on first use and kept until the process ends.
PendingNoteIdNotifier &pendingNoteId();

} // namespace marlix
