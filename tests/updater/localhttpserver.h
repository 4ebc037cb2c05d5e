// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A minimal HTTP/1.1 server on 127.0.0.1 for the updater tests: answers GET requests from a table
// of paths, 404 for the rest, and records every path asked for. One request per connection.
class LocalHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit LocalHttpServer(QObject* parent = nullptr);

    // Serves body at path with the given status code.
    void serve(const QByteArray& path, const QByteArray& body, int status = 200);
    // Answers path with "302 Found" and the given Location.
    void serveRedirect(const QByteArray& path, const QByteArray& location);
    // Announces size bytes at path but sends them one at a time, one every intervalMs.
    void serveDrip(const QByteArray& path, qint64 size, int intervalMs);
    // The base address of the server, "http://127.0.0.1:<port>".
    QString baseUrl() const;
    const QStringList& requests() const { return m_requests; }

private:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray location;
        qint64 dripSize = -1;
        int dripMs = 0;
    };

    void answer(QTcpSocket* socket);

    QHash<QByteArray, Answer> m_answers;
    QStringList m_requests;
};
