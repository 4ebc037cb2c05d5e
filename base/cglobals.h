// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QStandardPaths>
#include <QString>

class QObject;
class QSettings;
class QuickWidget;
struct TL_PRESET_DATA;

// Process-wide state shared by every subsystem of the main program. A plain class reached
// through getInstance(); members are read and written directly, on the GUI thread unless a
// caller documents otherwise. No member is locked.
class CGlobals
{
public:
    static CGlobals& getInstance();

    // The main window; null until start-up has shown it and stored it here, and again once it
    // is gone (shutdown clears it; a window destroyed anyhow clears it by itself). The parent of
    // the program's dialogs and message boxes, and the way to the main view's root object.
    QPointer<QuickWidget> mainWindow;
    // The current song carries CD+G graphics (written by the conversion worker).
    bool sourceHasCdg = false;
    // EHQ time-stretch mode chosen (else HQ) and formant preservation on. A copy of the player
    // engine's own settings, written by its edits for the code that reads them here; the sound
    // is made from the engine's settings, never from these.
    bool ehqEnabled = false;
    bool fpEnabled = false;
    // The native settings store: organisation "Veltrane", application "Tunelance".
    QSettings* settings = nullptr;

    void setApplicationName(QString name);
    QString applicationName() const;

    // Documents + "/" + the application name held here. Created one level deep when missing
    // (the Documents folder itself is created first when the system has none); empty when
    // the folder still does not exist.
    QString getDocumentsPath() const;
    // getDocumentsPath() + "/temp" under the same rule; empty when the documents folder is
    // empty, so nothing is ever created at the file-system root.
    QString getTempAppPath() const;
    // The per-user application-data folder, created one level deep; returned even when the
    // creation failed.
    QString getAppDataPath() const;

    void setSongName(const QString& name, const QString& extension);
    QString songName() const;
    QString songExtension() const;

    void setQmlDir(const QString& dir);
    QString qmlDir() const;

    void setApplicationPath(const QString& path);
    QString applicationPath() const;

    void setSourceFilePath(QString path);
    QString sourceFilePath() const;

    void setPlayListPath(QString path);
    QString playListPath() const;

    CGlobals(const CGlobals&) = delete;
    CGlobals& operator=(const CGlobals&) = delete;

private:
    CGlobals();
    ~CGlobals();

    QString m_applicationName;
    QString m_qmlDir;
    QString m_songName;
    QString m_songExtension;
    QString m_applicationPath;
    QString m_sourceFilePath;
    QString m_playListPath;
};

// An empty class kept for callers that name it.
class SGlobals
{
public:
    SGlobals() { }
};

// out = the writable location; for Documents, the native separator and Qt's application name
// are appended. The folder is created with every missing parent; out is set either way.
void getSystemDirectory(QString& out, QStandardPaths::StandardLocation location);

// maximum * 10^(dB/20); the quotient dB/20 is formed in single precision.
double BASSDBToLevel(float dB, float maximum);
// 20 * log10(level / maximum).
double BASSLevelToDB(int level, int maximum);
double BASSLevelToDB(float level, float maximum);

extern TL_PRESET_DATA g_tlEQPreset; // the live equalizer setting
extern QString g_csTLProductName;   // title of the equalizer's message boxes
extern QString g_csFFMpegExe;
extern QString g_csFFPlayExe;
extern QString lastExportPath;
extern QString g_csINIPath;      // the configuration file, set by initConfig()
extern QString g_logFilePath;    // this run's log file, fixed by the first logged message
extern QSettings* g_eq_settings; // settings object on the configuration file
// The formant factor that follows the key: 2^(-semitones/12) held within 0.5..2.0, and 2.0 for
// a key outside -24..+24. A copy of the player engine's own, written by its key edits and as a
// song opens (1.0); the engine's sound path does not read it.
extern double g_dFormantValue;
