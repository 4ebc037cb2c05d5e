// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bit rates chosen in the export dialog, in kbit/s; 0 means "not chosen" and gives ffmpeg
// no bit-rate argument.
struct ExportParamaters
{
    int audioBitRate = 0;
    int videoBitRate = 0;
};
