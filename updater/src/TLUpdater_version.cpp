// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/src/TLUpdater.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QUrl>

namespace {

// version.txt is a line of a few bytes; anything longer is not read.
constexpr qint64 kVersionFileReadLimit = 256;

} // namespace

void TLUpdater::versionRequest()
{
    TLU_TRACE("versionRequest");
    if (!isInternet()) {
        versionCompare();
        return;
    }
    m_requestKind = kVersionFile;
    serverRequest(QStringList {QStringLiteral("version.txt")});
}

bool TLUpdater::isInternet() const
{
    TLU_TRACE("isInternet");
    // A server on this machine needs no network interface.
    const QString host = QUrl(m_requestBase.value(0)).host();
    if (host == QLatin1String("localhost") || QHostAddress(host).isLoopback())
        return true;

    bool usable = false;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            qDebug().noquote() << entry.ip().toString() << entry.netmask().toString();
        if (!entries.isEmpty())
            usable = true;
    }
    return usable;
}

void TLUpdater::versionProcess()
{
    TLU_TRACE("versionProcess");
    QByteArray body = m_reply ? m_reply->read(kVersionFileReadLimit) : QByteArray();
    body.replace('\n', QByteArray());
    const int nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);
    // Surrounding blanks and a Windows line end are not part of the version.
    const QString text = QString::fromLatin1(body).trimmed();
    qDebug().noquote() << "VERSION" << text;

    // The text becomes part of the image's address: only dotted decimal numbers are taken. An
    // empty or unreadable answer says nothing about the latest build and is an error.
    const Version server = settingsVersionConvert(text);
    if (!server.valid) {
        TLU_FAIL("versionProcess",
            (text.isEmpty() ? QStringLiteral("The update server sent an empty version")
                            : QStringLiteral("The update server sent an invalid version: ") + text),
            QStringLiteral("error"));
        return;
    }
    m_server = server;
    versionCompare();
}

void TLUpdater::versionCompare()
{
    TLU_TRACE("versionCompare") << m_installed.text << m_server.text;
    messageBoxShow(compareVersions(m_installed, m_server) < 0 ? QStringLiteral("new") : QStringLiteral("last"));
}
