// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/src/TLUpdater.h"

#include <QHostAddress>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

// Supplies the updater's settings and the rules that other steps apply to them. The server base is
// looked up in order of precedence, two predicates judge addresses by scheme, host and port, and
// version text is turned into number lists that can be compared. settingsRead must run before a
// server version is stored, because it resets m_server.
const char TLUpdater::kServerEnv[] = "TUNELANCE_UPDATE_SERVER";
const char TLUpdater::kServerSetting[] = "updater/server";

QString TLUpdater::configuredServerBase()
{
    const QString fromEnv = QProcessEnvironment::systemEnvironment().value(QLatin1String(kServerEnv)).trimmed();
    // A variable that is unset, empty or only blanks falls through to the stored setting, and that
    // in turn to kDefaultServer.
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QSettings settings(QStringLiteral("Tunelance"), QStringLiteral("TLUpdater"));
    const QString fromSetting = settings.value(QLatin1String(kServerSetting)).toString().trimmed();
    if (!fromSetting.isEmpty())
        return fromSetting;
    return QString::fromLatin1(kDefaultServer);
}

namespace {

bool isThisMachine(const QUrl& url)
{
    const QString host = url.host();
    // A host name that is not an IP literal gives a null QHostAddress, which is not loopback; no
    // lookup is made.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

} // namespace

bool TLUpdater::checksumOptional(const QUrl& url)
{
    return url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && isThisMachine(url));
}

bool TLUpdater::redirectAllowed(const QUrl& from, const QUrl& to)
{
    return from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("https")
        && from.host().compare(to.host(), Qt::CaseInsensitive) == 0 && from.port(443) == to.port(443);
}

// A dotted version: each part a decimal number of at most nine digits. Anything else is kept as
// text but is not valid; its parts that are numbers still count, the others count 0.
TLUpdater::Version TLUpdater::settingsVersionConvert(const QString& text) const
{
    TLU_TRACE("settingsVersionConvert") << text;
    static const QRegularExpression dottedDecimal(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    Version version;
    version.text = text;
    version.valid = dottedDecimal.match(text).hasMatch();
    const QStringList parts = text.split(QLatin1Char('.'));
    for (const QString& part : parts) {
        bool ok = false;
        // Nine digits reach at most 999999999, which fits in 32 bits.
        const uint value = part.size() <= 9 ? part.toUInt(&ok) : 0;
        version.parts.append(ok ? quint32(value) : 0u);
    }
    return version;
}

int TLUpdater::compareVersions(const Version& a, const Version& b)
{
    const int n = std::max(a.parts.size(), b.parts.size());
    for (int i = 0; i < n; ++i) {
        // Missing parts read as 0, so 1.2 equals 1.2.0, while 1.10 is above 1.9 because 10 > 9.
        const quint32 x = a.parts.value(i, 0);
        const quint32 y = b.parts.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

void TLUpdater::settingsRead()
{
    TLU_TRACE("settingsRead");
    m_installed = settingsVersionConvert(m_installedString);
    // Until a server answer replaces it, the comparison yields 0, so versionCompare without a
    // network reports "last".
    m_server = m_installed;
    qDebug().noquote() << "installed" << m_installed.text << "server" << m_server.text;
}
