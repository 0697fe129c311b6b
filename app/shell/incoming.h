#pragma once

// What reaches the app from outside: files dropped on the window (from the runner's channel
// "marlix_note/incoming") and a shared item. Each delivery is a new value, so listeners hear
// the same paths again.

#include "engine/method_channel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace marlix {

inline constexpr const char *kIncomingChannel = "marlix_note/incoming";

class IncomingFilesNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<QStringList> &files() const { return files_; }
    void setFiles(std::optional<QStringList> files);

signals:
    void changed();

private:
    std::optional<QStringList> files_;
};

struct SharedItem {
    QString subject;
    QString text;
};

class IncomingSharedItemNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<SharedItem> &item() const { return item_; }
    void setItem(std::optional<SharedItem> item);

signals:
    void changed();

private:
    std::optional<SharedItem> item_;
};

IncomingFilesNotifier &incomingFiles();
IncomingSharedItemNotifier &incomingSharedItem();

// One call from the runner: "files" with a list sets incomingFiles to its non-empty texts, in
// order; anything else changes nothing. Every call is answered with an empty success.
void handleIncomingCall(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result);

// Serves "marlix_note/incoming" on `messenger` for the life of the process.
void listenIncomingChannel(engine::BinaryMessenger *messenger);

} // namespace marlix
