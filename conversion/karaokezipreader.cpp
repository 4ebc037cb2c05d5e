#include "conversion/karaokezipreader.h"

#include <JlCompress.h>
#include <quazip.h>
#include <quazipfile.h>

#include <QCoreApplication>
#include <QFile>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("KaraokeZipReader", text);
}

} // namespace

KaraokeZipReader::KaraokeZipReader(const QString& zipPath)
    : m_zipPath(zipPath)
{ }

bool KaraokeZipReader::isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false; // "C:..." names a drive
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& p : parts) {
        if (p == QLatin1String(".."))
            return false;
    }
    return true;
}

bool KaraokeZipReader::extractPair(const QString& mp3Out, const QString& cdgOut)
{
    m_errorText.clear();
    const QStringList entries = JlCompress::getFileList(m_zipPath);
    if (entries.isEmpty()) {
        m_errorText = tr("Cannot read the karaoke archive %1").arg(m_zipPath);
        return false;
    }
    for (const QString& e : entries) {
        if (!isSafeEntryName(e)) {
            m_errorText = tr("The karaoke archive %1 holds an unsafe entry name: %2").arg(m_zipPath, e);
            return false;
        }
    }
    // The last entry of each kind counts.
    QString mp3, cdg;
    for (const QString& e : entries) {
        if (e.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive))
            mp3 = e;
        else if (e.endsWith(QLatin1String(".cdg"), Qt::CaseInsensitive))
            cdg = e;
    }
    if (mp3.isEmpty() || cdg.isEmpty() || mp3.chopped(4) != cdg.chopped(4) || entries.size() != 2) {
        m_errorText = tr("The karaoke archive %1 does not hold an MP3 file and a CD+G file of the same name "
                         "(and nothing else).")
                          .arg(m_zipPath);
        return false;
    }
    if (!copyEntry(mp3, mp3Out) || !copyEntry(cdg, cdgOut)) {
        QFile::remove(mp3Out);
        QFile::remove(cdgOut);
        return false;
    }
    return true;
}

bool KaraokeZipReader::copyEntry(const QString& entry, const QString& outPath)
{
    QuaZip zip(m_zipPath);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entry, QuaZip::csSensitive)) {
        m_errorText = tr("Cannot read %1 from the karaoke archive %2").arg(entry, m_zipPath);
        return false;
    }
    QuaZipFile in(&zip);
    QFile out(outPath);
    if (!in.open(QIODevice::ReadOnly)) {
        m_errorText = tr("Cannot read %1 from the karaoke archive %2").arg(entry, m_zipPath);
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_errorText = tr("Cannot open %1 for writing").arg(outPath);
        return false;
    }
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            m_errorText = tr("Cannot read %1 from the karaoke archive %2").arg(entry, m_zipPath);
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            m_errorText = tr("Cannot write %1").arg(outPath);
            return false;
        }
    }
    in.close();
    if (in.getZipError() != UNZ_OK) { // a CRC mismatch shows up when the entry is closed
        m_errorText = tr("The entry %1 of the karaoke archive %2 is damaged").arg(entry, m_zipPath);
        return false;
    }
    if (!out.flush()) {
        m_errorText = tr("Cannot write %1").arg(outPath);
        return false;
    }
    return true;
}
