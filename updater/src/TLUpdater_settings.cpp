#include "updater/src/TLUpdater.h"

#include <limits>

namespace {

// a * b + c, held at the largest value instead of overflowing (a version of many large parts).
qint64 saturatedMulAdd(qint64 a, qint64 b, qint64 c)
{
    qint64 product = 0;
    qint64 sum = 0;
    if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum))
        return std::numeric_limits<qint64>::max();
    return sum;
}

} // namespace

// The number of a dotted version: the last part counts 1, each part further left 100 times the
// one to its right ("1.9.0806" is 11706). A part that is not a decimal number counts 0. A text of
// two parts or fewer stands for the installed version.
TLUpdater::Version TLUpdater::settingsVersionConvert(const QString& text) const
{
    TLU_TRACE("settingsVersionConvert") << text;
    Version version;
    version.text = text;
    QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() <= 2) {
        version.text = m_installedString;
        parts = m_installedString.split(QLatin1Char('.'));
    }
    qint64 weight = 1;
    for (int i = parts.size() - 1; i >= 0; --i) {
        bool ok = false;
        const qint64 value = parts.at(i).toLongLong(&ok);
        if (ok && value > 0)
            version.number = saturatedMulAdd(value, weight, version.number);
        weight = saturatedMulAdd(weight, 100, 0);
    }
    return version;
}

void TLUpdater::settingsRead()
{
    TLU_TRACE("settingsRead");
    m_installed = settingsVersionConvert(m_installedString);
    m_server = m_installed;
    qDebug().noquote() << "installed" << m_installed.text << m_installed.number << "server" << m_server.text
                       << m_server.number;
}
