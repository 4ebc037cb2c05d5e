// SPDX-License-Identifier: GPL-3.0-or-later
// The frame index file beside a working video file, read as the player reads it: the header,
// the records in order, and the seek base of a frame.
#include "fuzzcommon.h"

#include "conversion/cffvideoindexfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tlfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = tlfuzz::writeInput(QStringLiteral("in.idx"), data, size);
    CffVideoIndexFile index;
    if (!index.openFile(path, false))
        return 0;
    VIDEO_INDEX_HEADER header;
    if (!index.read_header(&header))
        return 0;
    VIDEO_FRAME_IDX frame;
    uint32_t records = 0;
    while (records < 4096 && index.read_next_frame(&frame))
        ++records;
    // Seek bases for the frames the header and the records name, in range or not.
    const uint32_t asks[] = {0, 1, records, records ? records - 1 : 0, header.frameCount,
        header.frameCount ? header.frameCount - 1 : 0, frame.frameNumber, frame.lastKeyFrame, 0xFFFFFFFFu};
    for (uint32_t n : asks) {
        VIDEO_FRAME_IDX base;
        index.getBaseKeyIdx(n, &base);
    }
    index.closeFile();
    return 0;
}
