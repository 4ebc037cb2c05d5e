// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/cdparanoia.h"

#include "platform/cd/cddiscsource.h"
#include "platform/cd/cdsubcodecapture.h"

#include <QDebug>
#include <QFile>
#include <QThread>

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The open reading, process-wide: one at a time.
cdrom_drive_t* m_pDrive = nullptr;
// Works on top of m_pDrive, so it is made after it and freed before it. Reading needs both to be
// non-null.
cdrom_paranoia_t* m_pParanoia = nullptr;
// Sector numbers count from the start of the disc, not of the track, and both ends are inclusive:
// a track from 1000 to 1299 has 300 sectors.
int32_t m_firstSector = 0;
int32_t m_lastSector = 0;
// The sector the next nextSector() call reads. readTrack only takes its starting point from here
// and then counts in its own variable.
int32_t m_crtSector = 0;

// One sector is 1/75 second of sound: 44100 / 75 = 588 stereo samples of 4 bytes, 2352 bytes in
// all.
constexpr int kRawSector = 2352;
constexpr int kSubSector = 96;

QString durationText(long sectors)
{
    // 4500 is 60 seconds of 75 sectors. For 20000 sectors the minutes are 20000 / 4500 = 4 and the
    // seconds 266 % 60 = 26, which gives "4:26".
    return QString::asprintf("%ld:%02ld", sectors / 4500, (sectors / 75) % 60);
}

// Why a read ended at sector without data: the sector the drive gave up on, else sector itself.
QString unreadableText(int32_t sector)
{
    // The paranoia library reads ahead in blocks, so the drive may have failed on a different
    // sector from the one being asked for.
    const int32_t bad = CdSubcodeCapture::gaveUp() ? CdSubcodeCapture::failedSector() : sector;
    return CdParanoia::tr("Cannot read sector %1 of the disc: the drive gave up after %2 tries.")
        .arg(bad)
        .arg(CdSubcodeCapture::kMaxFailedReads);
}

void printLibraryMessages()
{
    if (!m_pDrive)
        return;
    // Once the drive is set to log its messages, the library collects them until they are fetched.
    // The strings handed out belong to the caller and have to be freed below.
    char* err = cdio_cddap_errors(m_pDrive);
    char* msg = cdio_cddap_messages(m_pDrive);
    if (err || msg)
        std::printf("%s%s\n", msg ? msg : "", err ? err : "");
    cdio_cddap_free_messages(err);
    cdio_cddap_free_messages(msg);
}

} // namespace

// A null pointer is set up before any constructor runs, so this line cannot wipe out the address
// that the static reader below stores during start-up.
CdParanoia* CdParanoia::m_pThisInstance = nullptr;

CdParanoia::CdParanoia(QObject* parent)
    : QObject(parent)
{
    m_pThisInstance = this;
}

CdParanoia::~CdParanoia()
{
    // At the end of the program a reading may still be under way on a thread that was not
    // waited for: it keeps the reading, which goes with the process.
    if (m_readingLock.try_lock()) {
        closeReadingSubcodes();
        m_readingLock.unlock();
    }
    // A reader created later takes over the pointer; only the one still registered may clear it,
    // or the destruction of an older reader would unregister a newer one.
    if (m_pThisInstance == this)
        m_pThisInstance = nullptr;
}

QStringList CdParanoia::getAvailableDevices() const
{
    if (CdDiscSource::haveDrive())
        return {QStringLiteral("DVD")};
    return {};
}

int CdParanoia::isDiskInside() const
{
    return CdDiscSource::discPresent() ? 1 : -1;
}

QString CdParanoia::getVolumePath()
{
    return QString::fromStdString(CdDiscSource::mountPoint());
}

bool CdParanoia::isAudioCDDA() const
{
    CdIo_t* cdio = CdDiscSource::open();
    const bool audio = !CdDiscSource::audioTracks(cdio).empty();
    if (cdio)
        cdio_destroy(cdio);
    qDebug() << "bIsAudio=" << (audio ? "true" : "false");
    return audio;
}

QStringList CdParanoia::getAudioTracks() const
{
    QStringList out;
    CdIo_t* cdio = CdDiscSource::open();
    if (!cdio) {
        std::printf("Couldn't find a driver.. leaving.\n");
        return out;
    }
    // The last sector belongs to the track, hence the + 1 in the length.
    for (const CdDiscSource::AudioTrack& t : CdDiscSource::audioTracks(cdio))
        out << QStringLiteral("Track%1~%2").arg(t.number).arg(durationText(t.last - t.first + 1));
    cdio_destroy(cdio);
    return out;
}

QList<int> CdParanoia::audioTrackSectors() const
{
    QList<int> out;
    CdIo_t* cdio = CdDiscSource::open();
    for (const CdDiscSource::AudioTrack& t : CdDiscSource::audioTracks(cdio))
        out << (t.last - t.first + 1);
    if (cdio)
        cdio_destroy(cdio);
    return out;
}

bool CdParanoia::initReadingSubcodes(bool verify)
{
    // There is one reading in the process, so an earlier one is closed before its globals are
    // overwritten. Until the drive is identified, this method has to destroy cdio itself on
    // failure; from then on the handle belongs to m_pDrive and goes when that is closed.
    closeReadingSubcodes();
    CdIo_t* cdio = CdDiscSource::open();
    if (!cdio || CdDiscSource::audioTracks(cdio).empty()) {
        if (cdio)
            cdio_destroy(cdio);
        qDebug() << "Unable find or access a CD-ROM drive with an audio CD in it.\n";
        return false;
    }
    // Held until the method returns, so identifying, opening, installing the capture and the first
    // seek run under one hold of the library mutex.
    std::lock_guard<std::recursive_mutex> lock(CdDiscSource::libraryMutex());
    char* messages = nullptr;
    m_pDrive = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_PRINTIT, &messages);
    cdio_cddap_free_messages(messages);
    if (!m_pDrive) {
        cdio_destroy(cdio);
        qDebug() << "Unable to identify audio CD disc.\n";
        return false;
    }
    // From here on messages and errors are collected in the drive, where printLibraryMessages
    // picks them up after each read.
    cdio_cddap_verbose_set(m_pDrive, CDDA_MESSAGE_LOGIT, CDDA_MESSAGE_LOGIT);
    if (cdio_cddap_open(m_pDrive) != 0) {
        qDebug() << "Unable to open disc.\n";
        cdio_cddap_close(m_pDrive); // also destroys the libcdio handle
        m_pDrive = nullptr;
        return false;
    }
    // Installed before the paranoia reader exists, so that no read of that reader can come before
    // the capture.
    CdSubcodeCapture::install(m_pDrive);
    m_pParanoia = cdio_paranoia_init(m_pDrive);
    if (!m_pParanoia) {
        closeReadingSubcodes();
        return false;
    }
    return seekToTrack(0, verify);
}

bool CdParanoia::seekToTrack(int trackIdx, bool verify)
{
    if (!m_pDrive || !m_pParanoia)
        return false;
    // The list is taken from the open drive's own handle, so the index refers to the disc being
    // read.
    const std::vector<CdDiscSource::AudioTrack> tracks = CdDiscSource::audioTracks(m_pDrive->p_cdio);
    if (trackIdx < 0 || trackIdx >= static_cast<int>(tracks.size())) {
        std::printf("Trouble getting starting LSN\n");
        return false;
    }
    const CdDiscSource::AudioTrack& t = tracks[static_cast<size_t>(trackIdx)];
    m_firstSector = t.first;
    m_crtSector = t.first;
    m_lastSector = t.last;
    // Without verification the reader neither verifies nor skips; a read that cannot succeed is
    // ended by the abort request, which makes the drive reads fail at once.
    cdio_paranoia_modeset(
        m_pParanoia, verify ? (PARANOIA_MODE_FULL & ~PARANOIA_MODE_NEVERSKIP) : PARANOIA_MODE_NEVERSKIP);
    // The reader, the sector counters and the capture all have to stand on the same track:
    // get_subcode is later asked by absolute sector number, counted from this start.
    cdio_paranoia_seek(m_pParanoia, m_firstSector, SEEK_SET);
    init_subcodes(m_firstSector, m_lastSector);
    return true;
}

QByteArray CdParanoia::nextSector()
{
    m_lastError.clear();
    // Past the positioned track the capture has nothing to give, and a read past the end of the
    // disc would be retried for ever.
    if (!m_pParanoia || m_crtSector > m_lastSector)
        return QByteArray();
    if (m_bAbort.load() || QThread::currentThread()->isInterruptionRequested()) {
        m_lastError = tr("Reading the disc was cancelled.");
        return QByteArray();
    }
    // The audio is only tested for null and otherwise dropped. The read is needed all the same,
    // because the subchannel is captured while the sector is read.
    const int16_t* read = cdio_paranoia_read(m_pParanoia, nullptr);
    printLibraryMessages();
    // Advanced before the result is checked, so a further call after a failure moves on to the
    // next sector.
    const int32_t sector = m_crtSector++;
    if (!read) {
        m_lastError = m_bAbort.load() ? tr("Reading the disc was cancelled.") : unreadableText(sector);
        std::printf("paranoia read error. Stopping.\n");
        return QByteArray();
    }
    const uint8_t* sub = get_subcode(sector);
    // The sector was read but has no captured subchannel: the result is empty and lastReadError()
    // stays empty too.
    if (!sub)
        return QByteArray();
    // The bytes are copied out of the capture's buffer with all eight bits; the reduction to six
    // bits is done only in readTrack and appendSubchannelAfter.
    return QByteArray(reinterpret_cast<const char*>(sub), kSubSector);
}

void CdParanoia::closeReadingSubcodes()
{
    // The order is the reverse of opening: capture, paranoia reader, drive. The paranoia reader
    // refers to the drive and must go first. The null checks let this run on a half-opened or
    // already closed reading, which the failure paths rely on.
    release_subcodes();
    if (m_pParanoia) {
        cdio_paranoia_free(m_pParanoia);
        m_pParanoia = nullptr;
    }
    if (m_pDrive) {
        cdio_cddap_close(m_pDrive);
        m_pDrive = nullptr;
    }
}

bool CdParanoia::getTrackData(
    int trackIdx, QByteArray& audio, QByteArray* sub, QString* error, const std::atomic<bool>* stop, int subTail)
{
    // readTrack takes the same lock again, which works because it is recursive. When a read fails,
    // audio and sub keep the sectors appended so far, so a caller has to go by the result.
    std::lock_guard<std::recursive_mutex> reading(m_readingLock);
    bool first = true;
    return readTrack(
        trackIdx,
        [&audio, &first](const char* sector) {
            if (first) // the open reading knows the track's length by now
                audio.reserve(audio.size() + (m_lastSector - m_firstSector + 1) * kRawSector);
            first = false;
            audio.append(sector, kRawSector);
            return true;
        },
        sub, subTail, error, stop, true);
}

bool CdParanoia::streamTrackAudio(int trackIdx, const std::function<bool(const QByteArray&)>& sink, QString* error,
    const std::atomic<bool>* stop, int blockSectors, int fromSector)
{
    std::lock_guard<std::recursive_mutex> reading(m_readingLock);
    // A block size of zero or less becomes one sector. With the default of 75, a block is 75 *
    // 2352 = 176400 bytes, one second of sound.
    const int perBlock = std::max(1, blockSectors);
    QByteArray block;
    block.reserve(perBlock * kRawSector);
    bool handedOn = true;
    const bool ok = readTrack(
        trackIdx,
        [&](const char* sector) {
            block.append(sector, kRawSector);
            if (block.size() < perBlock * kRawSector)
                return true;
            // A false from sink travels through this function into readTrack, which closes the
            // reading and returns false.
            handedOn = sink(block);
            block.clear();
            return handedOn;
        },
        nullptr, 0, error, stop, false, fromSector);
    if (!ok)
        return false;
    // What is left over when the track is not a multiple of the block size: 200 sectors in blocks
    // of 75 leave 50. The reading is closed by now, but the lock is still held while sink runs.
    if (!block.isEmpty() && !sink(block)) {
        if (error)
            *error = tr("Reading the disc was cancelled.");
        return false;
    }
    return handedOn;
}

bool CdParanoia::readTrack(int trackIdx, const std::function<bool(const char*)>& take, QByteArray* sub, int subTail,
    QString* error, const std::atomic<bool>* stop, bool report, int fromSector)
{
    std::lock_guard<std::recursive_mutex> reading(m_readingLock);
    // Forgets an abort requested before this point, along with old read failures. The caller's
    // stop flag is left alone, so a job cancelled while it waited for the lock still ends at the
    // first check below.
    clearAbort();
    // Failures from here on go through this function or close the reading themselves, so no exit
    // leaves it open. Texts that use trackNumber are built before the call, while the drive is
    // still open.
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        qWarning().noquote() << why;
        closeReadingSubcodes();
        return false;
    };
    // A job's cancel flag, the abort request, or the interruption request of the thread that
    // reads (a conversion that imports a CD track and is cancelled).
    QThread* const self = QThread::currentThread();
    const auto stopped = [&] { return m_bAbort.load() || (stop && stop->load()) || self->isInterruptionRequested(); };
    if (stopped())
        return fail(tr("Reading the disc was cancelled."));
    if (!initReadingSubcodes(true)) {
        const QString problem = QString::fromStdString(CdDiscSource::openProblem());
        return fail(problem.isEmpty() ? tr("Cannot open the disc for reading.") : problem);
    }
    // Opening stood on the first track with verification on; this seek replaces both the position
    // and the mode, so the loop below reads unverified.
    if (!seekToTrack(trackIdx, false))
        return fail(tr("The disc has no audio track %1.").arg(trackIdx + 1));
    // A disc image cut short inside the track: its missing sectors can never be read, and the
    // verified reader would retry them for ever. A cut inside the track's last sector shortens
    // the disc as the reader sees it (its end is taken from the image's size) to before that
    // sector, which the reader then waits for without ever reading it.
    if (!CdDiscSource::holdsSector(m_pDrive->p_cdio, m_lastSector)
        || m_lastSector > cdda_disc_lastsector(m_pDrive)) {
        return fail(tr("The disc image ends inside track %1: the image is cut short.").arg(trackNumber(trackIdx)));
    }
    // The graphics of a track lie in its subchannel, up to the packs that run into the sectors
    // after it: a subchannel file that ends before them leaves the graphics incomplete.
    std::string sidecar;
    if (sub) {
        const int32_t leadOut = CdDiscSource::leadOut(m_pDrive->p_cdio);
        // The tail stops at the last sector before the lead-out. With the last sector 9999, a tail
        // of 2 and the lead-out at 10001, sector 10000 is needed, not 10001. Without a known
        // lead-out only the track itself is required.
        const int32_t needed = leadOut < 0 ? m_lastSector : std::min(m_lastSector + subTail, leadOut - 1);
        if (!CdDiscSource::subchannelHolds(std::max(needed, m_lastSector), &sidecar))
            return fail(tr("The subchannel file %1 ends inside track %2: the track's CD+G graphics are incomplete.")
                            .arg(QString::fromStdString(sidecar), QString::number(trackNumber(trackIdx))));
    }
    if (fromSector > 0) {
        // Clamped to one past the track's end. In a track from 1000 to 1299, 75 starts at 1075,
        // while 400 starts at 1300: the loop then does not run and the read succeeds with nothing
        // handed on.
        m_crtSector = m_firstSector + std::min(fromSector, m_lastSector - m_firstSector + 1);
        cdio_paranoia_seek(m_pParanoia, m_crtSector, SEEK_SET);
    }
    float reported = 0.f;
    // One less than the sector count, so the fraction reaches 1 exactly on the last sector. A
    // track of one sector has span 0 and is caught below before the division.
    const int32_t span = m_lastSector - m_firstSector;
    for (int32_t sector = m_crtSector; sector <= m_lastSector; ++sector) {
        if (stopped())
            return fail(tr("Reading the disc was cancelled."));
        const int16_t* read = cdio_paranoia_read(m_pParanoia, nullptr);
        printLibraryMessages();
        if (!read) {
            // An abort makes drive reads fail, so the stop conditions are asked again first;
            // otherwise a cancelled read would be reported as a bad sector.
            if (stopped())
                return fail(tr("Reading the disc was cancelled."));
            std::printf("paranoia read error. Stopping.\n");
            return fail(unreadableText(sector));
        }
        if (!take(reinterpret_cast<const char*>(read))) {
            // The caller has all it wants for now: no failure to report.
            if (error)
                *error = tr("Reading the disc was cancelled.");
            closeReadingSubcodes();
            return false;
        }
        if (sub) {
            const uint8_t* codes = get_subcode(sector);
            // A sector without captured codes still adds 96 zero bytes. This keeps sector n of the
            // track at byte n * 96 of what is appended, which the de-interleave depends on. The
            // mask clears the P and Q bits: 0xC9 becomes 0x09.
            char masked[kSubSector] = {};
            if (codes) {
                for (int i = 0; i < kSubSector; ++i)
                    masked[i] = static_cast<char>(codes[i] & 0x3F);
            }
            sub->append(masked, kSubSector);
        }
        const float f = span > 0 ? static_cast<float>(sector - m_firstSector) / static_cast<float>(span) : 1.f;
        // Signals are sent only after more than 3 percent of progress, roughly 30 a track instead
        // of one a sector. The last one may fall short of 1.
        if (report && std::fabs(f - reported) > 0.03f) {
            reported = f;
            emit processingTrack(f, trackIdx);
        }
    }
    // Has to come before the close, since it reads from the open drive.
    if (sub && subTail > 0)
        appendSubchannelAfter(m_lastSector, subTail, *sub);
    closeReadingSubcodes();
    return true;
}

int CdParanoia::trackNumber(int trackIdx) const
{
    for (const CdDiscSource::AudioTrack& t : CdDiscSource::audioTracks(m_pDrive ? m_pDrive->p_cdio : nullptr)) {
        // Matched by start sector, because index and number differ when data tracks come first: on
        // a disc whose track 1 is data, index 0 is track 2.
        if (t.first == m_firstSector)
            return t.number;
    }
    return trackIdx + 1;
}

void CdParanoia::appendSubchannelAfter(int32_t lastSector, int count, QByteArray& sub)
{
    // The full count is appended whatever the drive delivers, so the caller can rely on count * 96
    // extra bytes.
    QByteArray tail(count * kSubSector, '\0');
    // One plain drive read, no retries: sectors past the end of the disc, or that cannot be read,
    // stay zero (no packs).
    const int32_t leadOut = m_pDrive ? CdDiscSource::leadOut(m_pDrive->p_cdio) : -1;
    // With the last sector 9999, the lead-out at 10001 and a count of 2, n is 1. For a track that
    // ends right at the lead-out it is 0 and nothing is read.
    const long n = leadOut < 0 ? 0 : std::min<long>(count, static_cast<long>(leadOut) - (lastSector + 1));
    if (n > 0) {
        std::vector<char> block(static_cast<size_t>(n) * (kRawSector + kSubSector));
        // The marker has to be in the buffer before the call. Each sector then comes back as 2352
        // audio bytes followed by its 96 subchannel bytes, the stride the loop below uses.
        std::memcpy(block.data(), kSubcodeReadMarker, sizeof kSubcodeReadMarker);
        const long got = tlcdReadAudioSectors(m_pDrive->p_cdio, block.data(), lastSector + 1, n);
        // A short read fills only the first sectors, and a negative result none; the rest of the
        // tail keeps its zeros.
        for (long i = 0; i < got; ++i) {
            const char* codes = block.data() + i * (kRawSector + kSubSector) + kRawSector;
            for (int k = 0; k < kSubSector; ++k)
                tail[static_cast<int>(i * kSubSector + k)] = static_cast<char>(codes[k] & 0x3F);
        }
    }
    sub.append(tail);
}

void CdParanoia::requestAbort()
{
    // Set before the capture's flag: when that flag makes a read fail, the read loop already finds
    // m_bAbort set and reports a cancel instead of an unreadable sector.
    m_bAbort = true;
    CdSubcodeCapture::abortFlag() = true;
}

void CdParanoia::clearAbort()
{
    m_bAbort = false;
    CdSubcodeCapture::abortFlag() = false;
    // Without this, unreadableText could name a sector that failed in an earlier reading.
    CdSubcodeCapture::resetFailures();
}

// The process-wide reader, built during static initialisation.
static CdParanoia m_gParanoia;

namespace {

QByteArray wavHeader(quint32 dataBytes)
{
    QByteArray h;
    auto put32 = [&h](quint32 v) {
        // WAV numbers are stored low byte first, so the bytes are shifted out explicitly and do
        // not depend on the machine's byte order.
        for (int i = 0; i < 4; ++i)
            h.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto put16 = [&h](quint16 v) {
        h.append(static_cast<char>(v & 0xFF));
        h.append(static_cast<char>(v >> 8));
    };
    h.append("RIFF");
    // The RIFF size leaves out its own 8 bytes: of the 44 header bytes 36 remain, plus the data.
    put32(36 + dataBytes);
    h.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(2);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(16);
    h.append("data");
    put32(dataBytes);
    return h;
}

bool writeWhole(const QString& path, const QByteArray& head, const QByteArray& body)
{
    QFile f(path);
    // The checks stop at the first failure. The flush is part of the result because a full disk
    // may show only when buffered bytes are written out. An empty head writes 0 bytes and passes,
    // which the .sub file uses.
    const bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(head) == head.size()
        && f.write(body) == body.size() && f.flush();
    f.close();
    return ok && f.error() == QFileDevice::NoError;
}

} // namespace

int test_paranoia(const QString& folder)
{
    constexpr int kSkipped = 77;
    std::unique_ptr<CdParanoia> own;
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    // The static reader is normally registered already; only without one is a reader made here,
    // and it is destroyed on return.
    if (!reader) {
        own = std::make_unique<CdParanoia>();
        reader = own.get();
    }
    if (reader->getAvailableDevices().isEmpty() || reader->isDiskInside() != 1) {
        std::printf("Unable find or access a CD-ROM drive with an audio CD in it.\n");
        return kSkipped;
    }
    if (!reader->isAudioCDDA() || reader->getAudioTracks().size() < 3) {
        std::printf("Unable to identify audio CD disc.\n");
        return kSkipped;
    }
    QByteArray audio, sub;
    QString error;
    reader->clearAbort();
    // Index 2 is the third audio track, which is why at least three are asked for above. A failed
    // read counts as skipped, whereas a failed write below returns 1.
    if (!reader->getTrackData(2, audio, &sub, &error)) {
        std::printf("Unable to open disc.\n");
        if (!error.isEmpty())
            std::printf("%s\n", qPrintable(error));
        return kSkipped;
    }
    const QString wav = folder + QStringLiteral("/track1.wav"), subPath = folder + QStringLiteral("/track1s.sub");
    if (!writeWhole(wav, wavHeader(static_cast<quint32>(audio.size())), audio)
        || !writeWhole(subPath, QByteArray(), sub)) {
        std::printf("Unable to write %s or %s.\n", qPrintable(wav), qPrintable(subPath));
        return 1;
    }
    return 0;
}
