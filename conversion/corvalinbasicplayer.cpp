// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/corvalinbasicplayer.h"

#include "conversion/ffplaywrapper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Plays one file at a time by one of two routes, a BASS stream or an ffplay wrapper, and Create
// picks the route. A non-zero stream handle selects BASS in Play, Stop and IsPlaying; with a zero
// handle they turn to the wrapper, if there is one. Create has to succeed before Play can, and
// once Stop has freed a stream, it takes another Create to play it again.
CorvalinBasicPlayer::CorvalinBasicPlayer() = default;

// Defined here because deleting the wrapper through its unique_ptr needs the complete
// FfplayWrapper type.
CorvalinBasicPlayer::~CorvalinBasicPlayer()
{
    if (m_dwBassStream)
        Stop();
}

int CorvalinBasicPlayer::Create(const QString& path)
{
    qDebug().noquote() << "CorvalinBasicPlayer::Create(\"" + path + "\")";
    if (m_dwBassStream)
        Stop();
    else if (m_pFfplay)
        m_pFfplay->Stop();

    // Only the last suffix counts, in any case: "a.b.FLAC" is "flac", while "midi" takes the
    // general branch.
    const QString ext = QFileInfo(path).suffix().toLower();
    // The file system's own bytes for the name (UTF-8 only under a UTF-8 locale).
    const QByteArray file = QFile::encodeName(path);
    HSTREAM stream = 0;
    if (ext == QLatin1String("flac")) {
        stream = BASS_FLAC_StreamCreateFile(FALSE, file.constData(), 0, 0, 0);
        if (!stream)
            return -1;
    } else if (ext == QLatin1String("mid")) {
        stream = BASS_MIDI_StreamCreateFile(FALSE, file.constData(), 0, 0, 0, 44100);
        if (!stream)
            return -1;
        // The SoundFont ships beside the program.
        const QByteArray font
            = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/ChoriumRevA.SF2"))
                  .toLatin1();
        BASS_SetConfigPtr(BASS_CONFIG_MIDI_DEFFONT, font.constData());
    } else {
        stream = BASS_StreamCreateFile(FALSE, file.constData(), 0, 0, 0);
        if (!stream) {
            // The wrapper is built on first need and reused by later calls. The handle stays 0
            // here, which sends the other methods to ffplay.
            if (!m_pFfplay)
                m_pFfplay = std::make_unique<FfplayWrapper>();
            return m_pFfplay->Create(path);
        }
    }
    m_dwBassStream = stream;
    qDebug().noquote() << "m_dwBassStream=" + QString::number(stream);
    m_csFilePath = path;
    return 0;
}

int CorvalinBasicPlayer::Play()
{
    if (m_dwBassStream) {
        if (!BASS_ChannelPlay(m_dwBassStream, FALSE))
            return -1;
        qDebug() << "CorvalinBasicPlayer::Play() returns 0";
        return 0;
    }
    if (m_pFfplay)
        return m_pFfplay->Play();
    return -1;
}

void CorvalinBasicPlayer::Stop()
{
    qDebug() << "CorvalinBasicPlayer::Stop()";
    if (m_dwBassStream) {
        BASS_ChannelStop(m_dwBassStream);
        BASS_ChannelSetPosition(m_dwBassStream, 0, BASS_POS_BYTE);
        BASS_StreamFree(m_dwBassStream);
        // Clearing the handle keeps a second Stop, Create or the destructor from freeing the same
        // stream twice.
        m_dwBassStream = 0;
    } else if (m_pFfplay) {
        m_pFfplay->Stop();
    }
}

bool CorvalinBasicPlayer::IsPlaying() const
{
    if (m_dwBassStream)
        return BASS_ChannelIsActive(m_dwBassStream) == BASS_ACTIVE_PLAYING;
    return m_pFfplay && m_pFfplay->IsPlaying();
}

void CorvalinBasicPlayer::Reset()
{
    // Must come first, while the wrapper still exists to be stopped.
    Stop();
    m_pFfplay.reset();
}

QString CorvalinBasicPlayer::GetFilePath() const
{
    return m_pFfplay ? m_pFfplay->GetFilePath() : m_csFilePath;
}
