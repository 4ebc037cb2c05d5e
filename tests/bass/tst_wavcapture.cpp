// SPDX-License-Identifier: GPL-3.0-or-later
// The no-sound device's WAV capture keeps a header that describes the data while it writes: a
// program killed in the middle leaves a capture that reads as what was written, not as 0 frames.

#include "platform/bass/wavcapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRate = 44100;

// Reads a float stereo capture; false unless the header is complete and its data size equals
// the bytes that follow it.
bool readCapture(const std::string& path, std::vector<float>& samples, std::string& why)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0
        || std::memcmp(bytes.data() + 36, "data", 4) != 0) {
        why = "no complete header (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    uint32_t riff = 0;
    uint32_t dataBytes = 0;
    std::memcpy(&riff, bytes.data() + 4, 4);
    std::memcpy(&dataBytes, bytes.data() + 40, 4);
    if (dataBytes != bytes.size() - 44 || riff != dataBytes + 36) {
        why = "header counts " + std::to_string(dataBytes) + " data bytes (RIFF " + std::to_string(riff)
            + "), the file holds " + std::to_string(bytes.size() - 44);
        return false;
    }
    samples.assign(dataBytes / 4, 0.0f);
    if (dataBytes > 0)
        std::memcpy(samples.data(), bytes.data() + 44, dataBytes);
    return true;
}

std::vector<float> tone(int frames)
{
    std::vector<float> v(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
        v[2 * size_t(i)] = v[2 * size_t(i) + 1] = float(0.25 * std::sin(2 * M_PI * 440.0 * i / kRate));
    return v;
}

} // namespace

TEST(WavCapture, HeaderDescribesTheDataWhileTheProgramRuns)
{
    char tmpl[] = "/tmp/tst_wavcapture_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string path = dir + "/capture.wav";
    const std::vector<float> played = tone(kRate); // one second

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child plays one second into the capture, says so, and waits to be killed; it never
        // outlives the test.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        std::string error;
        auto capture = tlbass::WavCapture::open(path, kRate, error);
        if (!capture)
            _exit(2);
        for (int offset = 0; offset < kRate; offset += 441)
            capture->push(played.data() + size_t(offset) * 2, 441);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1)
            _exit(3);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child could not open the capture";
    close(ready[0]);

    // The header reaches the second played within its update interval; 60 s is only the upper
    // bound of a very slow machine.
    std::vector<float> samples;
    std::string why;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(readCapture(path, samples, why) && samples.size() == played.size())
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself, status " << status;

    // What the killed program left reads as the whole second it played.
    ASSERT_TRUE(readCapture(path, samples, why)) << why;
    ASSERT_EQ(samples.size(), played.size());
    EXPECT_EQ(std::memcmp(samples.data(), played.data(), played.size() * sizeof(float)), 0);
    std::filesystem::remove_all(dir);
}
