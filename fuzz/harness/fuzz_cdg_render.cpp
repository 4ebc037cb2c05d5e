// SPDX-License-Identifier: GPL-3.0-or-later
// CD+G graphics rendered into the working MPEG-1 video: the MP3+G and the WMA+G converters'
// graphics pass (the packs drawn by our CD+G screen, the rescale to the encoder's picture and the
// walk of pictures along the packs' clock). The screen also gets the input directly, cut into
// packs at every byte offset the input gives, and shows a picture after each command.
#include "fuzzcommon.h"

#include "conversion/base/cdgscreen.h"
#include "conversion/decodemp3cdg.h"
#include "conversion/decodewmacdg.h"

#include <QFile>

#include <vector>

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
    // The first byte picks the converter and where the direct feed starts; the rest is the CD+G
    // file.
    {
        CdgScreen screen;
        std::vector<uint8_t> picture(size_t(CdgScreen::kWidth) * CdgScreen::kHeight);
        for (size_t at = 1 + (data[0] >> 1) % CdgScreen::kPackBytes; at < size; at += CdgScreen::kPackBytes)
            if (screen.applyPack(data + at, size - at) && screen.takeChanged())
                screen.render(picture.data(), CdgScreen::kWidth);
    }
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
