#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

// The process-wide player. It owns the opened song and carries out the player's part of the
// main view's menu actions (connected to the root signal uiElementUsed when it is created).
class PlayController : public QObject
{
    Q_OBJECT

public:
    // The one player, created on the first call (after start-up has stored the main window)
    // and destroyed at process exit.
    static PlayController* getInstance();

    // Opens a working pair (video path empty for a song without pictures); true when the pair
    // is open and ready to play.
    bool openMediaFiles(const QString& audioFilePath, const QString& videoFilePath);
    // Moves the play position to frame index.
    void seek(unsigned int frame);
    // Restarts playback when the playlist's selected entry is the song now open.
    void checkToPlay();
    // "space_play" toggles between playing and paused and sets the root's uiPlayingState;
    // other names are ignored, and so is param.
    void executeShortcut(const QString& name, int param);

    bool isPlaying() const { return m_playing; }

signals:
    void sigDroppedFile(QString path);

public slots:
    void onUiElementUsed(QString elementName, QVariant param);
    void onDroppedFile(QUrl url);

private:
    PlayController();
    ~PlayController() override;

    void switchLogging();
    void showLogFolder();
    void setPlayingState(const char* state);

    QObject* m_root = nullptr;
    bool m_playing = false;
};
