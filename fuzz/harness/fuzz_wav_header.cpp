// SPDX-License-Identifier: GPL-3.0-or-later
// The working WAV files' header: the header parser on the bytes, and the reader the converters
// use on a file.
#include "fuzzcommon.h"

#include "conversion/base/wavfilereader.h"
#include "platform/wav/wavheader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tlfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tlwav::HeaderInfo info;
    const tlwav::ParseResult r = tlwav::parseHeader(size ? data : nullptr, size, info);
    if (!tlwav::describe(r))
        __builtin_trap();
    if (r == tlwav::ParseResult::Ok) {
        // A header that parses describes itself: rebuilt from what was read it parses the same.
        const tlwav::Header h = tlwav::makeHeader(info.format, info.sizes);
        tlwav::HeaderInfo again;
        if (tlwav::parseHeader(h.data(), h.size(), again) != tlwav::ParseResult::Ok
            || again.format.channels != info.format.channels || again.format.sampleRate != info.format.sampleRate
            || again.format.bitsPerSample != info.format.bitsPerSample)
            __builtin_trap();
    }

    WavFileReader reader;
    if (reader.openAudioFile(tlfuzz::writeInput(QStringLiteral("in.wav"), data, size))) {
        if (r != tlwav::ParseResult::Ok)
            __builtin_trap(); // the reader must not accept what the parser refuses
        reader.read(4096);
        reader.readAll();
    } else if (reader.errorText().isEmpty()) {
        __builtin_trap(); // a refusal always says why
    }
    return 0;
}
