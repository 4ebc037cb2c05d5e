// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <thread>

class QThread;
class QTcpServer;

// A CDDBP server on 127.0.0.1 for the tests, run on a thread of its own because libcddb blocks
// the thread that asks. Each match is a genre and track titles; no match answers 202.
class FakeCddbServer : public QObject
{
    Q_OBJECT
public:
    struct Match
    {
        QString genre;
        QStringList titles;
    };

    FakeCddbServer();
    ~FakeCddbServer() override;

    void setMatches(const QList<Match>& matches);
    // Starts listening; the port, or 0 on failure.
    quint16 start();
    // Starts listening and points every CDDB lookup of the process at this server, with a
    // generous time-out and libcddb's cache off (it would answer a repeated disc id without asking).
    bool startForLookups();
    // The commands received so far, one line each.
    QStringList commands() const;

private:
    void onNewConnection();
    QByteArray answer(const QString& line);

    QThread* m_thread = nullptr;
    QTcpServer* m_server = nullptr;
    mutable QMutex m_mutex;
    QList<Match> m_matches;
    QStringList m_commands;
    QString m_query; // the last query line, for the offsets of the record
};

// A port on 127.0.0.1 that refuses every connection (a CDDB server that is down): bound and never
// listened on, and held while this object lives, so that no server of a test running beside can
// be given it meanwhile. port() is 0 when no port could be bound.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

// A CDDB server on 127.0.0.1 that takes every connection and never says a word: the kernel
// completes the connection (it is listened on) and nothing ever accepts it. Closing it, at the end
// of its life, resets the connections it holds, so a lookup waiting on it then fails.
class SilentPort
{
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    quint16 port() const { return m_port; }
    // Blocks until a client has connected, and takes the connection (still without a word):
    // true, or false when timeoutMs passes first.
    bool waitForConnection(int timeoutMs);
    // Blocks until every connection taken has been closed by its client: true, or false when
    // timeoutMs passes first.
    bool waitUntilAllClosed(int timeoutMs);
    // Takes every connection made so far (still without a word) and says how many there have
    // been in all; it does not wait.
    int connections();

private:
    int m_socket = -1;
    quint16 m_port = 0;
    QList<int> m_clients;
};

// A CDDBP server on 127.0.0.1 (a thread of its own) that greets, then answers a query with a
// list of matches that is gigantic: a million entries, or one line of a gibibyte. It stops when
// the client stops reading or closes, and counts what it sent.
class FloodingCddbServer
{
public:
    enum Flood { MillionEntries, GibibyteLine };
    explicit FloodingCddbServer(Flood flood);
    ~FloodingCddbServer();
    FloodingCddbServer(const FloodingCddbServer&) = delete;
    FloodingCddbServer& operator=(const FloodingCddbServer&) = delete;
    quint16 port() const { return m_port; }
    // Bytes sent after the start of the answer to the query, over all connections.
    qint64 floodSent() const { return m_sent.load(); }

private:
    void run();
    void serve(int client);
    bool sendAll(int client, const char* data, size_t size, bool flood = false);

    Flood m_flood;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<qint64> m_sent {0};
    std::thread m_thread;
};
