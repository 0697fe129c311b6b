#pragma once

// A small HTTP peer on 127.0.0.1 for the updater's tests: each path answers as told, with or
// without a length, stalling after some bytes or closing the connection early.

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <optional>

namespace marlix::test {

struct PeerAnswer {
    int status = 200;
    QByteArray body;
    bool sendLength = true;
    std::optional<qint64> announcedLength; // a length other than the body's
    std::optional<qint64> stallAfter;      // send this many body bytes, then nothing
    std::optional<qint64> closeAfter;      // send this many body bytes, then close
    bool holdHeaders = false;              // never answer
};

class UpdatePeer : public QObject {
public:
    UpdatePeer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (auto *socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    void answer(const QByteArray &path, PeerAnswer answer) { answers_[path] = std::move(answer); }
    QList<QByteArray> requests;

private:
    void onData(QTcpSocket *socket)
    {
        QByteArray &buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
        buffer.clear();
        QByteArray path = line.split(' ').value(1);
        requests << path;
        const qsizetype query = path.indexOf('?');
        if (query >= 0)
            path.truncate(query);
        if (!answers_.contains(path)) {
            socket->write("HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\nconnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const PeerAnswer &a = answers_[path];
        if (a.holdHeaders)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nconnection: close\r\n";
        if (a.sendLength)
            head += "content-length: " + QByteArray::number(a.announcedLength.value_or(a.body.size())) + "\r\n";
        head += "\r\n";
        socket->write(head);
        QByteArray body = a.body;
        if (a.stallAfter) {
            socket->write(body.left(*a.stallAfter));
            return;
        }
        if (a.closeAfter) {
            socket->write(body.left(*a.closeAfter));
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QMap<QByteArray, PeerAnswer> answers_;
    QMap<QTcpSocket *, QByteArray> buffers_;
};

} // namespace marlix::test
