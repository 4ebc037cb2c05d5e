// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/ui/rippreview.h"

#include "conversion/corvalinbasicplayer.h"
#include "rip/trackpreview.h"

RipPreview::RipPreview(std::function<bool()> wanted, QObject* parent)
    : QObject(parent)
    , m_wanted(std::move(wanted))
    , m_player(std::make_unique<CorvalinBasicPlayer>())
    , m_trackPreview(new TrackPreview(this))
    , m_vcdPreview(new VideoCdPreview(this))
{
    connect(m_vcdPreview, &VideoCdPreview::ready, this, &RipPreview::onVideoCdPreviewReady);
}

RipPreview::~RipPreview() = default;

bool RipPreview::isShowing() const
{
    return m_trackPreview->track() >= 0 || !m_vcdPreviewFile.isEmpty();
}

void RipPreview::stop()
{
    // The player first: it may hold the preview file that the copier then removes.
    if (m_player->IsPlaying() || !m_vcdPreviewFile.isEmpty())
        m_player->Stop();
    m_trackPreview->stop();
    m_vcdPreview->stop();
    m_vcdPreviewFile.clear();
}

void RipPreview::playDiscTrack(int index)
{
    // An audio CD is not a folder of files here: the track is read from the disc itself,
    // and plays while it is read. A click on another row keeps the first one playing.
    if (m_trackPreview->track() == index && m_trackPreview->isActive())
        return;
    stop();
    m_trackPreview->play(index);
}

void RipPreview::playVideoCdTrack(int index, const QList<QFileInfo>& files, const QString& mediaPath)
{
    if (index >= files.size())
        return;
    const QString name = files.at(index).fileName();
    if (name == m_vcdPreviewFile && (m_player->IsPlaying() || m_vcdPreview->isPreparing()))
        return;
    stop();
    m_vcdPreviewFile = name;
    const QString path = mediaPath + QLatin1Char('/') + name;
    // A mounted disc's file plays as it is; a disc that is not mounted (or whose Form 2 files
    // the file system cannot read) gives the start of the track through its own file system.
    if (QFileInfo(path).isFile() && m_player->Create(path) == 0 && m_player->Play() == 0)
        return;
    m_player->Stop();
    m_vcdPreview->prepare(name);
}

void RipPreview::onVideoCdPreviewReady(const QString& fileName, const QString& path)
{
    // Only what is still asked for: the box ticked and the same row first.
    if (fileName != m_vcdPreviewFile || !(m_wanted && m_wanted()))
        return;
    if (m_player->Create(path) == 0)
        m_player->Play();
}
