// SPDX-License-Identifier: GPL-3.0-or-later
// The public functions of the audio layer: argument checks and result codes; the work is done
// by Engine, Stream and the effects.

#include "platform/bass/bass.h"

#include "platform/bass/effect.h"
#include "platform/bass/engine.h"
#include "platform/bass/recording.h"
#include "platform/bass/stream.h"

#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>

using tlbass::Engine;

namespace {

constexpr DWORD kVersion = 0x02040000u; // 2.4 in the high word

Engine& engine()
{
    return Engine::instance();
}

// Records the error code for BASS_ErrorGetCode() and hands back the given failure value, so a
// check can report and return in one statement. T is deduced from the argument, which is why
// callers cast: HSTREAM(0) for handles, static_cast<DWORD>(-1) for byte counts.
template<typename T> T fail(int code, T value)
{
    Engine::setError(code);
    return value;
}

// Counterpart of fail(). The argument is evaluated before the code is set to BASS_OK, so a code
// left behind while the value was being computed does not survive a successful call.
template<typename T> T succeed(T value)
{
    Engine::setError(BASS_OK);
    return value;
}

// Appends one code point to out as one to four UTF-8 bytes. Both wide file names and Latin-1 paths
// pass through here.
void appendUtf8(std::string& out, uint32_t cp)
{
    // Surrogates and values above 0x10ffff have no UTF-8 form, so they become the replacement
    // character U+FFFD and the rest of the text is kept.
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        cp = 0xfffd;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The lead byte carries the top bits and each following byte six more: 0xE9 gives 0xC0 | 3
        // = 0xC3, then 0x80 | 0x29 = 0xA9.
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        // Three bytes hold 4 + 6 + 6 bits: 0x20AC becomes 0xE2 0x82 0xAC.
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        // Four bytes hold 3 + 6 + 6 + 6 bits: 0x1F600 becomes 0xF0 0x9F 0x98 0x80.
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// Checks the byte structure: each lead byte must be followed by the number of continuation bytes
// it announces. Plain ASCII and an empty string pass.
bool validUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the number of bytes to follow: 110 means 1, 1110 means 2,
        // 11110 means 3. A stray continuation byte (10xxxxxx) gives -1 and is rejected.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Rejects a sequence cut off by the end of the string, before the loop below reads its
        // bytes. A lone 0xE9 announces 2 more bytes, and 0 + 2 >= 1 fails. For ASCII the added 1
        // keeps the last character from being refused.
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0))
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) >> 6) != 2)
                return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// A file name as the callers pass it: UTF-8, or wchar_t text with BASS_UNICODE.
bool fileName(const void* file, DWORD flags, std::string& out)
{
    if (!file)
        return false;
    // The wide branch appends, so text left in out by the caller has to go first.
    out.clear();
    if (flags & BASS_UNICODE) {
        // The text must end in a zero character. wchar_t is 32 bits on Linux, so each element is
        // taken as a whole code point with no surrogate pairs to join.
        for (const wchar_t* w = static_cast<const wchar_t*>(file); *w; ++w)
            appendUtf8(out, static_cast<uint32_t>(*w));
    } else {
        out = static_cast<const char*>(file);
    }
    // An empty name counts as a failure, which the callers report as BASS_ERROR_ILLPARAM.
    return !out.empty();
}

HSTREAM createFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags)
{
    // Tested before the name is read: with mem set, file would point at a data block, not at
    // zero-terminated text.
    if (mem || offset != 0 || length != 0)
        return fail(BASS_ERROR_NOTAVAIL, HSTREAM(0)); // memory streams and file sections are not offered
    std::string path;
    if (!fileName(file, flags, path))
        return fail(BASS_ERROR_ILLPARAM, HSTREAM(0));
    const HSTREAM h = engine().createFileStream(path, flags);
    // On 0 the code is not set here, so the one recorded during the engine call stays readable.
    // The other calls that return an engine result directly follow the same pattern.
    return h ? succeed(h) : h;
}

} // namespace

DWORD BASS_GetVersion()
{
    return kVersion;
}

DWORD BASS_FX_GetVersion()
{
    return kVersion;
}

// Reading does not clear the code, and a later successful call on the same thread replaces it with
// BASS_OK, so ask straight after the failure.
int BASS_ErrorGetCode()
{
    return Engine::error();
}

BOOL BASS_SetConfig(DWORD option, DWORD value)
{
    if (option != BASS_CONFIG_FLOATDSP)
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    engine().setFloatDsp(value);
    return succeed(TRUE);
}

DWORD BASS_GetConfig(DWORD option)
{
    if (option != BASS_CONFIG_FLOATDSP)
        return fail(BASS_ERROR_ILLTYPE, static_cast<DWORD>(-1));
    return succeed(engine().floatDsp());
}

BOOL BASS_SetConfigPtr(DWORD option, const void* value)
{
    if (option != BASS_CONFIG_MIDI_DEFFONT)
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    // A null value becomes an empty path, because a std::string must not be built from a null
    // pointer.
    std::string path = value ? static_cast<const char*>(value) : "";
    // Callers hand the path over as Latin-1; text that is not valid UTF-8 is converted from it.
    if (!validUtf8(path)) {
        std::string utf8;
        // Latin-1 byte values equal their code points. The loop variable must be unsigned: as a
        // signed char, 0xE9 would widen to 0xFFFFFFE9 and turn into U+FFFD instead of 0xC3 0xA9.
        for (unsigned char c : path)
            appendUtf8(utf8, c);
        path.swap(utf8);
    }
    engine().setDefaultSoundFont(path);
    return succeed(TRUE);
}

BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info)
{
    return engine().deviceInfo(device, info) ? succeed(TRUE) : FALSE;
}

BOOL BASS_Init(int device, DWORD freq, DWORD, void*, void*)
{
    return engine().init(device, freq) ? succeed(TRUE) : FALSE;
}

BOOL BASS_Free()
{
    return engine().free() ? succeed(TRUE) : FALSE;
}

HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void*)
{
    // STREAMPROC_PUSH is a marker value that is compared and not called; a real callback or a null
    // pointer is refused.
    if (proc != STREAMPROC_PUSH)
        return fail(BASS_ERROR_NOTAVAIL, HSTREAM(0)); // only push streams are offered
    const HSTREAM h = engine().createPushStream(freq, chans, flags);
    return h ? succeed(h) : h;
}

DWORD BASS_StreamPutData(HSTREAM handle, const void* buffer, DWORD length)
{
    auto s = engine().stream(handle);
    if (!s)
        return static_cast<DWORD>(-1);
    int err = BASS_OK;
    const DWORD r = s->put(buffer, length, err);
    // Only (DWORD)-1 means failure; a result of 0 is a valid count and is reported as success.
    return r == static_cast<DWORD>(-1) ? fail(err, r) : succeed(r);
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags)
{
    return createFile(mem, file, offset, length, flags);
}

// Takes the same path as BASS_StreamCreateFile; nothing here checks that the file really is FLAC.
HSTREAM BASS_FLAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags)
{
    return createFile(mem, file, offset, length, flags);
}

HSTREAM BASS_MIDI_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags, DWORD freq)
{
    if (mem || offset != 0 || length != 0)
        return fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    std::string path;
    if (!fileName(file, flags, path))
        return fail(BASS_ERROR_ILLPARAM, HSTREAM(0));
    const HSTREAM h = engine().createMidiStream(path, flags, freq);
    return h ? succeed(h) : h;
}

BOOL BASS_StreamFree(HSTREAM handle)
{
    return engine().freeStream(handle) ? succeed(TRUE) : FALSE;
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info)
{
    // Recordings and streams share the channel calls, so the handle is tried as a recording first
    // and as a stream after that.
    if (auto r = engine().recording(handle)) {
        if (!info)
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        // Fields not assigned below, such as ctype and origres, therefore read as 0, and a
        // recording's filename as null.
        std::memset(info, 0, sizeof *info);
        info->freq = r->freq();
        info->chans = r->chans();
        // Passes on the sample format bits alone, so start options such as BASS_RECORD_PAUSE do
        // not show up.
        info->flags = r->flags() & (BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS);
        return succeed(TRUE);
    }
    auto s = engine().stream(handle);
    if (!s)
        return FALSE;
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    std::memset(info, 0, sizeof *info);
    info->freq = s->freq();
    info->chans = s->chans();
    info->flags = s->flags();
    // A stream without a file name reports a null pointer, not an empty string.
    info->filename = s->fileName().empty() ? nullptr : s->fileName().c_str();
    return succeed(TRUE);
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    // restart has no meaning for a recording and is ignored; a refused resume is reported as
    // BASS_ERROR_ENDED.
    if (auto r = engine().recording(handle))
        return r->play() ? succeed(TRUE) : fail(BASS_ERROR_ENDED, FALSE);
    auto s = engine().stream(handle);
    if (!s)
        return FALSE;
    int err = BASS_OK;
    return s->play(restart != FALSE, err) ? succeed(TRUE) : fail(err, FALSE);
}

BOOL BASS_ChannelPause(DWORD handle)
{
    if (auto r = engine().recording(handle))
        return r->pause() ? succeed(TRUE) : fail(BASS_ERROR_ENDED, FALSE);
    auto s = engine().stream(handle);
    if (!s)
        return FALSE;
    int err = BASS_OK;
    return s->pause(err) ? succeed(TRUE) : fail(err, FALSE);
}

BOOL BASS_ChannelStop(DWORD handle)
{
    // Unlike play and pause, stopping goes through the engine by handle instead of through the
    // recording object.
    if (engine().recording(handle))
        return engine().stopRecording(handle) ? succeed(TRUE) : FALSE;
    auto s = engine().stream(handle);
    if (!s)
        return FALSE;
    return s->stop() ? succeed(TRUE) : FALSE;
}

DWORD BASS_ChannelIsActive(DWORD handle)
{
    if (auto r = engine().recording(handle))
        return succeed(r->active());
    auto s = engine().stream(handle);
    // An unknown handle gives the same value as a stopped stream; the error code tells them apart,
    // since a found stream sets BASS_OK.
    if (!s)
        return BASS_ACTIVE_STOPPED;
    return succeed(s->active());
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode)
{
    auto s = engine().stream(handle);
    if (!s)
        return static_cast<QWORD>(-1);
    // BASS_POS_BYTE is 0, so BASS_POS_DECODE on its own matches too. This has to come before the
    // next test, which refuses every mode other than plain bytes.
    if (mode == (BASS_POS_BYTE | BASS_POS_DECODE))
        return succeed(s->handedPosition());
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, static_cast<QWORD>(-1));
    return succeed(s->position());
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode)
{
    auto s = engine().stream(handle);
    if (!s)
        return FALSE;
    int err = BASS_OK;
    return s->setPosition(pos, mode, err) ? succeed(TRUE) : fail(err, FALSE);
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode)
{
    auto s = engine().stream(handle);
    if (!s)
        return static_cast<QWORD>(-1);
    if (mode != BASS_POS_BYTE)
        return fail(BASS_ERROR_NOTAVAIL, static_cast<QWORD>(-1));
    int err = BASS_OK;
    const QWORD len = s->length(err);
    return len == static_cast<QWORD>(-1) ? fail(err, len) : succeed(len);
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length)
{
    auto s = engine().stream(handle);
    if (!s)
        return static_cast<DWORD>(-1);
    int err = BASS_OK;
    const DWORD n = s->getData(buffer, length, err);
    return n == static_cast<DWORD>(-1) ? fail(err, n) : succeed(n);
}

DWORD BASS_ChannelGetLevel(DWORD handle)
{
    if (auto r = engine().recording(handle))
        return succeed(r->level());
    auto s = engine().stream(handle);
    if (!s)
        return static_cast<DWORD>(-1);
    return succeed(s->level());
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value)
{
    auto s = engine().stream(handle);
    if (!s)
        return FALSE;
    if (attrib != BASS_ATTRIB_VOL)
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    // The isfinite test is needed because NaN < 0 is false and would slip past the sign check.
    // Gains above 1 are let through.
    if (!std::isfinite(value) || value < 0)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    s->setVolume(value);
    return succeed(TRUE);
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value)
{
    auto s = engine().stream(handle);
    if (!s)
        return FALSE;
    if (attrib != BASS_ATTRIB_VOL)
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    if (!value)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    *value = s->volume();
    return succeed(TRUE);
}

HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority)
{
    const HFX h = engine().addEffect(handle, type, priority);
    return h ? succeed(h) : h;
}

BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx)
{
    return engine().removeEffect(handle, fx) ? succeed(TRUE) : FALSE;
}

BOOL BASS_FXSetParameters(HFX fx, const void* params)
{
    auto e = engine().effect(fx);
    if (!e)
        return FALSE;
    if (!params)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    // params is untyped: the caller must pass the structure that belongs to this effect's type. A
    // refusal by the effect becomes BASS_ERROR_ILLPARAM.
    return e->setParameters(params) ? succeed(TRUE) : fail(BASS_ERROR_ILLPARAM, FALSE);
}

BOOL BASS_FXGetParameters(HFX fx, void* params)
{
    auto e = engine().effect(fx);
    if (!e)
        return FALSE;
    if (!params)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    // params is input as well as output for a peaking EQ, whose lBand picks the band, so it must
    // be initialised before the call.
    return e->getParameters(params) ? succeed(TRUE) : fail(BASS_ERROR_ILLPARAM, FALSE);
}

BOOL BASS_FXReset(DWORD handle)
{
    return engine().resetEffects(handle) ? succeed(TRUE) : FALSE;
}

BOOL BASS_RecordGetDeviceInfo(DWORD device, BASS_DEVICEINFO* info)
{
    return engine().recordDeviceInfo(device, info) ? succeed(TRUE) : FALSE;
}

BOOL BASS_RecordInit(int device)
{
    return engine().recordInit(device) ? succeed(TRUE) : FALSE;
}

HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user)
{
    const HRECORD h = engine().recordStart(freq, chans, flags, proc, user);
    return h ? succeed(h) : h;
}

BOOL BASS_RecordFree()
{
    return engine().recordFree() ? succeed(TRUE) : FALSE;
}

void TL_Shutdown()
{
    engine().shutdown();
}

int TL_GetActiveDevice()
{
    // Returned without succeed(), so -1 here is a device state and not a sign that an error code
    // was set.
    return engine().activeDevice();
}

BOOL TL_SetOutputDevice(int device)
{
    return engine().setOutputDevice(device) ? succeed(TRUE) : FALSE;
}

double TL_GetOutputLatency()
{
    return engine().outputLatency();
}

DWORD TL_GetOutputDeviceLosses()
{
    return engine().outputLosses();
}

BOOL TL_NullDeviceSetManualClock(BOOL manual)
{
    return engine().setManualClock(manual != FALSE) ? succeed(TRUE) : FALSE;
}

BOOL TL_NullDeviceAdvanceMs(double ms)
{
    return engine().advance(ms) ? succeed(TRUE) : FALSE;
}

void TL_SetLogHandler(TL_LogHandler handler)
{
    engine().setLogHandler(handler);
}
