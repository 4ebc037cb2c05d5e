// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/cframebuffer.h"

#include "conversion/base/ffmpegholders.h"

#include <QCoreApplication>
#include <QDebug>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
}

AVFrame* alloc_picture(enum AVPixelFormat pixFmt, int width, int height)
{
    ff::FramePtr picture(av_frame_alloc());
    if (!picture)
        return nullptr;
    picture->format = pixFmt;
    picture->width = width;
    picture->height = height;
    if (width <= 0 || height <= 0 || av_frame_get_buffer(picture.get(), 64) < 0) {
        qDebug() << "Could not allocate the video frame data\n";
        return nullptr;
    }
    // Black in YUV: luma 16, chroma 128. Chroma planes have half the rows (rounded up).
    std::memset(picture->data[0], 16, size_t(height) * size_t(picture->linesize[0]));
    const int chromaRows = (height + 1) / 2;
    std::memset(picture->data[1], 128, size_t(chromaRows) * size_t(picture->linesize[1]));
    std::memset(picture->data[2], 128, size_t(chromaRows) * size_t(picture->linesize[2]));
    return picture.release();
}

namespace {

// One allocator arena for the whole process. The C library gives every thread that allocates an
// arena of its own (up to eight per core), and the free memory of one cannot serve another: the
// pictures the decode thread frees stay resident beside the GUI thread's picture conversions and
// the scene graph's copies. The threads keep small blocks in caches of their own, so sharing the
// arena costs no measurable time. MALLOC_ARENA_MAX in the environment still decides.
// Blocks of a megabyte and more (pictures, their RGB conversions, a conversion's buffers) are
// mapped on their own, so the pages of each go back to the system when it is freed. Left to
// itself the library raises that threshold to the largest block freed so far, and then the RGB
// picture made for every picture shown, and what the conversion before playing left, stay
// resident as holes in the heap. MALLOC_MMAP_THRESHOLD_ in the environment still decides.
void useOneArena()
{
#ifdef __GLIBC__
    if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 1);
    if (!qEnvironmentVariableIsSet("MALLOC_MMAP_THRESHOLD_"))
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

} // namespace

// Before the application starts its threads.
Q_COREAPP_STARTUP_FUNCTION(useOneArena)

// --- CffVideoBuffer ---------------------------------------------------------------------------

CffVideoBuffer::CffVideoBuffer(const int lineSizes[4], uchar* planes[4], int height, CffPictureRef keep)
    : QAbstractPlanarVideoBuffer(NoHandle)
    , m_height(height)
    , m_keep(std::move(keep))
{
    for (int i = 0; i < 4; ++i) {
        m_lineSizes[i] = lineSizes[i];
        m_planes[i] = planes[i];
    }
}

CffVideoBuffer::~CffVideoBuffer() = default;

QAbstractVideoBuffer::MapMode CffVideoBuffer::mapMode() const
{
    return m_mapMode;
}

void CffVideoBuffer::unmap()
{
    m_mapMode = NotMapped;
}

int CffVideoBuffer::map(MapMode mode, int* numBytes, int bytesPerLine[4], uchar* data[4])
{
    m_mapMode = mode;
    if (numBytes)
        *numBytes = m_height * m_lineSizes[0] + m_height * m_lineSizes[1] / 2 + m_height * m_lineSizes[2] / 2;
    for (int i = 0; i < 4; ++i) {
        bytesPerLine[i] = m_lineSizes[i];
        data[i] = m_planes[i];
    }
    return 3;
}

// --- CFrameBufferItem -------------------------------------------------------------------------

CFrameBufferItem::CFrameBufferItem(int width, int height)
    : m_width(width)
    , m_height(height)
{
    if (AVFrame* f = alloc_picture(AV_PIX_FMT_YUV420P, width, height))
        m_picture = std::make_shared<CffPicture>(f);
    else
        qDebug() << "Could not allocate video frame";
}

CFrameBufferItem::~CFrameBufferItem() = default;

AVFrame* CFrameBufferItem::getAvFrame(bool free) const
{
    return (m_picture && m_free == free) ? m_picture->frame : nullptr;
}

QVideoFrame CFrameBufferItem::videoFrame() const
{
    if (!m_picture)
        return QVideoFrame();
    AVFrame* f = m_picture->frame;
    int lineSizes[4] = {f->linesize[0], f->linesize[1], f->linesize[2], 0};
    uchar* planes[4] = {f->data[0], f->data[1], f->data[2], nullptr};
    return QVideoFrame(new CffVideoBuffer(lineSizes, planes, f->height, m_picture), QSize(f->width, f->height),
        QVideoFrame::Format_YUV420P);
}

bool CFrameBufferItem::makeWritable()
{
    if (m_picture && m_picture.use_count() == 1)
        return true;
    m_picture.reset();
    if (AVFrame* f = alloc_picture(AV_PIX_FMT_YUV420P, m_width, m_height))
        m_picture = std::make_shared<CffPicture>(f);
    return m_picture != nullptr;
}

// --- CFrameBuffer -----------------------------------------------------------------------------

CFrameBuffer* CFrameBuffer::getInstance()
{
    static CFrameBuffer instance;
    return &instance;
}

CFrameBuffer::CFrameBuffer(QObject* parent)
    : QObject(parent)
{ }

CFrameBuffer::~CFrameBuffer()
{
    qDeleteAll(m_items);
}

qint64 CFrameBuffer::pictureBytes(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const int bytes = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, width, height, 64);
    return bytes > 0 ? bytes : 0;
}

int CFrameBuffer::capacityFor(int width, int height)
{
    const qint64 bytes = pictureBytes(width, height);
    if (bytes <= 0)
        return kMinItems;
    return int(std::clamp<qint64>(kMaxBytes / bytes, kMinItems, kMaxItems));
}

void CFrameBuffer::pushFrame(const AVFrame* picture, quint32 idx)
{
    if (!picture || picture->format != AV_PIX_FMT_YUV420P || picture->width <= 0 || picture->height <= 0)
        return;
    const int capacity = capacityFor(picture->width, picture->height);
    CFrameBufferItem* item = nullptr;
    {
        std::lock_guard<std::mutex> listLock(m_listMutex);
        for (int i = 0; i < m_items.size(); ++i) {
            CFrameBufferItem* it = m_items.at(i);
            if (it->isFree() && it->hasPicture() && it->width() == picture->width && it->height() == picture->height) {
                item = it;
                m_items.move(i, m_items.size() - 1);
                break;
            }
        }
        // Make room: the least recently filled items go first (one of the new size is reused);
        // more than the capacity can be held after the pictures grew, so drop down to it.
        while (m_items.size() >= (item ? capacity + 1 : capacity)) {
            CFrameBufferItem* old = m_items.takeFirst();
            if (!item && old->hasPicture() && old->width() == picture->width && old->height() == picture->height) {
                item = old;
                m_items.append(item);
            } else {
                delete old; // frames handed out keep their own reference to the picture
            }
        }
        if (!item) {
            item = new CFrameBufferItem(picture->width, picture->height);
            m_items.append(item);
        }
        // Lookups only return items that are not free, so the item is ours from here on.
        item->lock();
        item->setFree(true);
        item->unlock();
    }
    item->lock();
    if (item->makeWritable() && av_frame_copy(item->getAvFrame(true), picture) >= 0) {
        item->setFrameIdx(idx);
        item->setFree(false);
    }
    item->unlock();
}

QVideoFrame CFrameBuffer::getVideoFrame(quint32 idx)
{
    std::lock_guard<std::mutex> listLock(m_listMutex);
    for (CFrameBufferItem* it : qAsConst(m_items)) {
        it->lock();
        const bool hit = !it->isFree() && it->hasPicture() && it->frameIdx() == idx;
        QVideoFrame frame = hit ? it->videoFrame() : QVideoFrame();
        it->unlock();
        if (hit)
            return frame;
    }
    return QVideoFrame();
}

bool CFrameBuffer::nextFramesToBeProcessed(quint32 i, quint32* from, quint32* to)
{
    std::lock_guard<std::mutex> listLock(m_listMutex);
    int found = -1;
    for (int k = m_items.size() - 1; k >= 0; --k) {
        CFrameBufferItem* it = m_items.at(k);
        it->lock();
        const bool hit = it->frameIdx() == i && it->hasPicture();
        const bool ready = hit && !it->isFree();
        it->unlock();
        if (hit) {
            if (!ready)
                return false;
            found = k;
            break;
        }
    }
    if (found < 0)
        return false;
    quint32 last = i;
    for (int k = found + 1; k < m_items.size(); ++k) {
        CFrameBufferItem* it = m_items.at(k);
        it->lock();
        const bool next = !it->isFree() && it->frameIdx() == last + 1;
        it->unlock();
        if (!next)
            break;
        ++last;
    }
    if (from)
        *from = i;
    if (to)
        *to = last + 1;
    return true;
}

void CFrameBuffer::releaseAllFrames()
{
    {
        std::lock_guard<std::mutex> listLock(m_listMutex);
        if (m_items.isEmpty())
            return;
        // Pictures still mapped by a shown frame live on through that frame's reference.
        qDeleteAll(m_items);
        m_items.clear();
    }
}

void CFrameBuffer::returnFreeMemory()
{
#ifdef __GLIBC__
    // Freed pictures, and what a conversion just used, are large blocks of the heap: their pages
    // go back to the system rather than waiting for a song that may never come.
    malloc_trim(0);
#endif
}

int CFrameBuffer::itemCount()
{
    std::lock_guard<std::mutex> listLock(m_listMutex);
    return m_items.size();
}

qint64 CFrameBuffer::bytesHeld()
{
    std::lock_guard<std::mutex> listLock(m_listMutex);
    qint64 bytes = 0;
    for (CFrameBufferItem* it : qAsConst(m_items))
        if (it->hasPicture())
            bytes += pictureBytes(it->width(), it->height());
    return bytes;
}

QSize CFrameBuffer::fitVideoOutSize(int width, int height, AVRational sampleAspect, const QSize& target)
{
    if (width <= 0 || height <= 0)
        return QSize();
    // Display size; an unknown or absurd sample aspect ratio counts as square pixels.
    double displayWidth = width;
    if (sampleAspect.num > 0 && sampleAspect.den > 0) {
        const double sar = double(sampleAspect.num) / sampleAspect.den;
        if (sar >= 0.1 && sar <= 10.0)
            displayWidth = width * sar;
    }
    const double displayHeight = height;
    if (!target.isValid() || target.isEmpty())
        return QSize(std::max(1, int(std::lround(displayWidth))), height);
    const double scale = std::min(target.width() / displayWidth, target.height() / displayHeight);
    const int w = std::clamp(int(std::lround(displayWidth * scale)), 1, target.width());
    const int h = std::clamp(int(std::lround(displayHeight * scale)), 1, target.height());
    return QSize(w, h);
}

QSize CFrameBuffer::calculateVideoOutSize(const AVFrame* picture)
{
    std::lock_guard<std::mutex> lock(m_sizeMutex);
    m_videoOutSize = picture
        ? fitVideoOutSize(picture->width, picture->height, picture->sample_aspect_ratio, m_videoOutTarget)
        : QSize();
    return m_videoOutSize;
}

void CFrameBuffer::setVideoOutTargetSize(const QSize& target)
{
    std::lock_guard<std::mutex> lock(m_sizeMutex);
    m_videoOutTarget = target;
}

QSize CFrameBuffer::videoOutTargetSize() const
{
    std::lock_guard<std::mutex> lock(m_sizeMutex);
    return m_videoOutTarget;
}

QSize CFrameBuffer::videoOutSize() const
{
    std::lock_guard<std::mutex> lock(m_sizeMutex);
    return m_videoOutSize;
}
