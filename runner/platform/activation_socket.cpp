#include "platform/activation_socket.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace marlix::runner {

namespace {

constexpr QByteArrayView activateMessage = "activate\n";
constexpr int waitLimitMs = 1000;

} // namespace

ActivationServer::ActivationServer() = default;

ActivationServer::~ActivationServer()
{
    if (server_)
        server_->close();
}

bool ActivationServer::listen(const QString &name)
{
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() < activateMessage.size())
                    return;
                const bool activate = socket->read(activateMessage.size()) == activateMessage;
                socket->disconnectFromServer();
                if (activate)
                    emit activationRequested();
            });
        }
    });
    return true;
}

void requestActivation(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(waitLimitMs))
        return;
    socket.write(activateMessage.data(), activateMessage.size());
    socket.waitForBytesWritten(waitLimitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(waitLimitMs);
}

} // namespace marlix::runner
