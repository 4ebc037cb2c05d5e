// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/testyuv2rgb.h"

#include "conversion/base/ffmpegholders.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Both sides are even, so the 4:2:0 chroma planes are exactly 160 × 120.
const int kGenWidth = 320;
const int kGenHeight = 240;
const int kGenPictures = 100;
// Raw RGB24 carries no header, so the source size has to be agreed beforehand; a file of another
// size would be cut at the wrong places.
const int kRgbSrcWidth = 300;
const int kRgbSrcHeight = 240;
// Guards the raw files against sizes whose buffers would not fit an int.
const int kMaxSide = 16384;

// Planes from av_image_alloc: one block freed through the first plane.
struct Image
{
    // Null at the start, so the destructor has nothing to free when alloc() was not called or
    // failed.
    uint8_t* data[4] = {nullptr, nullptr, nullptr, nullptr};
    int linesize[4] = {0, 0, 0, 0};
    ~Image() { av_freep(&data[0]); }
    // Lines are aligned to 16 bytes, so a line can be longer than its pixels. A 300 pixel RGB24
    // row holds 900 bytes, which is no multiple of 16, hence the row-by-row writing in
    // writeRows().
    bool alloc(int w, int h, AVPixelFormat fmt) { return av_image_alloc(data, linesize, w, h, fmt, 16) >= 0; }
};

// Logs both formats and sizes on failure and returns null, so callers just have to return false.
ff::SwsContextPtr makeScaler(int sw, int sh, AVPixelFormat sf, int dw, int dh, AVPixelFormat df)
{
    ff::SwsContextPtr sws(sws_getContext(sw, sh, sf, dw, dh, df, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!sws)
        qDebug().noquote() << QString(
            "Impossible to create scale context for the conversion fmt:%1 s:%2 %3 -> fmt:%4 s:%5 %6")
                                  .arg(av_get_pix_fmt_name(sf))
                                  .arg(sw)
                                  .arg(sh)
                                  .arg(av_get_pix_fmt_name(df))
                                  .arg(dw)
                                  .arg(dh);
    return sws;
}

// Writes `lines` rows of `bytes` each, skipping the line padding.
bool writeRows(QFile& f, const uint8_t* plane, int lineSize, int bytes, int lines)
{
    for (int y = 0; y < lines; ++y) {
        // The row offset is computed in size_t, so large planes do not overflow an int. A short
        // write counts as a failure and ends the plane at once.
        if (f.write(reinterpret_cast<const char*>(plane + size_t(y) * size_t(lineSize)), bytes) != bytes)
            return false;
    }
    return true;
}

void reportSuccess(AVPixelFormat fmt, int w, int h, const QString& path)
{
    qDebug().noquote() << QString("Scaling succeeded. Play the output file with the command:\n"
                                  "ffplay -f rawvideo -pix_fmt %1 -video_size %2x%3 %4\n")
                              .arg(av_get_pix_fmt_name(fmt))
                              .arg(w)
                              .arg(h)
                              .arg(path);
}

} // namespace

bool TestYuv2Rgb::parseSize(const QString& sizeText, int* width, int* height)
{
    // "640x480" gives two parts; "640" gives one and "640x480x2" three, and both are refused. The
    // separator is a lower-case x, so "640X480" is refused too.
    const QStringList parts = sizeText.split('x');
    if (parts.size() != 2)
        return false;
    bool okW = false, okH = false;
    const int w = parts[0].toInt(&okW);
    const int h = parts[1].toInt(&okH);
    // At the largest size an RGB24 picture has 16384 × 16384 × 3 = 805306368 bytes, which still
    // fits an int. The outputs are written after this test, so a failed parse leaves the caller's
    // values alone.
    if (!okW || !okH || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return false;
    *width = w;
    *height = h;
    return true;
}

bool TestYuv2Rgb::convert(const QString& dstPath, const QString& sizeText)
{
    int dw = 0, dh = 0;
    // Checked before the destination is opened, because opening truncates it: a bad size leaves an
    // existing file as it was.
    if (!parseSize(sizeText, &dw, &dh)) {
        qDebug().noquote() << "Invalid size" << sizeText;
        return false;
    }
    QFile dst(dstPath);
    if (!dst.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug().noquote() << "Could not open destination file " + dstPath;
        return false;
    }
    // From here on a failure leaves a destination file behind, empty or with the pictures written
    // so far.
    ff::SwsContextPtr sws = makeScaler(kGenWidth, kGenHeight, AV_PIX_FMT_YUV420P, dw, dh, AV_PIX_FMT_RGB24);
    if (!sws)
        return false;
    // Both images free their planes on each return path, including the early ones.
    Image src, out;
    if (!src.alloc(kGenWidth, kGenHeight, AV_PIX_FMT_YUV420P)) {
        qDebug() << "Could not allocate source image";
        return false;
    }
    if (!out.alloc(dw, dh, AV_PIX_FMT_RGB24)) {
        qDebug() << "Could not allocate destination image";
        return false;
    }
    for (int i = 0; i < kGenPictures; ++i) {
        // A diagonal luma ramp and chroma bands that move by one step per picture.
        for (int y = 0; y < kGenHeight; ++y)
            for (int x = 0; x < kGenWidth; ++x)
                src.data[0][y * src.linesize[0] + x] = uint8_t(x + y + i * 3);
        // One chroma sample covers 2 × 2 pixels, so these loops run over half the width and half
        // the height.
        for (int y = 0; y < kGenHeight / 2; ++y)
            for (int x = 0; x < kGenWidth / 2; ++x) {
                // The casts keep the low 8 bits, so the pattern wraps instead of saturating. In
                // the last picture (i = 99) the bottom line has 128 + 119 + 198 = 445, stored as
                // 189.
                src.data[1][y * src.linesize[1] + x] = uint8_t(128 + y + i * 2);
                src.data[2][y * src.linesize[2] + x] = uint8_t(64 + x + i * 5);
            }
        // The same output image is overwritten for each picture, so its rows must be written
        // before the next round.
        sws_scale(sws.get(), src.data, src.linesize, 0, kGenHeight, out.data, out.linesize);
        // The file gets pixels without padding, as a raw video player expects. At 640x480 each
        // picture adds 640 × 3 × 480 = 921600 bytes.
        if (!writeRows(dst, out.data[0], out.linesize[0], dw * 3, dh)) {
            qDebug().noquote() << "Could not write destination file " + dstPath;
            return false;
        }
    }
    reportSuccess(AV_PIX_FMT_RGB24, dw, dh, dstPath);
    return true;
}

bool TestYuv2Rgb::convertRgb24ToYUV(const QString& srcPath, const QString& dstPath, const QString& sizeText)
{
    int dw = 0, dh = 0;
    if (!parseSize(sizeText, &dw, &dh)) {
        qDebug().noquote() << "Invalid size" << sizeText;
        return false;
    }
    QFile src(srcPath);
    // Opened before the destination, so a missing source does not cost the user an existing output
    // file.
    if (!src.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "Could not open source file " + srcPath;
        return false;
    }
    QFile dst(dstPath);
    if (!dst.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug().noquote() << "Could not open destination file " + dstPath;
        return false;
    }
    ff::SwsContextPtr sws = makeScaler(kRgbSrcWidth, kRgbSrcHeight, AV_PIX_FMT_RGB24, dw, dh, AV_PIX_FMT_YUV420P);
    if (!sws)
        return false;
    Image out;
    if (!out.alloc(dw, dh, AV_PIX_FMT_YUV420P)) {
        qDebug() << "Could not allocate destination image";
        return false;
    }
    const int pictureBytes = kRgbSrcWidth * kRgbSrcHeight * 3; // 216000
    // One buffer serves all pictures. A source of 500000 bytes fills it twice (432000 bytes) and
    // the remaining 68000 bytes are dropped.
    std::vector<uint8_t> picture(size_t(pictureBytes), 0);
    // Source rows are packed without padding: 900 bytes each.
    const int srcLineSize[4] = {kRgbSrcWidth * 3, 0, 0, 0};
    // Chroma sizes are rounded up so odd sides keep their last column and line: 321x241 gives
    // chroma planes of 161 × 121.
    const int cw = (dw + 1) / 2, ch = (dh + 1) / 2;
    // A trailing part of a picture is not converted: only whole pictures are read.
    while (src.read(reinterpret_cast<char*>(picture.data()), pictureBytes) == pictureBytes) {
        // RGB24 is packed, so just the first plane is used.
        const uint8_t* srcPlanes[4] = {picture.data(), nullptr, nullptr, nullptr};
        sws_scale(sws.get(), srcPlanes, srcLineSize, 0, kRgbSrcHeight, out.data, out.linesize);
        // The planes must follow one another as Y, U, V, the yuv420p layout named in the ffplay
        // hint. The chain stops at the first plane that fails.
        if (!writeRows(dst, out.data[0], out.linesize[0], dw, dh)
            || !writeRows(dst, out.data[1], out.linesize[1], cw, ch)
            || !writeRows(dst, out.data[2], out.linesize[2], cw, ch)) {
            qDebug().noquote() << "Could not write destination file " + dstPath;
            return false;
        }
    }
    // Also reached when the source held no whole picture; the output is then empty.
    reportSuccess(AV_PIX_FMT_YUV420P, dw, dh, dstPath);
    return true;
}
