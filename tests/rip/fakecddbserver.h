// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>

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
