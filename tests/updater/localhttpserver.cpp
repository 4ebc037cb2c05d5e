// SPDX-License-Identifier: GPL-3.0-or-later
#include "localhttpserver.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

LocalHttpServer::LocalHttpServer(QObject* parent)
    : QTcpServer(parent)
{
    // Port 0 lets the system pick a free port, which baseUrl then reports.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this]() {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { answer(socket); });
        }
    });
}

void LocalHttpServer::serve(const QByteArray& path, const QByteArray& body, int status)
{
    m_answers.insert(path, Answer {status, body, QByteArray(), -1, 0});
}

void LocalHttpServer::serveRedirect(const QByteArray& path, const QByteArray& location)
{
    m_answers.insert(path, Answer {302, QByteArray("moved"), location, -1, 0});
}

void LocalHttpServer::serveDrip(const QByteArray& path, qint64 size, int intervalMs)
{
    m_answers.insert(path, Answer {200, QByteArray(), QByteArray(), size, intervalMs});
}

QString LocalHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

void LocalHttpServer::answer(QTcpSocket* socket)
{
    // A request may arrive in pieces; they are joined until the blank line that ends the header.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> firstLine = request.left(request.indexOf("\r\n")).split(' ');
    const QByteArray path = firstLine.value(1);
    m_requests << QString::fromLatin1(path);

    const Answer found = m_answers.value(path, Answer {404, QByteArray("not here"), QByteArray(), -1, 0});
    // A dripSize of -1 marks an ordinary answer, whose length is that of its body.
    const qint64 length = found.dripSize >= 0 ? found.dripSize : found.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(found.status)
        + (found.status == 200        ? " OK"
                : found.status == 302 ? " Found"
                                      : " Failed")
        + "\r\nContent-Type: application/octet-stream" + "\r\nContent-Length: " + QByteArray::number(length);
    if (!found.location.isEmpty())
        head += "\r\nLocation: " + found.location;
    head += "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    if (found.dripSize < 0) {
        socket->write(found.body);
        // Closes only after the bytes still waiting have been written.
        socket->disconnectFromHost();
        return;
    }
    // One byte per tick until the client goes away (or, at length, the announced size is sent).
    auto* timer = new QTimer(socket);
    QPointer<QTcpSocket> guard(socket);
    // Shared because the count must outlive this call and change from tick to tick.
    auto sent = std::make_shared<qint64>(0);
    connect(timer, &QTimer::timeout, socket, [guard, timer, sent, length]() {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        guard->write("x", 1);
        // With a length of 3, the third tick sends the last byte and closes.
        if (++*sent >= length) {
            timer->stop();
            guard->disconnectFromHost();
        }
    });
    timer->start(found.dripMs);
}
