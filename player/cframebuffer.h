// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractPlanarVideoBuffer>
#include <QList>
#include <QObject>
#include <QSize>
#include <QVideoFrame>

#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/frame.h>
}

// Allocates a picture of the given format and size with 64-byte aligned planes, cleared to
// black (Y 16, U and V 128). Null on failure.
AVFrame* alloc_picture(enum AVPixelFormat pixFmt, int width, int height);

// One decoded picture, shared between the cache and every QVideoFrame that maps it.
// A picture is only ever written while the cache alone holds it.
struct CffPicture
{
    explicit CffPicture(AVFrame* f)
        : frame(f)
    { }
    ~CffPicture() { av_frame_free(&frame); }
    CffPicture(const CffPicture&) = delete;
    CffPicture& operator=(const CffPicture&) = delete;
    AVFrame* frame;
};
using CffPictureRef = std::shared_ptr<CffPicture>;

// Maps the planes of a YUV 4:2:0 picture without copying. Holds a reference to the picture, so
// the planes stay valid for as long as any QVideoFrame over this buffer exists (the video
// surface, the export encoder), even after the cache has dropped or replaced its item.
class CffVideoBuffer : public QAbstractPlanarVideoBuffer
{
public:
    CffVideoBuffer(const int lineSizes[4], uchar* planes[4], int height, CffPictureRef keep = {});
    ~CffVideoBuffer() override;

    MapMode mapMode() const override;
    void unmap() override;
    int map(MapMode mode, int* numBytes, int bytesPerLine[4], uchar* data[4]) override;

private:
    MapMode m_mapMode = NotMapped;
    int m_lineSizes[4];
    uchar* m_planes[4];
    int m_height;
    CffPictureRef m_keep;
};

class CFrameBufferItem
{
public:
    CFrameBufferItem(int width, int height);
    ~CFrameBufferItem();
    CFrameBufferItem(const CFrameBufferItem&) = delete;
    CFrameBufferItem& operator=(const CFrameBufferItem&) = delete;

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

    // The picture when the item's free state equals `free`, else null.
    AVFrame* getAvFrame(bool free) const;
    void setFree(bool free) { m_free = free; }
    bool isFree() const { return m_free; }
    bool hasPicture() const { return m_picture != nullptr; }

    quint32 frameIdx() const { return m_frameIdx; }
    void setFrameIdx(quint32 idx) { m_frameIdx = idx; }

    // A frame sharing the picture (the picture outlives the item while the frame exists).
    QVideoFrame videoFrame() const;

    // Makes sure no frame handed out earlier still maps this item's picture before it is
    // overwritten: a picture still referenced elsewhere is left to its holders and the item
    // gets a fresh one. False when no picture could be allocated.
    bool makeWritable();

    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    std::mutex m_mutex; // standard mutexes: the thread sanitizer build sees them
    CffPictureRef m_picture;
    bool m_free = true;
    quint32 m_frameIdx = 0;
    int m_width;
    int m_height;
};

// The decoded-frame cache: pictures of the open song, the least recently filled one reused first.
// It is bounded in bytes: as many pictures as fit in kMaxBytes, but never fewer than kMinItems
// (the ten pictures read ahead, the picture shown and one behind it, which smooth play needs) and
// never more than kMaxItems. Pictures further behind only spare a backward step a decode from the
// key frame, which is quick, so the budget is small: a song's pictures are the player's largest
// memory. The decode thread pushes, the GUI and export threads look up.
class CFrameBuffer : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;
    static constexpr int kMinItems = 12;
    static constexpr int kMaxItems = 115;

    // Bytes of one cached picture of that size (the planes with their aligned rows).
    static qint64 pictureBytes(int width, int height);
    // How many pictures of that size the cache holds at most.
    static int capacityFor(int width, int height);

    static CFrameBuffer* getInstance();
    ~CFrameBuffer() override;

    // Copies a decoded picture into the cache under index `idx`.
    void pushFrame(const AVFrame* picture, quint32 idx);
    // The oldest valid picture with that index; an invalid frame when none is cached.
    QVideoFrame getVideoFrame(quint32 idx);
    // The run of consecutive ready pictures starting at i: from = i, to = one past the run's last.
    bool nextFramesToBeProcessed(quint32 i, quint32* from, quint32* to);
    void releaseAllFrames();
    // Hands the heap's free pages back to the system (after a song is closed).
    static void returnFreeMemory();

    int itemCount();
    // Bytes of the pictures the cache holds now.
    qint64 bytesHeld();

    // The size at which the video output shows a picture: the picture's display size (its width
    // stretched by its sample aspect ratio) scaled to fill the target size as far as the aspect
    // ratio allows, rounded to whole pixels. Stored (videoOutSize) and returned. A picture
    // without a size gives an invalid size; without a target the display size is kept as it is.
    QSize calculateVideoOutSize(const AVFrame* picture);
    static QSize fitVideoOutSize(int width, int height, AVRational sampleAspect, const QSize& target);
    void setVideoOutTargetSize(const QSize& target);
    QSize videoOutTargetSize() const;
    QSize videoOutSize() const;

    explicit CFrameBuffer(QObject* parent = nullptr);

private:
    mutable std::mutex m_sizeMutex; // the two sizes below
    QSize m_videoOutTarget;
    QSize m_videoOutSize;
    std::mutex m_listMutex;
    QList<CFrameBufferItem*> m_items;
};
