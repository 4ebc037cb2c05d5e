// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/caudios16file.h"

#include <QFile>
#include <QtEndian>

#include <cstdlib>

// Reduces the whole WAV to a coarse loudness envelope by reading it in equal pieces and averaging
// absolute sample values. It moves the file position that the base class also uses for playback.
bool CAudioS16File::getChannelsData(
    QVector<short>& left, QVector<short>& right, short& maxLeft, short& maxRight, const std::atomic<bool>* abort)
{
    maxLeft = 0;
    maxRight = 0;
    if (!file() || channels() < 1)
        return false;
    const quint64 frames = nrAudioSamples();
    // For 160000 frames a block is 100 frames and a read 400 bytes: 1600 values in stereo, 800 in
    // mono. Below 1600 frames the block is 0 and nothing is appended.
    const quint64 block = frames / kBlocks;
    // A stereo read holds `block` frames; a mono read the same number of samples per value.
    const qint64 readLength = qint64(4 * block);
    if (readLength == 0)
        return true;
    aseek(0);
    const bool mono = channels() == 1;
    QByteArray buffer;
    for (;;) {
        if (abort && abort->load())
            return false;
        buffer = file()->read(readLength);
        const int bytes = buffer.size();
        if (bytes <= 0)
            break;
        const uchar* p = reinterpret_cast<const uchar*>(buffer.constData());
        qint64 sumL = 0;
        qint64 sumR = 0;
        const int samples = bytes / 2;
        for (int i = 0; i < samples; ++i) {
            // Widened to int first, so -32768 becomes 32768 without overflow.
            const int v = std::abs(int(qFromLittleEndian<qint16>(p + 2 * i)));
            if (mono || (i & 1) == 0)
                sumL += v;
            else
                sumR += v;
        }
        if (mono)
            sumR = sumL;
        // Full-scale stereo gives at most 8192 and mono 16384, so the cast to short cannot
        // overflow.
        const short l = short(sumL / bytes);
        const short r = short(sumR / bytes);
        left.append(l);
        right.append(r);
        if (l > maxLeft)
            maxLeft = l;
        if (r > maxRight)
            maxRight = r;
    }
    return true;
}
