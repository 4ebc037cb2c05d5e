// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Converts one opened file into the working pair that the player reads: a 16-bit PCM WAV
// file and, for a song with pictures, an MPEG-1 video stream with its frame index. One
// worker per opened file; the controller moves it to a thread of its own, and all the work
// happens in onStartThread(), which runs once when that thread starts. Everything it has to
// say goes out as signals, which reach the controller queued on the GUI thread, in the order
// emitted: progress and details first, then exactly one of the pair or an error.
class NativeFormatBuilderWorker : public QObject
{
    Q_OBJECT
public:
    // filePath: a local path (the controller has already turned URLs into paths).
    explicit NativeFormatBuilderWorker(const QString& filePath);
    ~NativeFormatBuilderWorker() override;

    // 32 lower-case hexadecimal digits naming one conversion's working files in the folder
    // tempFolder. Made from the folder, the clock and a process-wide sequence number, and
    // re-made while any working file of that name already exists, so two conversions never
    // share a name, not even when they start within the same second.
    static QString getHash(const QString& tempFolder);

    // Whether the file is of a kind this worker converts (by its extension; an "aiff" under
    // "/Volumes/" is a CD track).
    static bool opensKind(const QString& path);
    // The message for a file of any other kind: what it is and what the program opens.
    static QString unknownKindText(const QString& path);

    // The song name of a path: the text between the last "/" (at index 1 or later) and the
    // last "."; empty when the path has no "." or no such "/".
    static QString getCurrentSongName(const QString& path);

    // Error codes of sigErrorOpeningFile. kErrCancelled: the thread was asked to stop
    // (QThread::requestInterruption, a later open supersedes this one); the working files are
    // removed and nothing is to be shown.
    enum { kErrConversion = 0, kErrUnknownKind = -1, kErrCancelled = -2 };

signals:
    // Progress of the running converter, 0 to 1.
    void sigPercentDone(float);
    // The finished pair; videoFilePath is empty for a song without pictures.
    void sigTempFilesReady(QString audioFilePath, QString videoFilePath);
    // kErrConversion with an error text, or kErrUnknownKind with the path.
    void sigErrorOpeningFile(int, QString);
    // Media details text of the source, for the window title.
    void sigDetailsReady(QString);
    // The song fields this conversion wrote into CGlobals (name, extension, CD+G flag), sent
    // before the pair so that the receiver can write them again on its own thread: a conversion
    // running at the same time must not leave its fields on the song that opens.
    void sigSongFieldsSet(QString name, QString extension, bool hasCdg);
    // Declared for callers that name it; never emitted.
    void sigFinished();

public slots:
    void onStartThread();

private:
    struct WorkNames;

    void convert(const QString& extension);
    void convertMpegProgram(const WorkNames& names);
    // Converts a CD+G file with its MP3 or WMA music; false after reporting the failure, whose
    // texts pass through shown (when given) to name the files as the user knows them.
    bool convertKaraokePair(const QString& cdgPath, const QString& audioPath, bool audioIsWma, const WorkNames& names,
        const std::function<QString(QString)>& shown = {});
    void convertAudioOnly(const WorkNames& names);
    void convertVideo(const WorkNames& names);
    void convertMidi(const WorkNames& names);
    void convertKaraokeZip(const WorkNames& names);
    void convertCdTrack();

    void setSongFields(const QString& sourcePath, const QString& extension, bool hasCdg);
    void fail(const WorkNames& names, const QString& logLine, const QString& errorText);
    // Reports the finished pair, unless the thread was asked to stop meanwhile (stopped()).
    void report(const WorkNames& names, const QString& audio, const QString& video);
    // When the thread was asked to stop: removes the working files, reports kErrCancelled and
    // returns true.
    bool stopped(const WorkNames& names);
    // Reports a converted video whose file holds no picture as a song without pictures.
    void reportVideo(const WorkNames& names, int64_t pictures);

    QString m_filePath;
};
