// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/wavcapture.h"

#include "platform/wav/wavheader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tlbass {

namespace {
constexpr uint64_t kHeaderBytes = tlwav::kHeaderBytes;
} // namespace

std::unique_ptr<WavCapture> WavCapture::open(const std::string& path, int rate, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<WavCapture> c(new WavCapture(f, rate));
    if (!c->writeHeader(0)) {
        error = "cannot write the header of " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    c->m_writer = std::thread([p = c.get()] { p->writerLoop(); });
    return c;
}

WavCapture::WavCapture(FILE* file, int rate)
    : m_file(file)
    , m_rate(rate)
    , m_queue(static_cast<size_t>(rate) * 2 * 4)
{
    m_chunk.resize(8192);
}

WavCapture::~WavCapture()
{
    close();
}

bool WavCapture::writeHeader(uint32_t dataBytes)
{
    const tlwav::Format format {2, static_cast<uint32_t>(m_rate), 32, tlwav::SampleFormat::Float};
    const tlwav::Header h = tlwav::makeHeader(format, tlwav::sizesForData(dataBytes));
    return std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), m_file) == h.size()
        && std::fseek(m_file, 0, SEEK_END) == 0;
}

void WavCapture::push(const float* stereo, int frames)
{
    if (!m_queue.write(stereo, static_cast<size_t>(frames) * 2))
        m_dropped.fetch_add(static_cast<uint64_t>(frames));
}

void WavCapture::waitForRoom(uint64_t frames)
{
    const uint64_t samples = std::min<uint64_t>(frames * 2, m_queue.capacity());
    while (m_queue.freeSpace() < samples && !m_quit.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WavCapture::drain()
{
    size_t n;
    while ((n = m_queue.read(m_chunk.data(), m_chunk.size())) > 0) {
        // The data chunk is capped below 4 GiB, the limit of the format.
        const uint64_t room = 0xffffffffull - kHeaderBytes - m_dataBytes;
        const size_t bytes = static_cast<size_t>(std::min<uint64_t>(n * sizeof(float), room & ~uint64_t(7)));
        if (bytes == 0)
            continue;
        if (std::fwrite(m_chunk.data(), 1, bytes, m_file) == bytes)
            m_dataBytes += bytes;
        else
            m_failed = true;
    }
}

void WavCapture::writerLoop()
{
    // The header is brought up to date about every half second, after the data it counts has
    // reached the file: a program that is killed or crashes leaves a capture that reads as
    // everything written up to the last update. Only this thread touches the file, so the audio
    // thread never waits for it.
    using Clock = std::chrono::steady_clock;
    auto lastUpdate = Clock::now();
    uint64_t counted = 0;
    while (!m_quit.load()) {
        drain();
        if (m_dataBytes != counted && Clock::now() - lastUpdate >= std::chrono::milliseconds(500)) {
            if (!updateHeader())
                m_failed = true;
            counted = m_dataBytes;
            lastUpdate = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool WavCapture::updateHeader()
{
    return std::fflush(m_file) == 0 && writeHeader(static_cast<uint32_t>(m_dataBytes)) && std::fflush(m_file) == 0;
}

bool WavCapture::close()
{
    if (!m_file)
        return !m_failed;
    m_quit.store(true);
    if (m_writer.joinable())
        m_writer.join();
    drain();
    if (!updateHeader())
        m_failed = true;
    if (std::fclose(m_file) != 0)
        m_failed = true;
    m_file = nullptr;
    return !m_failed;
}

} // namespace tlbass
