// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/bass.h"

#include <QPair>
#include <QString>

#include <atomic>
#include <functional>

class CMediaSource;

// The render of one export: plays the song through the engine (tempo, key, formants, equalizer)
// into a render pair in the temporary folder, a 16-bit WAV and, for a video file, an MPEG-1
// picture stream. Runs on the export thread.
class ExportRender
{
public:
    // What the render reads (the worker's RenderInput).
    struct Input
    {
        CMediaSource* source = nullptr;
        unsigned end = 0;        // play positions
        float timeFactor = 1.0f; // 100 / tempo percentage
        float fps = 25.0f;       // play positions per second
        std::function<void(HSTREAM)> equalizer;
        QString sourceFilePath; // the file the song was opened from (for its CD+G graphics)
        QString tempFolder;     // where the render pair goes
    };
    // What the output file asks of the render.
    struct Output
    {
        QString path;          // named in messages
        bool pictures = false; // a video file is made: pictures are rendered
        bool graphics = false; // the export carries CD+G graphics (drawn from the .cdg instead)
    };
    // What the render made, and what ffmpeg's file must hold to within a picture.
    struct Result
    {
        QString videoPath; // removed again when no picture was written
        QString audioPath;
        double audioSeconds = -1.0; // negative: no such stream
        double videoSeconds = -1.0;
        double frameSeconds = 0.04; // one play position
        QPair<int, int> videoRate {25, 1};
    };

    // Renders input; false with the reason in *why (empty when cancelled). progress gets the
    // share of the whole export done (the render is the first four fifths).
    static bool run(const Input& input, const Output& output, const std::atomic<bool>& cancel,
        const std::function<void(float)>& progress, Result* result, QString* why);
    // Removes the render pair (and the picture index beside it).
    static void removePair(const Result& result);
    // A new empty file with a unique name and the suffix in folder; empty when none can be made.
    static QString reserveTempFile(const QString& folder, const QString& suffix);
};
