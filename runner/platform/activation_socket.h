#pragma once

// How a later copy of the program asks the first one for its window: it connects to the first
// copy's local socket and writes "activate".

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace marlix::runner {

class ActivationServer : public QObject {
    Q_OBJECT
public:
    ActivationServer();
    ~ActivationServer() override;

    // Listens on `name` (a path here, a pipe name on Windows), owner-only. Only the holder of the
    // single-instance lock calls this, so a socket left there is a crashed copy's and is replaced.
    bool listen(const QString &name);

signals:
    void activationRequested();

private:
    std::unique_ptr<QLocalServer> server_;
};

// Writes "activate" to the first copy's socket; gives up after about a second.
void requestActivation(const QString &name);

} // namespace marlix::runner
