#include "localhttpserver.h"

#include <QTcpSocket>

LocalHttpServer::LocalHttpServer(QObject* parent)
    : QTcpServer(parent)
{
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { answer(socket); });
        }
    });
}

void LocalHttpServer::serve(const QByteArray& path, const QByteArray& body, int status)
{
    m_answers.insert(path, Answer {status, body});
}

QString LocalHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

void LocalHttpServer::answer(QTcpSocket* socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    const QList<QByteArray> firstLine = request.left(request.indexOf("\r\n")).split(' ');
    const QByteArray path = firstLine.value(1);
    m_requests << QString::fromLatin1(path);

    const Answer found = m_answers.value(path, Answer {404, QByteArray("not here")});
    QByteArray response = "HTTP/1.1 " + QByteArray::number(found.status) + (found.status == 200 ? " OK" : " Failed")
        + "\r\nContent-Type: application/octet-stream" + "\r\nContent-Length: " + QByteArray::number(found.body.size())
        + "\r\nConnection: close\r\n\r\n" + found.body;
    socket->write(response);
    socket->disconnectFromHost();
}
