// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakecddbserver.h"

#include "rip/cddba.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Gives the lookup tests four loopback TCP peers: a scripted server that answers commands, a port
// that refuses, one that accepts and stays silent, and one that pours out an oversized answer. The
// scripted server handles its sockets on its own Qt thread, and each received line goes through
// answer(), which shares matches and commands with the test's thread under one mutex. The others
// use plain sockets; the flooding one runs its own thread, which a wake pipe stops. In each case a
// port of 0 tells the test that setup failed.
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
            // The sockets handed out by nextPendingConnection() are children of the server, so
            // they go with it, on the thread that handles their events. If start() was never
            // called the pointer is null and the delete does nothing.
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
    // The caller waits until the lambda has run, so the captured reference to port stays valid.
    // Calling this from the server's own thread would deadlock.
    QMetaObject::invokeMethod(
        this,
        [this, &port] {
            // Created inside the lambda so that it belongs to the server's thread, whose event
            // loop then delivers newConnection.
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
    // These options are global to the process and are not put back afterwards; a test that wants
    // another port or time-out sets it after this call.
    cddb_opts.server = QStringLiteral("127.0.0.1");
    cddb_opts.port = start();
    // A bound on a lookup that never gets its answer, far above what a loaded machine needs;
    // a server that is down refuses the connection at once and never waits for it.
    cddb_opts.timeout = 60;
    cddb_opts.noCache = true;
    cddb_opts.maxReply = kCddbMaxReply;
    return cddb_opts.port != 0;
}

QStringList FakeCddbServer::commands() const
{
    QMutexLocker lock(&m_mutex);
    return m_commands;
}

void FakeCddbServer::onNewConnection()
{
    // One signal may stand for several waiting connections, so take them until none is left.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A readyRead may bring half a line or several: an unfinished line stays buffered
            // until its end arrives, and complete ones are answered in order.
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
    // Held for the whole answer, so a setMatches() from the test's thread cannot change the list
    // halfway through a reply. Missing words read as empty strings through value() and fall
    // through to an error reply.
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
        // Kept for the "cddb read" that follows, which names only a category and an id. It is
        // shared by all connections: a read uses the latest query, whoever sent it.
        m_query = line;
        const QString id = words.value(2);
        if (m_matches.isEmpty())
            return "202 No match found\r\n";
        if (m_matches.size() == 1)
            return QStringLiteral("200 misc %1 Artist / Album\r\n").arg(id).toUtf8();
        QByteArray out = "211 close matches found\r\n";
        static const char* categories[] = {"misc", "rock", "data", "folk"};
        // The category carries the match's index back in the later read: match 1 is listed as
        // "rock", and "cddb read rock ..." finds index 1 again. Four categories tell at most four
        // matches apart.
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
        // An unknown category gives -1, raised here to 0, the first match. With no matches set, 0
        // is already past the end and the answer is 401.
        const int index = qMax(0, categories.indexOf(words.value(2)));
        if (index >= m_matches.size())
            return "401 No such entry\r\n";
        const Match& m = m_matches.at(index);
        const QStringList q = m_query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // In "cddb query ID 3 150 750 1200 20" word 3 is the track count, words 4 to 6 are the
        // offsets and word 7 (4 + 3) is the length in seconds.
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
        // One line for each track of the query, however many titles the match has: a missing title
        // is sent empty.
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
    // The zeroed address asks for port 0, so the system picks a free one; getsockname() then
    // overwrites address with the real port, in network byte order.
    if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

namespace {

// A socket listening on 127.0.0.1 at a free port; -1 on failure.
int listenOnLoopback(quint16* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is handed out only after all three calls succeed, so on failure the caller's value
    // stays untouched.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

} // namespace

SilentPort::SilentPort()
{
    m_socket = listenOnLoopback(&m_port);
}

SilentPort::~SilentPort()
{
    for (int client : qAsConst(m_clients))
        ::close(client);
    if (m_socket >= 0)
        ::close(m_socket);
}

bool SilentPort::waitForConnection(int timeoutMs)
{
    if (m_socket < 0)
        return false;
    pollfd pending {m_socket, POLLIN, 0};
    int ready = 0;
    // A signal restarts the wait with the full time-out. A connection already in the backlog makes
    // poll() return at once, so a time-out of 0 just tests for one.
    do
        ready = ::poll(&pending, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return false;
    // Kept open until the destructor: closing it here would end the client's wait.
    m_clients.append(client);
    return true;
}

int SilentPort::connections()
{
    // Empties the backlog. Closed clients are never removed from the list, so its size is the
    // total so far.
    while (waitForConnection(0)) { }
    return m_clients.size();
}

bool SilentPort::waitUntilAllClosed(int timeoutMs)
{
    // Covers only connections already taken; with none it returns true at once. The time-out
    // starts anew for each poll().
    for (int client : qAsConst(m_clients)) {
        // The client sends its greeting's answer or nothing at all: read until its end.
        for (;;) {
            pollfd open {client, POLLIN, 0};
            const int ready = ::poll(&open, 1, timeoutMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char buffer[512];
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                break; // closed (or reset) by the client
        }
    }
    return true;
}

FloodingCddbServer::FloodingCddbServer(Flood flood)
    : m_flood(flood)
{
    m_listen = listenOnLoopback(&m_port);
    // On failure no thread starts, and the destructor closes whatever was opened. The thread is
    // started last, since run() uses these descriptors at once.
    if (m_listen < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        m_port = 0;
        return;
    }
    m_thread = std::thread(&FloodingCddbServer::run, this);
}

FloodingCddbServer::~FloodingCddbServer()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        // The byte is never read, so the pipe stays readable and whichever poll() the thread
        // reaches next sees it. The join must come before the closes below, as the thread still
        // uses the descriptors.
        while (::write(m_wake[1], &stop, 1) < 0 && errno == EINTR) { }
        m_thread.join();
    }
    for (int fd : {m_listen, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void FloodingCddbServer::run()
{
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno == EINTR)
            continue;
        if (p[1].revents)
            return;
        // Non-blocking, so that sending and receiving wait in poll(), where the wake pipe can
        // interrupt them. Clients are served one after another.
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            continue;
        serve(client);
        ::close(client);
    }
}

// Sends all of data; false once the client is gone, stops reading or the server is stopped. The
// bytes of the flood count as they leave, a block cut short included.
bool FloodingCddbServer::sendAll(int client, const char* data, size_t size, bool flood)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would
        // by default end the test process.
        const ssize_t n = ::send(client, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            if (flood)
                m_sent += n;
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false;
        // The send buffer is full. There is no time-out: a client that merely stops reading keeps
        // the thread here until it reads again, closes, or the server is stopped.
        pollfd p[2] = {{client, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) <= 0 || p[1].revents || (p[0].revents & (POLLERR | POLLHUP)))
            return false;
    }
    return true;
}

void FloodingCddbServer::serve(int client)
{
    if (!sendAll(client, "201 flooding CDDBP server ready\r\n", 33))
        return;
    QByteArray line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::recv(client, &c, 1, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
        // No byte yet: wait for one or for the stop, keeping the part of the line read so far.
        if (n < 0) {
            pollfd p[2] = {{client, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(p, 2, -1) <= 0 || p[1].revents)
                return;
            continue;
        }
        if (c != '\n') {
            line += c;
            continue;
        }
        const QByteArray command = line.trimmed().toLower();
        line.clear();
        QByteArray reply;
        if (command.startsWith("cddb hello"))
            reply = "200 hello\r\n";
        else if (command.startsWith("proto"))
            reply = "201 OK, protocol version now: 6\r\n";
        else if (command.startsWith("quit"))
            reply = "230 bye\r\n";
        else if (!command.startsWith("cddb query"))
            reply = "500 unknown command\r\n";
        // An empty reply marks the one command left, the query, which gets the flood below.
        if (!reply.isEmpty()) {
            if (!sendAll(client, reply.constData(), static_cast<size_t>(reply.size())))
                return;
            continue;
        }
        if (!sendAll(client, "211 close matches found\r\n", 25))
            return;
        // The flood, in blocks of 64 KiB: a million matches of one disc, or a gibibyte of one line.
        const QByteArray entry("misc 0badc0de Artist / Album\r\n");
        // Only whole entries go into a block: 65536 / 30 gives 2184 entries, 65520 bytes, so
        // repeated blocks never split an entry.
        const QByteArray block = m_flood == MillionEntries ? entry.repeated(65536 / entry.size()) : QByteArray(65536, 'x');
        const qint64 total = m_flood == MillionEntries ? qint64(1000000) * entry.size() : qint64(1) << 30;
        // The last block is cut to fit: a million entries are 30000000 bytes, 457 full blocks and
        // 57360 bytes, which is 1912 whole entries. The single line is 16384 full blocks.
        for (qint64 sent = 0; sent < total; sent += block.size()) {
            if (!sendAll(client, block.constData(), static_cast<size_t>(qMin<qint64>(block.size(), total - sent)), true))
                return;
        }
        // Ends the long line, then the list with its lone dot; a client that read everything may
        // go on to send another command.
        if (!sendAll(client, "\r\n.\r\n", 5))
            return;
    }
}
