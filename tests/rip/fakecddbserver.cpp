// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakecddbserver.h"

#include "rip/cddba.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

FakeCddbServer::FakeCddbServer()
{
    m_thread = new QThread;
    m_thread->start();
    moveToThread(m_thread);
}

FakeCddbServer::~FakeCddbServer()
{
    // Called on the test's thread: close the server where it lives, then end the thread.
    QMetaObject::invokeMethod(
        this,
        [this] {
            delete m_server;
            m_server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void FakeCddbServer::setMatches(const QList<Match>& matches)
{
    QMutexLocker lock(&m_mutex);
    m_matches = matches;
}

quint16 FakeCddbServer::start()
{
    quint16 port = 0;
    QMetaObject::invokeMethod(
        this,
        [this, &port] {
            m_server = new QTcpServer;
            connect(m_server, &QTcpServer::newConnection, this, &FakeCddbServer::onNewConnection);
            if (m_server->listen(QHostAddress::LocalHost, 0))
                port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    return port;
}

bool FakeCddbServer::startForLookups()
{
    cddb_opts.server = QStringLiteral("127.0.0.1");
    cddb_opts.port = start();
    // A bound on a lookup that never gets its answer, far above what a loaded machine needs;
    // a server that is down refuses the connection at once and never waits for it.
    cddb_opts.timeout = 60;
    cddb_opts.noCache = true;
    return cddb_opts.port != 0;
}

QStringList FakeCddbServer::commands() const
{
    QMutexLocker lock(&m_mutex);
    return m_commands;
}

void FakeCddbServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            while (socket->canReadLine()) {
                const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                socket->write(answer(line));
            }
        });
        socket->write("201 localhost CDDBP server ready\r\n");
    }
}

QByteArray FakeCddbServer::answer(const QString& line)
{
    QMutexLocker lock(&m_mutex);
    m_commands << line;
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.value(0) == QLatin1String("quit"))
        return "230 bye\r\n";
    if (words.value(0) == QLatin1String("proto"))
        return "201 OK, protocol version now: 6\r\n";
    if (words.value(0) != QLatin1String("cddb"))
        return "500 Unrecognized command\r\n";
    if (words.value(1) == QLatin1String("hello"))
        return "200 hello and welcome\r\n";
    if (words.value(1) == QLatin1String("query")) {
        m_query = line;
        const QString id = words.value(2);
        if (m_matches.isEmpty())
            return "202 No match found\r\n";
        if (m_matches.size() == 1)
            return QStringLiteral("200 misc %1 Artist / Album\r\n").arg(id).toUtf8();
        QByteArray out = "211 close matches found\r\n";
        static const char* categories[] = {"misc", "rock", "data", "folk"};
        for (int i = 0; i < m_matches.size(); ++i)
            out += QStringLiteral("%1 %2 Artist / Album %3\r\n")
                       .arg(QLatin1String(categories[i % 4]), id)
                       .arg(i)
                       .toUtf8();
        return out + ".\r\n";
    }
    if (words.value(1) == QLatin1String("read")) {
        static const QStringList categories
            = {QStringLiteral("misc"), QStringLiteral("rock"), QStringLiteral("data"), QStringLiteral("folk")};
        const int index = qMax(0, categories.indexOf(words.value(2)));
        if (index >= m_matches.size())
            return "401 No such entry\r\n";
        const Match& m = m_matches.at(index);
        const QStringList q = m_query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const int tracks = q.value(3).toInt();
        QString rec = QStringLiteral("210 %1 %2 CD database entry follows\r\n# xmcd\r\n#\r\n# Track frame offsets:\r\n")
                          .arg(words.value(2), words.value(3));
        for (int t = 0; t < tracks; ++t)
            rec += QStringLiteral("#\t%1\r\n").arg(q.value(4 + t));
        rec += QStringLiteral(
            "#\r\n# Disc length: %1 seconds\r\n#\r\n# Revision: 0\r\n# Submitted via: test 1.0\r\n#\r\n")
                   .arg(q.value(4 + tracks));
        rec += QStringLiteral("DISCID=%1\r\nDTITLE=Artist / Album %2\r\nDYEAR=2001\r\nDGENRE=%3\r\n")
                   .arg(words.value(3))
                   .arg(index)
                   .arg(m.genre);
        for (int t = 0; t < tracks; ++t)
            rec += QStringLiteral("TTITLE%1=%2\r\n").arg(t).arg(m.titles.value(t));
        rec += QStringLiteral("EXTD=\r\n");
        for (int t = 0; t < tracks; ++t)
            rec += QStringLiteral("EXTT%1=\r\n").arg(t);
        rec += QStringLiteral("PLAYORDER=\r\n.\r\n");
        return rec.toUtf8();
    }
    return "500 Unrecognized command\r\n";
}

RefusingPort::RefusingPort()
{
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_socket < 0)
        return;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    if (m_socket >= 0)
        ::close(m_socket);
}
