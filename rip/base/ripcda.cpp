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
    m_bWithCdg = withGraphics;
    m_detailsText.clear();
    m_audioFilePath.clear();
    m_videoFilePath.clear();
    const Importer importer = g_importer.load();
    return importer && importer(this, trackPath, withGraphics);
}
