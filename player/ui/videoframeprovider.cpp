// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/videoframeprovider.h"

#include "player/ui/videopictureitem.h"

#include <QAbstractVideoSurface>
#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QVideoFrame>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// The number of lines of a plane of a picture `height` lines high.
int planeLines(QVideoFrame::PixelFormat format, int plane, int height)
{
    if (plane == 0)
        return height;
    switch (format) {
    case QVideoFrame::Format_YUV420P:
    case QVideoFrame::Format_YV12:
    case QVideoFrame::Format_NV12:
    case QVideoFrame::Format_NV21:
    case QVideoFrame::Format_IMC1:
    case QVideoFrame::Format_IMC2:
    case QVideoFrame::Format_IMC3:
    case QVideoFrame::Format_IMC4:
        return (height + 1) / 2;
    default:
        return height;
    }
}

bool hasAlpha(QVideoFrame::PixelFormat format)
{
    switch (format) {
    case QVideoFrame::Format_ARGB32:
    case QVideoFrame::Format_ARGB32_Premultiplied:
    case QVideoFrame::Format_ARGB8565_Premultiplied:
    case QVideoFrame::Format_BGRA32:
    case QVideoFrame::Format_BGRA32_Premultiplied:
    case QVideoFrame::Format_ABGR32:
    case QVideoFrame::Format_BGRA5658_Premultiplied:
    case QVideoFrame::Format_AYUV444:
    case QVideoFrame::Format_AYUV444_Premultiplied:
        return true;
    default:
        return false;
    }
}


// A 64-bit digest of pixels (two multiply-xor sums over 8-byte words, folded): the picture kept
// is remembered by it instead of by a copy of its pixels (a 720p picture's 1.4 MB). Two different
// pictures give the same digest with a chance of about one in 2^64.
class PixelDigest
{
public:
    void add(const uchar* data, size_t size)
    {
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            quint64 w;
            std::memcpy(&w, data + i, 8);
            mix(w);
        }
        quint64 tail = 0;
        std::memcpy(&tail, data + i, size - i);
        mix(tail ^ (quint64(size - i) << 56));
        mix(quint64(size));
    }
    quint64 value() const { return m_a ^ (m_b * 0x9e3779b97f4a7c15ULL); }

private:
    void mix(quint64 w)
    {
        m_a = (m_a ^ w) * 0x100000001b3ULL + (m_a >> 29);
        m_b = (m_b + w) * 0xc2b2ae3d27d4eb4fULL;
        m_b ^= m_b >> 31;
    }
    quint64 m_a = 0xcbf29ce484222325ULL;
    quint64 m_b = 0x27d4eb2f165667c5ULL;
};

// Picture buffers of one size, reused: a buffer goes out wrapped in a QImage and comes back when
// the last copy of that image (the provider's, the view's, the scene graph's texture) is gone, on
// whichever thread that happens. The pool keeps two buffers, the picture shown and the one being
// converted; when both are still held (a view that has not drawn the last picture yet, a caller
// keeping a picture) the next picture gets a buffer of its own, freed when it comes back, so a
// held picture is never written over and a slow view does not leave spare buffers behind. The
// pool lives as long as a buffer of it is out.
class PicturePool
{
public:
    PicturePool(int width, int height)
        : width(width)
        , height(height)
        , bytesPerLine((width * 4 + 63) & ~63)
    { }
    ~PicturePool()
    {
        for (Buffer* b : m_all) {
            std::free(b->data);
            delete b;
        }
    }
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // A picture over a free buffer (a new one when none is free); null when out of memory.
    static QImage take(const std::shared_ptr<PicturePool>& pool)
    {
        Buffer* b = nullptr;
        {
            std::lock_guard<std::mutex> lock(pool->m_mutex);
            if (!pool->m_free.empty()) {
                b = pool->m_free.back();
                pool->m_free.pop_back();
            }
        }
        if (!b) {
            const size_t bytes = size_t(pool->bytesPerLine) * size_t(pool->height);
            void* data = std::aligned_alloc(64, bytes);
            if (!data)
                return QImage();
            b = new Buffer {static_cast<uchar*>(data), {}, false};
            std::lock_guard<std::mutex> lock(pool->m_mutex);
            if (pool->m_all.size() < kKept) {
                b->kept = true;
                pool->m_all.push_back(b);
            }
        }
        b->pool = pool;
        return QImage(b->data, pool->width, pool->height, pool->bytesPerLine, QImage::Format_RGB32, &giveBack, b);
    }

    int buffers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_all.size());
    }

    const int width;
    const int height;
    const int bytesPerLine;

private:
    static constexpr size_t kKept = 2;
    struct Buffer
    {
        uchar* data;
        std::shared_ptr<PicturePool> pool; // set while the buffer is out
        bool kept;                         // one of the pool's, else freed when it comes back
    };
    static void giveBack(void* info)
    {
        auto* b = static_cast<Buffer*>(info);
        std::shared_ptr<PicturePool> pool = std::move(b->pool);
        if (!b->kept) {
            std::free(b->data);
            delete b;
            return;
        }
        std::lock_guard<std::mutex> lock(pool->m_mutex);
        pool->m_free.push_back(b);
    }

    std::mutex m_mutex;
    std::vector<Buffer*> m_all;
    std::vector<Buffer*> m_free;
};

} // namespace

// Converts the provider's new pictures to RGB on a thread of its own. A frame handed over while
// another is still waiting replaces it (only the newest picture is worth showing); each converted
// picture is handed back to the provider on its own thread, with the number it was handed over
// with, and the next conversion waits until the provider has taken it: a busy provider thread
// would otherwise find several converted pictures queued for it, each holding a buffer of its
// own, of which it shows only the last. YUV 4:2:0 pictures (the player's) go through the scaler's conversion (BT.601, video range,
// as the decoder delivers them) into pooled buffers; other formats through Qt's conversion.
class PictureConverter
{
public:
    explicit PictureConverter(VideoFrameProvider* provider)
        : m_provider(provider)
        , m_thread([this] { run(); })
    { }
    ~PictureConverter()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_pending = QVideoFrame();
        }
        m_wake.notify_one();
        m_thread.join();
        sws_freeContext(m_sws);
    }

    void submit(const QVideoFrame& frame, quint64 serial)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending = frame;
            m_pendingSerial = serial;
        }
        m_wake.notify_one();
    }

    int buffers()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pool ? m_pool->buffers() : 0;
    }

    // The provider has taken the picture last handed back: the next conversion may start.
    void taken()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_handedBack = false;
        }
        m_wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || (m_pending.isValid() && !m_handedBack); });
            if (m_stop)
                return;
            QVideoFrame frame = m_pending;
            const quint64 serial = m_pendingSerial;
            m_pending = QVideoFrame();
            m_handedBack = true;
            lock.unlock();
            QImage picture = convert(frame);
            frame = QVideoFrame(); // the cache may reuse the picture's slot
            // Posted to the provider's thread; the provider's destructor ends this thread first,
            // and posted calls to an object that is gone are dropped with it.
            QMetaObject::invokeMethod(
                m_provider, [p = m_provider, picture, serial] { p->takeConverted(picture, serial); },
                Qt::QueuedConnection);
            picture = QImage();
            lock.lock();
        }
    }

    QImage convert(QVideoFrame& frame)
    {
        const QVideoFrame::PixelFormat format = frame.pixelFormat();
        if (format != QVideoFrame::Format_YUV420P && format != QVideoFrame::Format_YV12)
            return opaque(frame.image(), format);
        const int w = frame.width(), h = frame.height();
        if (w <= 0 || h <= 0 || !frame.map(QAbstractVideoBuffer::ReadOnly))
            return QImage();
        QImage picture;
        // Three planes, each as long as the format makes it.
        const int chromaRows = (h + 1) / 2;
        const qint64 needed = qint64(frame.bytesPerLine(0)) * h
            + (qint64(frame.bytesPerLine(1)) + qint64(frame.bytesPerLine(2))) * chromaRows;
        const bool readable = frame.planeCount() >= 3 && frame.bytesPerLine(0) >= w && frame.bytesPerLine(1) >= (w + 1) / 2
            && frame.bytesPerLine(2) >= (w + 1) / 2 && needed <= frame.mappedBytes();
        if (readable) {
            std::shared_ptr<PicturePool> pool;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_pool || m_pool->width != w || m_pool->height != h)
                    m_pool = std::make_shared<PicturePool>(w, h);
                pool = m_pool;
            }
            m_sws = sws_getCachedContext(m_sws, w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                nullptr, nullptr);
            picture = m_sws ? PicturePool::take(pool) : QImage();
            if (!picture.isNull()) {
                const int u = format == QVideoFrame::Format_YUV420P ? 1 : 2;
                const uint8_t* src[4] = {frame.bits(0), frame.bits(u), frame.bits(3 - u), nullptr};
                const int srcStride[4] = {frame.bytesPerLine(0), frame.bytesPerLine(u), frame.bytesPerLine(3 - u), 0};
                uint8_t* dst[4] = {picture.bits(), nullptr, nullptr, nullptr};
                const int dstStride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
                if (sws_scale(m_sws, src, srcStride, 0, h, dst, dstStride) != h)
                    picture = QImage();
            }
        }
        frame.unmap();
        // A layout the conversion above does not take (odd rows of chroma that the frame leaves
        // out, say) goes through Qt's.
        return readable ? picture : opaque(frame.image(), format);
    }

    // Pictures of formats without alpha come out of Qt's conversion with every pixel opaque in a
    // format that has an alpha channel; said to be opaque, they are drawn without blending and
    // hide whatever lies under them.
    static QImage opaque(QImage picture, QVideoFrame::PixelFormat format)
    {
        if (!hasAlpha(format)
            && (picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_ARGB32_Premultiplied))
            picture.reinterpretAsFormat(QImage::Format_RGB32);
        return picture;
    }

    VideoFrameProvider* m_provider;
    std::mutex m_mutex; // the pending frame, the stop request and the pool pointer
    std::condition_variable m_wake;
    QVideoFrame m_pending;
    quint64 m_pendingSerial = 0;
    bool m_stop = false;
    bool m_handedBack = false; // a converted picture is on its way to the provider
    std::shared_ptr<PicturePool> m_pool;
    SwsContext* m_sws = nullptr; // the converter thread's alone
    std::thread m_thread;        // last: it starts once everything above is there
};

VideoFrameProvider::VideoFrameProvider(QObject* parent)
    : QObject(parent)
    , m_converter(std::make_unique<PictureConverter>(this))
{ }

VideoFrameProvider::~VideoFrameProvider() = default;

int VideoFrameProvider::pictureBuffers() const
{
    return m_converter->buffers();
}

QAbstractVideoSurface* VideoFrameProvider::videoSurface() const
{
    return m_surface;
}

void VideoFrameProvider::setVideoSurface(QAbstractVideoSurface* surface)
{
    if (m_surface && m_surface != surface && m_surface->isActive())
        m_surface->stop();
    m_surface = surface;
    if (m_surface && m_format.isValid()) {
        m_format = m_surface->nearestFormat(m_format);
        m_surface->start(m_format);
    }
}

void VideoFrameProvider::stopSurface()
{
    if (m_surface && m_surface->isActive())
        m_surface->stop();
    const bool had = m_shown != m_submitted || !m_picture.isNull();
    m_shown = m_submitted; // a picture still being converted is not taken
    m_picture = QImage();
    m_frameSize = QSize();
    m_keptReadable = false;
    m_keptFormat = QVideoFrame::Format_Invalid;
    m_keptSize = QSize();
    if (had)
        emit pictureChanged();
}

void VideoFrameProvider::setFormat(int width, int height, int pixelFormat)
{
    m_format = QVideoSurfaceFormat(QSize(width, height), QVideoFrame::PixelFormat(pixelFormat));
    if (!m_surface)
        return;
    if (m_surface->isActive())
        m_surface->stop();
    m_format = m_surface->nearestFormat(m_format);
    m_surface->start(m_format);
}

void VideoFrameProvider::takeConverted(const QImage& picture, quint64 serial)
{
    m_converter->taken();
    if (serial <= m_shown)
        return;
    m_shown = serial;
    m_picture = picture;
    m_frameSize = picture.size();
    emit pictureChanged();
}

bool VideoFrameProvider::sameAsKept(const QVideoFrame& frame)
{
    QVideoFrame f(frame);
    if (!f.map(QAbstractVideoBuffer::ReadOnly)) {
        m_keptReadable = false;
        return false;
    }
    // The pixels are compared plane by plane, each as many lines long as the format gives it;
    // a frame that maps fewer bytes than that (a layout this does not know) is never taken
    // for the kept one.
    const int planes = f.planeCount();
    QVector<int> lines(planes);
    qint64 total = 0;
    for (int p = 0; p < planes; ++p) {
        lines[p] = f.bytesPerLine(p);
        total += qint64(lines[p]) * planeLines(f.pixelFormat(), p, f.height());
    }
    const bool readable = planes > 0 && total > 0 && total <= f.mappedBytes() && total <= (qint64(1) << 30);
    quint64 digest = 0;
    if (readable) {
        PixelDigest d;
        for (int p = 0; p < planes; ++p)
            d.add(f.bits(p), size_t(qint64(lines[p]) * planeLines(f.pixelFormat(), p, f.height())));
        digest = d.value();
    }
    const bool same = readable && m_keptReadable && f.pixelFormat() == m_keptFormat && f.size() == m_keptSize
        && lines == m_keptLines && digest == m_keptDigest;
    if (!same) {
        m_keptFormat = f.pixelFormat();
        m_keptSize = f.size();
        m_keptLines = lines;
        m_keptReadable = readable;
        m_keptDigest = digest;
    }
    f.unmap();
    return same;
}

void VideoFrameProvider::onNewVideoFrameReceived(QVideoFrame* videoFrame)
{
    if (!videoFrame || !videoFrame->isValid() || videoFrame->width() <= 0 || videoFrame->height() <= 0)
        return;
    if (sameAsKept(*videoFrame)) {
        ++m_unchanged;
    } else {
        ++m_taken;
        m_converter->submit(*videoFrame, ++m_submitted);
        if (property("originalWidth").toInt() != videoFrame->width())
            setProperty("originalWidth", videoFrame->width());
    }

    if (!m_surface)
        return;
    const QVideoSurfaceFormat current = m_surface->surfaceFormat();
    if (!m_surface->isActive() || videoFrame->pixelFormat() != current.pixelFormat()
        || videoFrame->size() != current.frameSize()) {
        m_format = QVideoSurfaceFormat(videoFrame->size(), videoFrame->pixelFormat());
        m_surface->stop();
        if (!m_surface->start(m_format))
            return;
    }
    if (!m_surface->present(*videoFrame))
        m_surface->stop();
}

void registerVideoPanelTypes()
{
    qmlRegisterType<VideoPictureItem>("VideoGL", 1, 0, "VideoPicture");
}

// The video panel's types are there before any view loads, whoever builds the view.
Q_COREAPP_STARTUP_FUNCTION(registerVideoPanelTypes)
