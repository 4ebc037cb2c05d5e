// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's version text: the body of the server's version.txt, as versionProcess reads it
// from the network reply, here from a reply that holds the input.
#include "fuzzcommon.h"

#include <QMessageBox>
#include <QNetworkReply>

#include <cstring>

// The reply the updater reads is private; the harness puts its own in place.
#define private public
#include "updater/src/TLUpdater.h"
#undef private

namespace {

class BufferReply : public QNetworkReply
{
public:
    explicit BufferReply(const QByteArray& body)
        : m_body(body)
    {
        open(QIODevice::ReadOnly);
        setFinished(true);
    }
    void abort() override { }
    qint64 bytesAvailable() const override { return m_body.size() - m_at + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, m_body.size() - m_at);
        if (n <= 0)
            return -1;
        std::memcpy(data, m_body.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }

private:
    QByteArray m_body;
    qint64 m_at = 0;
};

// Message boxes are answered at once and the program never ends.
class Updater : public TLUpdater
{
public:
    using TLUpdater::TLUpdater;
    int shown = 0;

protected:
    int runMessageBox(QMessageBox&, const QString&) override
    {
        ++shown;
        return QMessageBox::Ok;
    }
    void endProgram() override { }
};

Updater* g_updater = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tlfuzz::init(true);
    g_updater = new Updater(QStringList {QStringLiteral("1.0.0.20"), QStringLiteral("def")},
        QStringLiteral("file:///nonexistent"), tlfuzz::sandbox());
    g_updater->settingsRead();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BufferReply* reply = new BufferReply(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    g_updater->m_reply = reply;
    const int before = g_updater->shown;
    g_updater->versionProcess();
    if (g_updater->shown != before + 1)
        __builtin_trap(); // every step ends in exactly one message box
    g_updater->m_reply = nullptr;
    delete reply;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
