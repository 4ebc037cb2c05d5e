#include "platform/bass/wavcapture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tlbass {

namespace {
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
constexpr int kHeaderBytes = 44;
} // namespace

std::unique_ptr<WavCapture> WavCapture::open(const std::string& path, int rate, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<WavCapture> c(new WavCapture(f, rate));
    c->writeHeader(0);
    c->m_writer = std::thread([p = c.get()] { p->writerLoop(); });
    return c;
}

WavCapture::WavCapture(FILE* file, int rate)
    : m_file(file), m_rate(rate), m_queue(static_cast<size_t>(rate) * 2 * 4)
{
    m_chunk.resize(8192);
}

WavCapture::~WavCapture()
{
    close();
}

void WavCapture::writeHeader(uint32_t dataBytes)
{
    uint8_t h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 3); // IEEE float
    put16(h + 22, 2);
    put32(h + 24, static_cast<uint32_t>(m_rate));
    put32(h + 28, static_cast<uint32_t>(m_rate) * 8);
    put16(h + 32, 8);
    put16(h + 34, 32);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    std::fseek(m_file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, m_file);
    std::fseek(m_file, 0, SEEK_END);
}

void WavCapture::push(const float* stereo, int frames)
{
    if (!m_queue.write(stereo, static_cast<size_t>(frames) * 2))
        m_dropped.fetch_add(static_cast<uint64_t>(frames));
}

void WavCapture::drain()
{
    size_t n;
    while ((n = m_queue.read(m_chunk.data(), m_chunk.size())) > 0) {
        // The data chunk is capped below 4 GiB, the limit of the format.
        const uint64_t room = 0xffffffffull - kHeaderBytes - m_dataBytes;
        const size_t bytes = static_cast<size_t>(std::min<uint64_t>(n * sizeof(float), room & ~uint64_t(7)));
        if (bytes > 0 && std::fwrite(m_chunk.data(), 1, bytes, m_file) == bytes)
            m_dataBytes += bytes;
    }
}

void WavCapture::writerLoop()
{
    while (!m_quit.load()) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void WavCapture::close()
{
    if (!m_file)
        return;
    m_quit.store(true);
    if (m_writer.joinable())
        m_writer.join();
    drain();
    writeHeader(static_cast<uint32_t>(m_dataBytes));
    std::fclose(m_file);
    m_file = nullptr;
}

} // namespace tlbass
