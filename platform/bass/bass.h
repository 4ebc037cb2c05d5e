// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Tunelance audio layer: the sound-output, effect, decode and MIDI calls the application makes,
// under the names and with the numeric constants its code uses, implemented on Linux over
// PortAudio (output and input), FFmpeg (file decoding), FluidSynth (MIDI) and our own DSP (peaking EQ,
// volume, resampling). Qt-free. Every function may be called from any thread.
//
// Conventions
// - Handles are 32-bit; 0 is never a valid handle. Failing calls return 0 / FALSE / (DWORD)-1 /
//   (QWORD)-1 and leave an error code for BASS_ErrorGetCode() (per thread).
// - Device numbers: -1 = the system's default output, 0 = the "no sound" device (always present,
//   consumes audio in real time paced by a monotonic clock), 1..n = the machine's output devices.
// - Sample format of a stream: BASS_SAMPLE_FLOAT = 32-bit float, BASS_SAMPLE_8BITS = unsigned 8-bit,
//   otherwise signed 16-bit; interleaved. Byte counts and byte positions are in that format.
// - Text: file names are UTF-8 (const char*), or wchar_t* when BASS_UNICODE is in the flags.
//
// Environment
// - TUNELANCE_AUDIO=null            BASS_Init always uses the "no sound" device (CI sets it).
// - TUNELANCE_RECORD_WAV=<file>     the only input device is a stand-in that plays that sound file
//                                   in real time (recording without a microphone).
// - TUNELANCE_CAPTURE_WAV=<file>    whatever the device plays (after effects and volume) is also
//                                   written to that 32-bit float stereo WAV file at the device rate,
//                                   leaving out stretches where no stream plays (idle, paused,
//                                   starved); the header is completed by BASS_Free / TL_Shutdown.

#include <cstdint>

typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef uint16_t WORD;
typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define LOWORD(a) ((WORD)((DWORD)(a)&0xffff))
#define HIWORD(a) ((WORD)(((DWORD)(a) >> 16) & 0xffff))

typedef DWORD HSTREAM;  // a stream (push, file, MIDI)
typedef DWORD HCHANNEL; // any channel handle (streams, recordings)
typedef DWORD HRECORD;  // a recording channel
typedef DWORD HFX;      // an effect set on a channel
typedef DWORD HSYNC;    // a sync (declared for callback signatures; syncs are not offered)

// ---- versions ------------------------------------------------------------------------------------
// Both report 2.4 in the high word.
DWORD BASS_GetVersion();
DWORD BASS_FX_GetVersion();

// ---- error codes ---------------------------------------------------------------------------------
#define BASS_OK 0
#define BASS_ERROR_MEM 1       // out of memory, or a push stream's queue is full
#define BASS_ERROR_FILEOPEN 2  // the file (or the SoundFont) cannot be opened
#define BASS_ERROR_DRIVER 3    // the output device cannot be opened
#define BASS_ERROR_HANDLE 5    // not a valid handle
#define BASS_ERROR_FORMAT 6    // unsupported sample format
#define BASS_ERROR_POSITION 7  // invalid position
#define BASS_ERROR_INIT 8      // BASS_Init has not been called successfully
#define BASS_ERROR_ALREADY 14  // already initialised / already in that state
#define BASS_ERROR_NOTAUDIO 17 // the file has no audio
#define BASS_ERROR_ILLTYPE 19  // illegal type (effect type, attribute)
#define BASS_ERROR_ILLPARAM 20 // an illegal parameter
#define BASS_ERROR_DEVICE 23   // illegal device number / no such device
#define BASS_ERROR_NOTAVAIL 37 // the requested data or feature is not available
#define BASS_ERROR_DECODE 38   // the channel is (or is not) a decoding channel
#define BASS_ERROR_FILEFORM 41 // unsupported or broken file format
#define BASS_ERROR_ENDED 45    // the channel has reached its end
#define BASS_ERROR_UNKNOWN -1
int BASS_ErrorGetCode();

// ---- configuration -------------------------------------------------------------------------------
#define BASS_CONFIG_FLOATDSP 9           // accepted; effects always run in float
#define BASS_CONFIG_MIDI_DEFFONT 0x10403 // SetConfigPtr: path (Latin-1 / UTF-8) of the default SoundFont
BOOL BASS_SetConfig(DWORD option, DWORD value);
DWORD BASS_GetConfig(DWORD option);
BOOL BASS_SetConfigPtr(DWORD option, const void* value);

// ---- devices -------------------------------------------------------------------------------------
#define BASS_DEVICE_ENABLED 1
#define BASS_DEVICE_DEFAULT 2
#define BASS_DEVICE_INIT 4

struct BASS_DEVICEINFO
{
    const char* name;   // UTF-8; valid until TL_Shutdown
    const char* driver; // host API name ("" for the no-sound device)
    DWORD flags;        // BASS_DEVICE_*
};

// Device 0 is "No sound"; 1..n are the output devices. FALSE (BASS_ERROR_DEVICE) past the last one.
BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);

// Opens the output device at `freq` Hz (stereo float). -1 = default device. When the requested
// device cannot be opened (or none exists) the layer logs a line and uses the "no sound" device, so
// playback and its clock still run. A second call without BASS_Free fails with BASS_ERROR_ALREADY.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, void* clsid);
// Closes the device and frees every stream and effect. Completes the capture file.
BOOL BASS_Free();

// ---- channel flags and modes ---------------------------------------------------------------------
#define BASS_SAMPLE_8BITS 1
#define BASS_SAMPLE_MONO 2
#define BASS_SAMPLE_FLOAT 256
#define BASS_STREAM_DECODE 0x200000 // no output: the caller pulls processed data with BASS_ChannelGetData
#define BASS_UNICODE 0x80000000u    // file names are wchar_t*

#define BASS_POS_BYTE 0
#define BASS_POS_RESET 0x2000000 // with BASS_ChannelSetPosition: drop the queue, byte position back to 0
// With BASS_ChannelGetPosition (or'ed with BASS_POS_BYTE): a push stream's bytes handed to the
// device since the reset, including those the device holds and has not played yet.
#define BASS_POS_DECODE 0x10000000

#define BASS_DATA_AVAILABLE 0       // BASS_ChannelGetData length: bytes queued and not yet played
#define BASS_DATA_FLOAT 0x40000000u // accepted in the length; float streams return float anyway

#define BASS_ACTIVE_STOPPED 0
#define BASS_ACTIVE_PLAYING 1
#define BASS_ACTIVE_STALLED 2 // playing, but the queue has run dry
#define BASS_ACTIVE_PAUSED 3

#define BASS_ATTRIB_VOL 2 // linear gain 0..1 (above 1 amplifies), applied after the effects

// ---- streams -------------------------------------------------------------------------------------
typedef DWORD(STREAMPROC)(HSTREAM handle, void* buffer, DWORD length, void* user);
#define STREAMPROC_PUSH ((STREAMPROC*)-1) // the only procedure offered: data arrives by BASS_StreamPutData

// Push stream of `chans` channels at `freq` Hz. Without BASS_STREAM_DECODE it plays on the device,
// converted to the device rate. The queue holds 32 s of audio or more (at most 2^25 samples).
HSTREAM BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user);
// Appends `length` bytes (whole frames) to the queue. Returns the bytes now queued, or (DWORD)-1
// (BASS_ERROR_MEM when they do not fit: nothing is appended then).
DWORD BASS_StreamPutData(HSTREAM handle, const void* buffer, DWORD length);

// File stream decoded with FFmpeg (any format FFmpeg reads, FLAC included); mem must be FALSE;
// offset/length must be 0. Float when BASS_SAMPLE_FLOAT is given, else 16-bit.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
HSTREAM BASS_FLAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
// Standard MIDI file rendered by FluidSynth at `freq` Hz, stereo. SoundFont: the one set with
// BASS_CONFIG_MIDI_DEFFONT when that file exists, else "ChoriumRevA.SF2" in the working folder,
// else the system's General MIDI SoundFont; none of them -> 0 with BASS_ERROR_FILEOPEN and a log line.
HSTREAM BASS_MIDI_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags, DWORD freq);
BOOL BASS_StreamFree(HSTREAM handle);

struct BASS_CHANNELINFO
{
    DWORD freq;
    DWORD chans;
    DWORD flags; // BASS_SAMPLE_* and BASS_STREAM_DECODE as created
    DWORD ctype;
    DWORD origres;
    DWORD plugin;
    DWORD sample;
    const char* filename;
};

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);
// Starts or resumes. restart = TRUE rewinds file and MIDI streams first.
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelPause(DWORD handle);
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle); // BASS_ACTIVE_*
// Byte position: bytes heard since creation or the last reset (push streams), or from the start
// (file/MIDI). It stops while the stream is stalled or paused.
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
// mode BASS_POS_BYTE with pos 0 rewinds file/MIDI streams; BASS_POS_RESET (alone or with
// BASS_POS_BYTE, pos 0) drops a push stream's queue and restarts its byte position at 0.
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode);
// Total decoded length in bytes (file and MIDI streams); (QWORD)-1 with BASS_ERROR_NOTAVAIL for push streams.
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
// length = BASS_DATA_AVAILABLE with any buffer: the bytes queued and not yet played.
// Decoding channels: fills `buffer` with up to `length` bytes of processed data (effects and volume
// applied); 0 when a push stream has nothing queued; (DWORD)-1 with BASS_ERROR_ENDED at the end of
// a file/MIDI stream.
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
// Peak levels of the last data played: left in LOWORD, right in HIWORD (0..32768).
DWORD BASS_ChannelGetLevel(DWORD handle);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value);
BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value);

// ---- effects -------------------------------------------------------------------------------------
// Effects run on the stream's own data as it is played (or pulled, for decoding channels), in
// priority order (higher first; equal priority: order of creation), before the volume attribute.
#define BASS_FX_DX8_PARAMEQ 7
#define BASS_FX_BFX_VOLUME 0x10003
#define BASS_FX_BFX_PEAKEQ 0x10004

// Channel selection (lChannel): a bit per channel, channel 1 = bit 0.
#define BASS_BFX_CHANALL -1
#define BASS_BFX_CHANNONE 0
#define BASS_BFX_CHAN_1 1
#define BASS_BFX_CHAN_2 2
#define BASS_BFX_CHAN_3 4
#define BASS_BFX_CHAN_4 8

struct BASS_BFX_VOLUME
{
    int lChannel;  // channels the gain applies to; BASS_BFX_CHANNONE = all channels
    float fVolume; // linear gain
};

#define TL_PEAKEQ_MAX_BANDS 64
struct BASS_BFX_PEAKEQ
{
    int lBand;        // band index 0..TL_PEAKEQ_MAX_BANDS-1; selects the band for Get/SetParameters
    float fBandwidth; // bandwidth in octaves (used when fQ is 0)
    float fQ;         // quality factor; 0 = use fBandwidth
    float fCenter;    // centre frequency in Hz; bands at or above half the sample rate are bypassed
    float fGain;      // gain in dB
    int lChannel;     // channels this band filters (BASS_BFX_CHAN_* bits, BASS_BFX_CHANALL)
};

struct BASS_DX8_PARAMEQ
{
    float fCenter;    // Hz
    float fBandwidth; // semitones
    float fGain;      // dB
};

HFX BASS_ChannelSetFX(DWORD handle, DWORD type, int priority);
BOOL BASS_ChannelRemoveFX(DWORD handle, HFX fx);
BOOL BASS_FXSetParameters(HFX fx, const void* params);
// PEAKEQ: set lBand in *params before the call to choose the band read.
BOOL BASS_FXGetParameters(HFX fx, void* params);
// An effect handle: clears that effect's filter history. A channel handle: every effect on it.
BOOL BASS_FXReset(DWORD handle);

// ---- recording -----------------------------------------------------------------------------------
// Input devices are numbered 0..n-1 (-1 = the default one): PortAudio's input devices, or, when
// TUNELANCE_RECORD_WAV names a sound file, only a stand-in input that plays that file in real time
// as if it came from a microphone and then falls silent (the recording then ends by itself:
// BASS_ChannelIsActive reports BASS_ACTIVE_STOPPED). With TUNELANCE_AUDIO=null and no stand-in
// there is no input device. Recording is independent of BASS_Init.
// The channel calls accept a recording's handle: BASS_ChannelPlay (resume), BASS_ChannelPause,
// BASS_ChannelStop (ends it), BASS_ChannelIsActive, BASS_ChannelGetLevel and BASS_ChannelGetInfo.
#define BASS_RECORD_PAUSE 0x8000 // BASS_RecordStart: start paused

// Called on the layer's recording thread (never on the device's real-time thread) with each block
// of recorded samples, in the format asked for (16-bit unless BASS_SAMPLE_FLOAT or _8BITS);
// returning FALSE ends the recording. It must not call BASS_RecordFree.
typedef BOOL(RECORDPROC)(HRECORD handle, const void* buffer, DWORD length, void* user);
typedef void(SYNCPROC)(HSYNC handle, DWORD channel, DWORD data, void* user);
// FALSE (BASS_ERROR_DEVICE) past the last input device. Names stay valid until the device list
// changes (a new stand-in file, another device plugged in) or TL_Shutdown.
BOOL BASS_RecordGetDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
// Selects input device `device` (-1 = default); BASS_ERROR_DEVICE when there is none,
// BASS_ERROR_ALREADY before BASS_RecordFree.
BOOL BASS_RecordInit(int device);
// Starts recording `chans` channels at `freq` Hz (0 = 44100) from the selected device; the
// device's own rate and channel count are converted. One recording at a time (BASS_ERROR_ALREADY
// while one runs); BASS_ERROR_DRIVER when the device cannot be opened; BASS_ERROR_FILEOPEN
// (or _FILEFORM, _NOTAUDIO) when the stand-in's file cannot be read as sound.
HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user);
// Ends the recording, if any, and releases the device.
BOOL BASS_RecordFree();

// ---- our own additions ---------------------------------------------------------------------------

// Stops every thread of the layer, frees all streams, closes the device and the capture file and
// releases PortAudio. Call once before the program's static objects are destroyed (the layer also
// does it from atexit as a safety net). Later calls of the API start afresh (BASS_Init again).
void TL_Shutdown();

// The device in use: 0 = the "no sound" device, 1..n = an output device, -1 = not initialised.
int TL_GetActiveDevice();

// Moves the running output to `device` (-1 = the default, 0 = "no sound", 1..n) without
// touching the streams: their queues, positions, effects and the capture carry on. FALSE
// (BASS_ERROR_DEVICE) when that device does not exist, cannot be opened or does not run at the
// rate given to BASS_Init; the current device then keeps playing.
BOOL TL_SetOutputDevice(int device);

// Seconds between rendering audio and the listener hearing it on the device in use (what the
// play position leaves out as not yet heard); 0 on the "no sound" device or before BASS_Init.
double TL_GetOutputLatency();

// When the device in use goes away while playing (a sound server's sink removed, the server
// stopped, a card unplugged), the layer says so in its log once, plays on on the "no sound"
// device (positions keep advancing in real time) and tries the device again every second; when
// it opens again (for the default device: the server's new default sink), playing moves back to
// it. This counts the losses since BASS_Init.
DWORD TL_GetOutputDeviceLosses();

// "No sound" device, manual clock (for tests): while manual, time advances only through
// TL_NullDeviceAdvanceMs, which consumes exactly that much audio on the calling thread. Fails
// (BASS_ERROR_NOTAVAIL) when the active device is not the "no sound" device.
BOOL TL_NullDeviceSetManualClock(BOOL manual);
BOOL TL_NullDeviceAdvanceMs(double ms);

// Receives the layer's log lines (UTF-8, no trailing newline); nullptr restores the default, stderr.
// Called from the thread that logs, never from the audio callback.
typedef void (*TL_LogHandler)(const char* line);
void TL_SetLogHandler(TL_LogHandler handler);
