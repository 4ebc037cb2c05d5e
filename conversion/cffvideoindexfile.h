// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class QFile;

// Header of a frame index file: 20 bytes, little-endian. All zero while the file is written.
struct VIDEO_INDEX_HEADER
{
    uint32_t frameCount = 0;
    int32_t frameRateNum = 0;
    int32_t frameRateDen = 0;
    int32_t timeBaseNum = 0;
    int32_t timeBaseDen = 0;
};

// One record per packet of the working video file: 32 bytes, little-endian, at 20 + 32 * n.
// lastKeyFrame is the number of the key packet written before this one (a key packet holds the
// previous key packet's number, not its own).
struct VIDEO_FRAME_IDX
{
    uint32_t frameNumber = 0;
    uint8_t isKey = 0;
    uint32_t lastKeyFrame = 0;
    int64_t dts = 0;
    int32_t duration = 0;
};

// Reads and writes the frame index file that lies beside a working video file.
class CffVideoIndexFile
{
public:
    static constexpr int kHeaderSize = 20;
    static constexpr int kRecordSize = 32;

    CffVideoIndexFile();
    ~CffVideoIndexFile();
    CffVideoIndexFile(const CffVideoIndexFile&) = delete;
    CffVideoIndexFile& operator=(const CffVideoIndexFile&) = delete;

    // Opens read-only, or read-write (created when missing, not truncated) writing 20 zero bytes
    // at the start.
    bool openFile(const QString& path, bool forWriting);
    void closeFile();
    bool write_header(const VIDEO_INDEX_HEADER* header);
    bool write_frame(const VIDEO_FRAME_IDX* frame);
    bool read_header(VIDEO_INDEX_HEADER* header);
    // The seek base of record n: record (lastKeyFrame of record n) - 1, or record 0 when that
    // lastKeyFrame is 0. The player seeks from the returned record's own lastKeyFrame.
    bool getBaseKeyIdx(uint32_t frameNumber, VIDEO_FRAME_IDX* result);
    bool read_next_frame(VIDEO_FRAME_IDX* frame);

    // The index path of a working video path: its last 4 characters replaced by ".idx".
    static QString indexPathFor(const QString& videoPath);

private:
    bool readRecordAt(qint64 offset, VIDEO_FRAME_IDX* frame);

    std::unique_ptr<QFile> m_file;
    QString m_filePath;
};
