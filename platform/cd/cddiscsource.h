// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

typedef struct _CdIo CdIo_t;

// Where the CD reader finds its disc. A source is either a drive device (/dev/sr0), a disc image
// (a .cue, cdrdao .toc or .nrg file that libcdio opens) or a folder that stands for a mounted
// disc (a video CD's file tree). With no source set, the first drive libcdio finds is used.
//
// Images carry no subchannel; their 96 raw P-W bytes per sector come from a sidecar file named
// like the image with the extension ".sub96": 96 bytes per sector from sector 0, one byte per
// subchannel symbol (P in bit 7, Q in bit 6, R-W in bits 5-0), still interleaved as read.
class CdDiscSource
{
public:
    enum class Kind { None, Device, Image, Folder };

    // Process-wide source; empty selects the path in the environment variable TUNELANCE_CD_SOURCE
    // when it is set, else the first drive. Not locked: set it before any reading.
    static void setSource(const std::string& path);
    static std::string source();

    // What the source names, once resolved (the default drive when none is set).
    static Kind kind();
    static std::string resolvedSource();

    // Opens libcdio on the source: a drive or an image; null for a folder or when it fails.
    // The caller destroys the handle with cdio_destroy. An image is first checked (CdImageCheck:
    // what libcdio cannot read without stopping the process, sheets over 1 MiB, lines longer
    // than its reader takes, more than 99 tracks), read by the reader its name picks (.cue, .toc,
    // a .bin through the .cue of the same name, anything else as NRG), and refused when it
    // declares more than 450150 sectors (a track is read whole into memory).
    static CdIo_t* open();
    // Why the calling thread's last open of an image failed, naming the file: refused by the
    // checks above, or turned down by libcdio. Empty when it opened, for a drive, and for an
    // image file that does not exist.
    static std::string openProblem();
    // For a disc image whose ".sub96" sidecar exists: whether the sidecar holds the subchannel of
    // every sector up to lsn (sidecar receives its path). True for a drive, and for an image
    // without a sidecar, whose subchannel reads as zeros (no graphics).
    static bool subchannelHolds(int32_t lsn, std::string* sidecar = nullptr);

    // A drive or image that can hold a disc exists.
    static bool haveDrive();
    // A disc is in the drive: a drive reports a disc, an image opens, a folder exists.
    static bool discPresent();
    // Where the disc is mounted: the folder for a folder source, the mount point of the drive's
    // device from the mount table, or empty (audio CDs and images are not mounted).
    static std::string mountPoint();
    // Opens the drive's tray; false for images and folders and when the drive refuses.
    static bool eject();

    // The audio tracks of the disc in order: track number, first and last sector (LSN).
    struct AudioTrack
    {
        int number = 0;
        int32_t first = 0;
        int32_t last = 0;
    };
    static std::vector<AudioTrack> audioTracks(CdIo_t* cdio);
    // The CD-Text title of each audio track, in audioTracks() order; empty entries where the
    // disc carries none (UTF-8).
    static std::vector<std::string> cdTextTitles(CdIo_t* cdio);
    // Lead-out sector of the disc (LSN), -1 when unknown.
    static int32_t leadOut(CdIo_t* cdio);
    // The disc holds sector lsn: false only for a disc image whose data ends before it (an image
    // cut short); a drive's sectors are taken as there.
    static bool holdsSector(CdIo_t* cdio, int32_t lsn);

    // libcdio logs through one process-wide handler that aborts when two threads log at once.
    // Every opening of a disc and every drive read holds this lock; the library's warnings are
    // also turned down to errors, so that routine notes (short pregaps of images) stay quiet.
    static std::recursive_mutex& libraryMutex();

    // A seam for tests: when set, every tlcdReadAudioSectors call first calls the hook with the
    // read's first sector and sector count, on the reading thread and outside the library lock.
    // The hook may block, to hold a read until a test lets it go; when it returns false the read
    // fails as a drive read does. An empty hook (the default) leaves reads as they are. Any thread;
    // a hook being called when it is replaced finishes its call.
    // The video-CD reader's Form 2 reads go through the same hook (readHook below).
    using ReadHook = std::function<bool(int32_t lsn, long n)>;
    static void setReadHook(ReadHook hook);
    // Calls the hook, when one is set, for a drive read of n sectors from lsn; false when the
    // read is to fail. True without a hook.
    static bool readHook(int32_t lsn, long n);

    // The mount point of device in a mountinfo text (major:minor of the device's node), with
    // the table's octal escapes ("\040") undone. Exposed for its parser's sake.
    static std::string mountPointIn(const std::string& mountInfo, unsigned major, unsigned minor);
};

// The 17 bytes that, written at the start of a read buffer, ask readAudioSectors for sectors of
// 2448 bytes: the 2352 audio bytes followed by the 96 raw subchannel bytes.
extern const char kSubcodeReadMarker[17];

// Reads n audio sectors from lsn into buf. A buffer that begins with kSubcodeReadMarker receives
// 2448-byte sectors (audio then raw P-W subchannel); any other buffer plain 2352-byte sectors.
// Returns the number of sectors read, or -1. A disc image gives fewer than n where its data ends.
long tlcdReadAudioSectors(CdIo_t* cdio, void* buf, int32_t lsn, long n);
