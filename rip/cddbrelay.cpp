// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/cddbrelay.h"

#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds left before deadline, at least 0.
int leftMs(long long deadline)
{
    const long long left = deadline - nowMs();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Writes all of data, waiting on a full socket only until the deadline.
bool sendAll(int fd, const char* data, size_t size, long long deadline)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p {fd, POLLOUT, 0};
            const int left = leftMs(deadline);
            if (left > 0 && ::poll(&p, 1, left) > 0)
                continue;
        }
        return false;
    }
    return true;
}

// A connection to host:port made within the deadline, -1 on failure or once wake is readable.
int connectTo(const std::string& host, int port, long long deadline, int wake)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        bool connected = false;
        if (errno == EINPROGRESS) {
            pollfd p[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
            int error = 0;
            socklen_t len = sizeof error;
            connected = ::poll(p, 2, leftMs(deadline)) > 0 && !p[1].revents
                && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        }
        if (!connected) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

} // namespace

CddbRelay::CddbRelay(const std::string& host, int port, int budgetSeconds, std::size_t maxBytes)
    : m_host(host)
    , m_serverPort(port)
    , m_budgetMs(budgetSeconds > 0 ? budgetSeconds * 1000 : 1000)
    , m_maxBytes(maxBytes)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0
        || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
        return;
    }
    m_port = ntohs(addr.sin_port);
    m_deadline = nowMs() + m_budgetMs;
    m_thread = std::thread(&CddbRelay::run, this);
}

CddbRelay::~CddbRelay()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        while (::write(m_wake[1], &stop, 1) < 0 && errno == EINTR) { }
        m_thread.join();
    }
    for (int fd : {m_listen, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void CddbRelay::abort()
{
    if (!m_thread.joinable())
        return;
    Cut expected = NotCut;
    m_cut.compare_exchange_strong(expected, Aborted);
    const char stop = 1;
    while (::write(m_wake[1], &stop, 1) < 0 && errno == EINTR) { }
    // The relay may be held where it cannot see the wake (resolving the server's name): the
    // client's connection is ended here, and the listening socket refuses libcddb's next one.
    std::lock_guard<std::mutex> lock(m_clientLock);
    if (m_client >= 0)
        ::shutdown(m_client, SHUT_RDWR);
    ::shutdown(m_listen, SHUT_RDWR);
}

void CddbRelay::run()
{
    // libcddb connects again when the server closed the connection between two commands.
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents)
            return;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (m_cut.load() == Aborted)
                return;
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_clientLock);
            m_client = client;
        }
        if (m_cut.load() == Aborted)
            ::shutdown(client, SHUT_RDWR);
        else
            serve(client);
        std::lock_guard<std::mutex> lock(m_clientLock);
        ::close(client);
        m_client = -1;
    }
}

void CddbRelay::cutFor(Cut why)
{
    Cut expected = NotCut;
    m_cut.compare_exchange_strong(expected, why);
}

void CddbRelay::serve(int client)
{
    // Once cut, the exchange is over: a later connection of libcddb's ends before the greeting
    // and the server is not asked again.
    if (cutOff())
        return;
    const int server = leftMs(m_deadline) > 0 ? connectTo(m_host, m_serverPort, m_deadline, m_wake[0]) : -1;
    if (server < 0) {
        if (leftMs(m_deadline) == 0)
            cutFor(TooSlow);
        return; // libcddb sees the connection end before the greeting
    }
    char buffer[16384];
    // The server's answer goes on a line at a time: libcddb gives up on a line longer than it
    // reads, and would do so before an endless line passed the limit here, saying only that the
    // answer was not understood.
    std::string partLine;
    for (;;) {
        pollfd p[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int ready = ::poll(p, 3, leftMs(m_deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            cutFor(TooSlow); // the lookup's time is up
            break;
        }
        if (p[2].revents)
            break;
        if (p[1].revents) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                sendAll(client, partLine.data(), partLine.size(), m_deadline); // what the server ended with
                break;
            }
            m_received += static_cast<size_t>(n);
            if (m_received > m_maxBytes) {
                cutFor(TooLarge);
                break;
            }
            partLine.append(buffer, static_cast<size_t>(n));
            const size_t end = partLine.rfind('\n');
            if (end == std::string::npos)
                continue;
            if (!sendAll(client, partLine.data(), end + 1, m_deadline))
                break;
            partLine.erase(0, end + 1);
        }
        if (p[0].revents) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0 || !sendAll(server, buffer, static_cast<size_t>(n), m_deadline))
                break;
        }
    }
    ::close(server);
}
