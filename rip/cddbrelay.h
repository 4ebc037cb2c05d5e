// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <mutex>
#include <cstddef>
#include <string>
#include <thread>

// A relay on 127.0.0.1 between libcddb and a CDDB server that bounds the whole exchange.
// libcddb's time-out holds for each read only: a server that keeps sending (a reply that never
// ends, or a byte now and then) would keep a lookup for ever. The relay forwards both ways and
// cuts every connection once the server has sent more than maxBytes in all, or once the lookup
// has taken longer than budgetSeconds; libcddb then sees the connection end and fails, and a later
// connection of its own ends at once.
class CddbRelay
{
public:
    CddbRelay(const std::string& host, int port, int budgetSeconds, std::size_t maxBytes);
    ~CddbRelay();
    CddbRelay(const CddbRelay&) = delete;
    CddbRelay& operator=(const CddbRelay&) = delete;

    // The port libcddb connects to, 0 when the relay could not start.
    int port() const { return m_port; }
    // The longest the whole exchange may take, and the most the server may send in it.
    int budgetSeconds() const { return m_budgetMs / 1000; }
    std::size_t maxBytes() const { return m_maxBytes; }
    // Why the exchange was cut, if it was.
    enum Cut { NotCut, TooLarge, TooSlow, Aborted };
    Cut cut() const { return m_cut.load(); }
    bool cutOff() const { return m_cut.load() != NotCut; }
    // Ends the exchange now, from any thread: the connection libcddb holds closes and later ones
    // are refused, so a lookup waiting on the server fails at once.
    void abort();

private:
    void run();
    void serve(int client);
    void cutFor(Cut why); // the first reason stays

    std::string m_host;
    int m_serverPort;
    int m_budgetMs;
    std::size_t m_maxBytes;
    std::size_t m_received = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1}; // written by the destructor: the thread ends
    int m_port = 0;
    long long m_deadline = 0; // monotonic milliseconds
    std::atomic<Cut> m_cut {NotCut};
    std::mutex m_clientLock; // guards m_client against abort() closing it under the relay
    int m_client = -1;
    std::thread m_thread;
};
