// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/base/ripcda.h"

#include <atomic>

namespace {
std::atomic<RipCda::Importer> g_importer {nullptr};
}

RipCda::RipCda(QObject* parent)
    : QObject(parent)
{ }

RipCda::~RipCda() = default;

void RipCda::setImporter(Importer importer)
{
    g_importer = importer;
}

bool RipCda::ripTrack(const QString& trackPath, bool withGraphics)
{
    // The previous track's results are cleared first, so the early failure below leaves no old
    // file paths behind.
    m_bWithCdg = withGraphics;
    m_errorText.clear();
    m_detailsText.clear();
    m_audioFilePath.clear();
    m_videoFilePath.clear();
    // Read once, so the pointer tested is the one called, even if setImporter() runs on another
    // thread meanwhile.
    const Importer importer = g_importer.load();
    if (!importer) {
        m_errorText
            = tr("The CD track %1 cannot be imported: this program was built without CD ripping.").arg(trackPath);
        return false;
    }
    return importer(this, trackPath, withGraphics);
}
