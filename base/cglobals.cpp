// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/cglobals.h"

#include "equalizer/base/tl_preset_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

#include <cmath>

// Holds the storage for the program's global variables and for the single CGlobals object, with
// the folder lookups and the level/decibel conversions. CGlobals keeps no finished folder path:
// getDocumentsPath() builds it from the current application name at every call, and
// getTempAppPath() builds on that result, so an empty string from the first passes through the
// second. The remaining accessors just store and return strings.
TL_PRESET_DATA g_tlEQPreset;
QString g_csTLProductName;
QString g_csFFMpegExe;
QString g_csFFPlayExe;
QString lastExportPath;
QString g_csINIPath;
QString g_logFilePath;
// Null until initConfig() opens the configuration file; syncConfig() takes null as nothing to
// write.
QSettings* g_eq_settings = nullptr;
double g_dFormantValue = 1.0;

namespace {

// Creates the last level of path when it is missing; true when the folder exists afterwards.
bool ensureOneLevel(const QString& path)
{
    QDir dir(path);
    if (dir.exists())
        return true;
    // mkdir() also returns false for a folder that already exists, so the second exists() counts
    // one made by another process in the meantime as success.
    return QDir().mkdir(path) || dir.exists();
}

} // namespace

CGlobals& CGlobals::getInstance()
{
    // Built at the first call and destroyed at program exit, which is when the destructor deletes
    // the settings.
    static CGlobals instance;
    return instance;
}

// The store's two names are fixed here: setApplicationName() later changes the folders, not where
// the settings are kept.
CGlobals::CGlobals()
    : settings(new QSettings(QStringLiteral("Veltrane"), QStringLiteral("Tunelance")))
    , m_applicationName(QStringLiteral("Tunelance"))
{ }

CGlobals::~CGlobals()
{
    delete settings; // writes pending changes to the store
}

void CGlobals::setApplicationName(QString name)
{
    m_applicationName = std::move(name);
}
QString CGlobals::applicationName() const
{
    return m_applicationName;
}

QString CGlobals::getDocumentsPath() const
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (base.isEmpty())
        return QString();
    // Linux accounts often lack ~/Documents; without it the single-level creation below
    // would fail and leave every folder setting empty.
    if (!QDir(base).exists())
        QDir().mkpath(base);
    const QString p = base + QLatin1Char('/') + m_applicationName;
    return ensureOneLevel(p) ? p : QString();
}

QString CGlobals::getTempAppPath() const
{
    const QString docs = getDocumentsPath();
    if (docs.isEmpty())
        return QString();
    const QString p = docs + QStringLiteral("/temp");
    return ensureOneLevel(p) ? p : QString();
}

QString CGlobals::getAppDataPath() const
{
    const QString p = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ensureOneLevel(p);
    return p;
}

void CGlobals::setSongName(const QString& name, const QString& extension)
{
    m_songName = name;
    m_songExtension = extension;
}
QString CGlobals::songName() const
{
    return m_songName;
}
QString CGlobals::songExtension() const
{
    return m_songExtension;
}

void CGlobals::setQmlDir(const QString& dir)
{
    m_qmlDir = dir;
}
QString CGlobals::qmlDir() const
{
    return m_qmlDir;
}

void CGlobals::setApplicationPath(const QString& path)
{
    m_applicationPath = path;
}
QString CGlobals::applicationPath() const
{
    return m_applicationPath;
}

void CGlobals::setSourceFilePath(QString path)
{
    m_sourceFilePath = std::move(path);
}
QString CGlobals::sourceFilePath() const
{
    return m_sourceFilePath;
}

void CGlobals::setPlayListPath(QString path)
{
    m_playListPath = std::move(path);
}
QString CGlobals::playListPath() const
{
    return m_playListPath;
}

void getSystemDirectory(QString& out, QStandardPaths::StandardLocation location)
{
    QString p = QStandardPaths::writableLocation(location);
    // Takes Qt's application name, not the one CGlobals holds, so the folder matches
    // getDocumentsPath() only while both names agree.
    if (location == QStandardPaths::DocumentsLocation)
        p += QDir::separator() + QCoreApplication::applicationName();
    if (!QDir(p).exists())
        QDir().mkpath(p);
    out = p;
}

double BASSDBToLevel(float dB, float maximum)
{
    // 0 dB gives maximum itself; -20 dB with maximum 1 gives 0.1.
    return maximum * std::pow(10.0, static_cast<double>(dB / 20.0f));
}

double BASSLevelToDB(int level, int maximum)
{
    // The cast comes before the division, as whole numbers would turn 16384 / 32768 into 0; this
    // way it is 0.5, about -6.02 dB. Level 0 gives minus infinity.
    return 20.0 * std::log10(static_cast<double>(level) / maximum);
}

double BASSLevelToDB(float level, float maximum)
{
    // The quotient is formed in single precision and widened only for the logarithm. With a
    // positive maximum, level 0 gives minus infinity and a negative level NaN.
    return 20.0 * std::log10(static_cast<double>(level / maximum));
}
