// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// FFmpeg's own messages, routed into the program's: an error of FFmpeg's (or worse) becomes one
// warning line (a critical one for a fatal error) "FFmpeg error: [part] text", which goes where
// the program's messages go (the terminal, or the log file while logging is on). FFmpeg's notices,
// warnings and progress talk (a clipped coefficient in the encoder, a duration estimated from the
// bit rate) are dropped: a user can do nothing with them.
namespace FfmpegLog {

// Routes FFmpeg's messages as above, from now on and for every thread. Call once FFmpeg is
// loaded, before the threads that use it start.
void install();

// While one lives on a thread, FFmpeg's information written on that thread goes to the standard
// error output as FFmpeg writes it: the description of a source that the conversion prints.
class ShowInformation
{
public:
    ShowInformation();
    ~ShowInformation();
    ShowInformation(const ShowInformation&) = delete;
    ShowInformation& operator=(const ShowInformation&) = delete;

private:
    bool m_before;
};

} // namespace FfmpegLog
