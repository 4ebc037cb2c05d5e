// SPDX-License-Identifier: GPL-3.0-or-later
// CD+G graphics rendered into the working MPEG-1 video: the MP3+G and the WMA+G converters'
// graphics pass (FFmpeg's CD+G decoder, the rescale to the encoder's picture and the walk of
// pictures along the packs' clock).
#include "fuzzcommon.h"

#include "conversion/decodemp3cdg.h"
#include "conversion/decodewmacdg.h"

#include <QFile>

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tlfuzz::init();
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the converter; the rest is the CD+G file.
    const QString cdg = tlfuzz::writeInput(QStringLiteral("in.cdg"), data + 1, size - 1);
    const QString mpg = tlfuzz::path(QStringLiteral("out.mpg"));
    if (data[0] & 1) {
        DecodeWmaCdg converter;
        converter.cdgtompeg1(cdg, mpg);
    } else {
        DecodeMp3Cdg converter;
        converter.cdgtompeg1(cdg, mpg);
    }
    QFile::remove(mpg);
    return 0;
}
