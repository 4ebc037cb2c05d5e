// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Two conversion routines that write raw video files for checking the scaler by eye with ffplay.
// The size text is "<width>x<height>". Each returns false, with a debug message, on failure.
class TestYuv2Rgb
{
public:
    TestYuv2Rgb() = default;

    // Scales 100 generated 320 × 240 YUV 4:2:0 pictures (a moving pattern) to RGB24 at the given
    // size and writes them one after another into dstPath.
    bool convert(const QString& dstPath, const QString& sizeText);

    // Reads 300 × 240 RGB24 pictures from srcPath until no whole picture is left, scales each to
    // YUV 4:2:0 planar at the given size and writes its three planes into dstPath.
    bool convertRgb24ToYUV(const QString& srcPath, const QString& dstPath, const QString& sizeText);

    // Parses "<width>x<height>" with both positive; false for anything else.
    static bool parseSize(const QString& sizeText, int* width, int* height);
};
