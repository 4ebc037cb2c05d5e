// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class CorvalinBasicPlayer;
class TrackPreview;
class VideoCdPreview;

// The rip window's preview of the selected track: audio and CD+G tracks are read from the disc
// and play while they are read; a video-CD track plays through the preview player, from the
// mounted file or from the start of the track copied off the disc itself.
class RipPreview : public QObject
{
    Q_OBJECT

public:
    // wanted says whether a preview is still asked for when a copied track becomes ready.
    RipPreview(std::function<bool()> wanted, QObject* parent = nullptr);
    ~RipPreview() override;

    CorvalinBasicPlayer* player() const { return m_player.get(); }
    TrackPreview* trackPreview() const { return m_trackPreview; }
    VideoCdPreview* videoCdPreview() const { return m_vcdPreview; }

    // Whether anything plays or is being made ready from the disc.
    bool isShowing() const;
    void stop();
    // Plays the disc track index, unless it already plays.
    void playDiscTrack(int index);
    // Plays files[index] of the video CD whose files lie in mediaPath.
    void playVideoCdTrack(int index, const QList<QFileInfo>& files, const QString& mediaPath);

private:
    void onVideoCdPreviewReady(const QString& fileName, const QString& path);

    std::function<bool()> m_wanted;
    std::unique_ptr<CorvalinBasicPlayer> m_player;
    TrackPreview* m_trackPreview = nullptr; // child
    VideoCdPreview* m_vcdPreview = nullptr; // child
    QString m_vcdPreviewFile;               // the video-CD track file the preview is for
};
