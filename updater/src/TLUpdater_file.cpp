// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/src/TLUpdater.h"

#include "updater/src/TLInstallScriptRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr qint64 kDigestReadLimit = 4096;
constexpr qint64 kCopyChunk = 256 * 1024;
// Beside the kept image: the list of what installing it added, which its rollback removes.
constexpr char kAddedSuffix[] = ".added";

// The first word of a "sha256sum" line: 64 hexadecimal digits, returned in lower case, or empty.
QByteArray digestFromLine(const QByteArray& line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    const QByteArray word = words.value(0).toLower();
    if (word.size() != 64)
        return QByteArray();
    for (char c : word) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return QByteArray();
    }
    return word;
}

} // namespace

// The image's digest is fetched first, from beside the image; the image follows once it is known.
void TLUpdater::fileRequest()
{
    TLU_TRACE("fileRequest");
    runProgressDialog(QStringLiteral("downloading updates"), -1);
    m_expectedDigest.clear();
    m_digestMissing = false;
    m_requestKind = kDigest;
    serverRequest(QStringList {m_server.text, QLatin1String(kImageName) + QStringLiteral(".sha256")});
}

// A published checksum must be valid. Without one the image is taken only where the transport
// vouches for it (HTTPS, or this machine); over plain HTTP anyone on the way could replace it.
void TLUpdater::checksumProcess()
{
    TLU_TRACE("checksumProcess");
    if (m_digestMissing) {
        const QUrl imageUrl((m_requestBase + QStringList {m_server.text, QLatin1String(kImageName)}).join('/'));
        if (!checksumOptional(imageUrl)) {
            TLU_FAIL("checksumProcess",
                QStringLiteral("The update server publishes no checksum for the update file, and over plain HTTP "
                               "an update without one is not installed"),
                QStringLiteral("error"));
            return;
        }
        m_expectedDigest.clear();
    } else {
        m_expectedDigest = digestFromLine(m_reply ? m_reply->read(kDigestReadLimit) : QByteArray());
        if (m_expectedDigest.isEmpty()) {
            TLU_FAIL("checksumProcess", QStringLiteral("The update server sent no valid checksum for the update file"),
                QStringLiteral("error"));
            return;
        }
    }
    // The image goes straight to disk as it arrives: open its file before asking for it.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    if (!openImageFile(QDir(folder).absolutePath() + QDir::separator() + QLatin1String(kImageName)))
        return;
    m_requestKind = kImage;
    serverRequest(QStringList {m_server.text, QLatin1String(kImageName)});
}

void TLUpdater::fileProcess()
{
    TLU_TRACE("fileProcess");
    const QString target = m_imageTarget;
    if (saveToDisk(target, m_reply)) {
        m_imageInfo = QFileInfo(target);
        messageBoxShow(QStringLiteral("downloaded"));
    }
}

// Opens the image's file under a temporary name; it takes the final name only when complete.
bool TLUpdater::openImageFile(const QString& path)
{
    dropImageFile();
    m_imageTarget = path;
    m_imageFile = std::make_unique<QSaveFile>(path);
    if (!m_imageFile->open(QIODevice::WriteOnly)) {
        const QString reason = m_imageFile->errorString();
        dropImageFile();
        TLU_FAIL("saveToDisk", QStringLiteral("Could not open ") + path + QStringLiteral(" for writing, ") + reason,
            QStringLiteral("error"));
        return false;
    }
    m_imageHash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    return true;
}

void TLUpdater::dropImageFile()
{
    if (m_imageFile)
        m_imageFile->cancelWriting();
    m_imageFile.reset();
    m_imageHash.reset();
}

// Moves everything the source holds now into the open image file. On a failed write the file is
// dropped and "error" shown.
bool TLUpdater::appendImageData(QIODevice* data)
{
    if (!m_imageFile)
        return false;
    while (data && data->bytesAvailable() > 0) {
        const QByteArray chunk = data->read(kCopyChunk);
        if (chunk.isEmpty())
            break;
        m_imageHash->addData(chunk);
        if (m_imageFile->write(chunk) != chunk.size()) {
            const QString reason = m_imageFile->errorString();
            dropImageFile();
            TLU_FAIL("saveToDisk", QStringLiteral("Could not write ") + m_imageTarget + QStringLiteral(", ") + reason,
                QStringLiteral("error"));
            return false;
        }
    }
    return true;
}

// Writes what the source still holds into the image file opened for path (opening it when the
// download did not). The file is replaced only when all of it was written and its SHA-256 digest
// matches the published one; otherwise an earlier image stays.
bool TLUpdater::saveToDisk(const QString& path, QIODevice* data)
{
    TLU_TRACE("saveToDisk") << path;
    if ((!m_imageFile || m_imageTarget != path) && !openImageFile(path))
        return false;
    if (!appendImageData(data))
        return false;
    const QByteArray digest = m_imageHash->result().toHex();
    if (!m_expectedDigest.isEmpty() && digest != m_expectedDigest) {
        dropImageFile();
        TLU_FAIL("saveToDisk", QStringLiteral("The downloaded update file is damaged: its checksum does not match"),
            QStringLiteral("error"));
        return false;
    }
    if (!m_imageFile->commit()) {
        const QString reason = m_imageFile->errorString();
        dropImageFile();
        TLU_FAIL("saveToDisk", QStringLiteral("Could not write ") + path + QStringLiteral(", ") + reason,
            QStringLiteral("error"));
        return false;
    }
    m_imageFile.reset();
    m_imageHash.reset();
    // Without a published checksum, Apply still checks that the file is the one downloaded.
    m_expectedDigest = digest;
    return true;
}

bool TLUpdater::imageMatchesDigest(const QString& path)
{
    QFile file(path);
    if (m_expectedDigest.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&file) && hash.result().toHex() == m_expectedDigest;
}

QString TLUpdater::installScriptPath() const
{
    return m_updaterDir + QLatin1Char('/') + QLatin1String(kInstallScript);
}

bool TLUpdater::startInstallScript(const QStringList& arguments)
{
    m_install = std::make_unique<TLInstallScriptRun>(this);
    return m_install->start(installScriptPath(), arguments);
}

bool TLUpdater::installRunning() const
{
    return m_install && m_install->isRunning();
}

// Hands the downloaded image to the installation script beside the executable and waits for its
// end: a failed installation is shown with the script's status and message; a successful one ends
// the run once the pacifier has counted out. The image is checked again first: it may have
// changed on disk since the download.
void TLUpdater::fileReplace()
{
    TLU_TRACE("fileReplace");
    const QString image = m_imageInfo.absoluteFilePath();
    if (image.isEmpty() || !imageMatchesDigest(image)) {
        TLU_FAIL("fileReplace", QStringLiteral("The downloaded update file is missing or has changed: ") + image,
            QStringLiteral("error"));
        return;
    }
    if (!startInstallScript(QStringList {image})) {
        TLU_FAIL("fileReplace", m_install->failure(), QStringLiteral("error"));
        return;
    }
    connect(m_install.get(), &TLInstallScriptRun::finished, this, &TLUpdater::installEnded);
    m_installProgressEnded = false;
    m_installSucceeded = false;
    runProgressDialog(QStringLiteral("implementing updates"), 25);
    connect(this, &TLUpdater::pgStoped, this, &TLUpdater::installProgressEnded, Qt::UniqueConnection);
}

// The pacifier has counted out or was cancelled: the run ends once the installation has.
void TLUpdater::installProgressEnded()
{
    m_installProgressEnded = true;
    if (m_installSucceeded)
        mainDialogClose();
}

void TLUpdater::installEnded(bool installed)
{
    TLU_TRACE("installEnded") << installed;
    if (!installed) {
        disconnect(this, &TLUpdater::pgStoped, this, &TLUpdater::installProgressEnded);
        TLU_FAIL("fileReplace", m_install->failure(), QStringLiteral("error"));
        return;
    }
    m_installSucceeded = true;
    if (m_installProgressEnded)
        mainDialogClose();
    else if (m_progress && m_progress->value() + 1 >= m_progress->maximum())
        takeDownProgress(); // the pacifier was held at its end for the script
}

// Brings the previous version back: the kept images swap names (the current one is set aside as
// ".new"), and the previous image is installed through the installation script. When that fails,
// the images get their names back and the failure is shown with the script's message.
void TLUpdater::fileUndo()
{
    TLU_TRACE("fileUndo");
    runProgressDialog(QStringLiteral("roll back"), 100);
    settingsRead();
    const QString base = m_updaterDir + QLatin1Char('/') + QLatin1String(kImageName);

    qDebug() << "check for file.old";
    if (!QFile::exists(base + QStringLiteral(".old"))) {
        TLU_FAIL("fileUndo", QStringLiteral("1"), QStringLiteral("error3"));
        return;
    }
    qDebug() << "rename file to file.new";
    if (!QFile::rename(base, base + QStringLiteral(".new"))) {
        TLU_FAIL("fileUndo", QStringLiteral("2"), QStringLiteral("error3"));
        return;
    }
    qDebug() << "rename file.old to file";
    if (!QFile::rename(base + QStringLiteral(".old"), base)) {
        TLU_FAIL("fileUndo", QStringLiteral("3"), QStringLiteral("error3"));
        return;
    }
    qDebug() << "install file";
    // The files the current version added go with the rollback: the script kept their list.
    QStringList arguments {QStringLiteral("--no-keep")};
    if (QFile::exists(base + QLatin1String(kAddedSuffix)))
        arguments << QStringLiteral("--remove") << base + QLatin1String(kAddedSuffix);
    if (!startInstallScript(arguments << base)) {
        TLU_FAIL(
            "fileUndo", QStringLiteral("4\n") + m_install->failure() + restoreImageNames(), QStringLiteral("error3"));
        return;
    }
    connect(m_install.get(), &TLInstallScriptRun::finished, this, &TLUpdater::rollbackEnded);
}

void TLUpdater::rollbackEnded(bool installed)
{
    TLU_TRACE("rollbackEnded") << installed;
    if (!installed) {
        TLU_FAIL(
            "fileUndo", QStringLiteral("4\n") + m_install->failure() + restoreImageNames(), QStringLiteral("error3"));
        return;
    }
    // The files on the list are gone with the version that added them.
    const QString added = m_updaterDir + QLatin1Char('/') + QLatin1String(kImageName) + QLatin1String(kAddedSuffix);
    if (QFile::exists(added) && !QFile::remove(added))
        qWarning().noquote() << "The list of files the rolled-back update added could not be removed:" << added;
    messageBoxShow(QStringLiteral("done_undo"));
}

// After a rollback that installed nothing: the images take their names from before it. Returns
// an addition to the error detail when they cannot.
QString TLUpdater::restoreImageNames()
{
    const QString base = m_updaterDir + QLatin1Char('/') + QLatin1String(kImageName);
    if (QFile::rename(base, base + QStringLiteral(".old")) && QFile::rename(base + QStringLiteral(".new"), base))
        return QString();
    return QStringLiteral("\nThe kept update files could not take back their names in ") + m_updaterDir;
}
