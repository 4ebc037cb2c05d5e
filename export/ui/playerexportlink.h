// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/exportplayerlink.h"

// The export's view of the process-wide player (PlayController).
class PlayerExportLink : public ExportPlayerLink
{
public:
    void onStartExport() override;
    void onEndExport() override;
    CMediaSource* mediaSource() override;
    void getPlayContext(unsigned& end, float& timeFactor, float& fps) override;
    std::function<void(HSTREAM)> exportEqualizer() override;
};
