// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDebug>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <memory>

class QCryptographicHash;
class QSaveFile;
class TLInstallScriptRun;

class QDialog;
class QIODevice;
class QMessageBox;
class QPushButton;

// The source file's own name, without the folder it was built from.
constexpr const char* tluSourceName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

// Every operation starts with one debug line: source file, line, operation name and ":".
#define TLU_TRACE(op) qDebug().noquote() << tluSourceName(__FILE__) << __LINE__ << QStringLiteral(op ":")
// Failures go out as critical lines that begin "!!! ERROR: " and name the same position.
#define TLU_ERROR(op) \
    qCritical().noquote() << "!!! ERROR:" << tluSourceName(__FILE__) << __LINE__ << QStringLiteral(op ":")
// Reports a failure of operation op: the critical line, the error detail and the message box key.
#define TLU_FAIL(op, detail, key) failWith(tluSourceName(__FILE__), __LINE__, QStringLiteral(op), detail, key)

// The updater program: asks the update server for the latest build, downloads its update image,
// checks it against the published SHA-256 digest, installs it through the installation script and
// reports the script's outcome, and can roll back to the previous version by installing the image
// the script kept of it. One object lives for the whole run; everything happens on the
// GUI thread, and every step ends in exactly one message box (messageBoxShow).
class TLUpdater : public QObject
{
    Q_OBJECT

public:
    // A version as its text and its dotted parts. Versions are compared part by part, a missing
    // part counting 0, so 1.0.1.20 is newer than 1.0.0.120 and "2.0" equals "2.0.0".
    struct Version
    {
        QString text;
        QVector<quint32> parts;
        bool valid = false; // dotted decimal numbers of at most 9 digits each
    };

    // <0, 0 or >0 as a is older than, the same as or newer than b.
    static int compareVersions(const Version& a, const Version& b);

    // What the command line asks for.
    struct Options
    {
        QString installedVersion;
        QString mode; // "silence" or "def"
        bool printVersion = false;
    };

    static const char kOwnVersion[];    // the updater's own version, "1.9.0806"
    static const char kDefaultServer[]; // base address of the vendor's update server
    static const char kInstallScript[]; // the installation script beside the executable
    static const char kImageName[];     // the update image, "TLUpdater.dmg"
    static const char kServerEnv[];     // environment variable naming the update server
    static const char kServerSetting[]; // settings key naming the update server

    // The update server's base address: the environment variable when set, else the setting in
    // the user's "Tunelance/TLUpdater" settings, else the vendor's server.
    static QString configuredServerBase();
    // Whether an image fetched from url may be installed without a published checksum: only over
    // HTTPS, or from this machine.
    static bool checksumOptional(const QUrl& url);
    // Whether a redirect from one address to another is followed: same host and port, HTTPS only.
    static bool redirectAllowed(const QUrl& from, const QUrl& to);

    // Reads the arguments after the program name ("--silence", "--version", "--app <version>").
    static Options parseArguments(const QStringList& arguments);

    // args = [installed version string, mode]. An empty serverBase means the vendor's server, an
    // empty updaterDir the folder of the running executable.
    explicit TLUpdater(const QStringList& args, const QString& serverBase = QString(),
        const QString& updaterDir = QString(), QObject* parent = nullptr);
    ~TLUpdater() override;

    void initMainDialog();
    void checkUpdate();
    void runProgressDialog(const QString& label, int intervalMs);
    void messageBoxShow(const QString& key);

    void settingsRead();
    Version settingsVersionConvert(const QString& text) const;
    void versionRequest();
    bool isInternet() const;
    void versionProcess();
    void versionCompare();

    void fileRequest();
    void fileProcess();
    bool saveToDisk(const QString& path, QIODevice* data);
    void fileReplace();
    void fileUndo();

    // Limits of a transfer: the largest image taken, and how long a transfer may go without
    // delivering kMinProgressBytes (or its end) before it is given up.
    void setTransferLimits(qint64 maxImageBytes, int stallMs);
    static constexpr qint64 kMinProgressBytes = 4096;

    QDialog* mainDialog() const { return m_mainDialog.get(); }
    QProgressDialog* progressDialog() const { return m_progress.get(); }
    const Version& installedVersion() const { return m_installed; }
    const Version& serverVersion() const { return m_server; }
    const QString& errorDetail() const { return m_errorDetail; }
    const QFileInfo& imageInfo() const { return m_imageInfo; }

signals:
    void finish();
    void pgStoped();

public slots:
    void mainDialogClose();
    void progressDialogStop();
    void serverRequest(const QStringList& pieces);
    void serverResponce();
    void serverResponceError(QNetworkReply::NetworkError code);
    void serverResponceProgress(qint64 received, qint64 total);

protected:
    // Runs a finished message box and returns the button that closed it (modal exec by default).
    virtual int runMessageBox(QMessageBox& box, const QString& key);
    // Ends the run with exit code 0.
    virtual void endProgram();

private:
    enum RequestKind { kVersionFile = 0, kImage = 1, kDigest = 2 };

    void showMainDialog();
    void hideMainDialog();
    void takeDownProgress();
    void checksumProcess();
    bool imageMatchesDigest(const QString& path);
    bool isCurrentReply() const;
    void replyRedirected(const QUrl& url);
    void replyData();
    void stallTimeout();
    void abortWith(const QString& op, const QString& detail);
    bool openImageFile(const QString& path);
    bool appendImageData(QIODevice* data);
    void dropImageFile();
    void failWith(const char* file, int line, const QString& op, const QString& detail, const QString& key);
    QString installScriptPath() const;
    bool startInstallScript(const QStringList& arguments);
    bool installRunning() const;
    void installProgressEnded();
    void installEnded(bool installed);
    void rollbackEnded(bool installed);
    QString restoreImageNames();

    // Destroyed in reverse order: the timer (whose tick reads the progress dialog) first, the main
    // dialog last. A replaced progress dialog or timer is released to deleteLater instead.
    std::unique_ptr<QDialog> m_mainDialog;
    bool m_mainDialogCreated = false;
    QPushButton* m_checkButton = nullptr;    // a child of the main dialog
    QPushButton* m_rollbackButton = nullptr; // a child of the main dialog
    std::unique_ptr<QProgressDialog> m_progress;
    std::unique_ptr<QTimer> m_timer;
    QPointer<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    QNetworkRequest m_request;
    int m_requestKind = kVersionFile;
    QStringList m_requestBase;
    QString m_installedString;
    Version m_installed;
    Version m_server;
    QString m_updaterDir;
    QString m_errorDetail;
    QFileInfo m_imageInfo;
    QByteArray m_expectedDigest;  // hex SHA-256 of the image, lower case
    bool m_digestMissing = false; // the server publishes no checksum for the image
    qint64 m_maxImageBytes = qint64(2) * 1024 * 1024 * 1024;
    int m_stallMs = 30000;
    QTimer m_stallTimer;
    qint64 m_progressMark = 0;
    std::unique_ptr<QSaveFile> m_imageFile; // the image being streamed to disk
    std::unique_ptr<QCryptographicHash> m_imageHash;
    QString m_imageTarget;
    // The installation script's run (an update or a rollback) and where the update's end stands.
    std::unique_ptr<TLInstallScriptRun> m_install;
    bool m_installProgressEnded = false;
    bool m_installSucceeded = false;
};
