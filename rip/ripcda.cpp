/*
 * Readies the rip folder for a disc track and then asks whether the disc carries graphics, which
 * isCdgDisc answers with false for every path. ripTrack therefore returns false on each route, and
 * sets m_errorText only when the folder step fails.
 */
#include "rip/ripcda.h"

#include "app/cglobals.h"

#include <QDir>
#include <QSettings>

RipCda::RipCda(QObject* parent)
    : QObject(parent)
{
}

RipCda::~RipCda() = default;

bool RipCda::ripTrack(const QString& trackPath, bool withGraphics)
{
    // Cleared before the first return, so a failed call leaves no results of an earlier one.
    m_detailsText.clear();
    m_audioFilePath.clear();
    m_videoFilePath.clear();

    QSettings* settings = CGlobals::getInstance().settings;
    const QString ripFolder = settings ? settings->value(QStringLiteral("app_rip_folder")).toString() : QString();
    if (ripFolder.isEmpty() || !QDir().mkpath(ripFolder)) {
        m_errorText = QStringLiteral("Cannot create directory:");
        return false;
    }
    if (!isCdgDisc(trackPath))
        return false;
    Q_UNUSED(withGraphics)
    return false;
}

bool RipCda::isCdgDisc(const QString& trackPath) const
{
    Q_UNUSED(trackPath)
    return false; // no disc reader in this build
}
