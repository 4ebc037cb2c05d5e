// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// Runs an external disc-imaging program, given by the caller, that copies a disc into an image
// and reports the track it copies. Nothing in the program starts one: discs are read through
// the CD reader.
class DaoProc : public QObject
{
    Q_OBJECT
public:
    struct TrackItem
    {
        QString fields[6]; // [0] track number, [4] length field
    };

    explicit DaoProc(QObject* parent = nullptr);
    ~DaoProc() override;

    // arguments[12] names the output file.
    void startProc(const QString& program, const QStringList& arguments);
    void killProc();
    bool getTrackInfo(int index, QString& name, QString& duration) const;

    // Parses the program's track table into m_tracks.
    void parseTrackTable(const QString& text);
    // Consumes one chunk of the program's output.
    void consumeOutput(const QString& chunk);

public slots:
    void printStandardOutput();
    void printStandardError();
    void onProcessFinished(int code);

signals:
    void sigFinished(QString fileName);
    void sigError(QString err_descr);
    void processingTrack(int nrTrack, int totalTracks);

private:
    void takeProgressLine(const QString& line);

    QProcess* m_pProcess = nullptr;
    QString m_strOutputFile;
    QList<TrackItem> m_tracks;
    bool m_bTableRead = false;
    bool m_bLineOpen = false;
    int m_nTracks = 0;
    int m_nCurrentTrack = 0;
    QString m_strCollected;
    QString m_strLine;
};
