#pragma once

#include <QObject>
#include <QString>

class PlayController;

// The one door through which a song is opened (QML type Dialogs 1.0, held by the main view as
// "m_nativeFmtBuildDlg"). Half a second after it is created it does its start-up work: it
// connects the player's dropped files, sets the logging menu item's check mark and opens the
// file named on the command line.
class NativeFormatBuilder : public QObject
{
    Q_OBJECT

public:
    explicit NativeFormatBuilder(QObject* parent = nullptr);
    ~NativeFormatBuilder() override;

    // Starts opening the file at path (a plain path or a file:/// URL). Always returns false.
    Q_INVOKABLE bool openMedia(QString path);
    // Hands a shortcut ("space_play") to the player once the player is known.
    Q_INVOKABLE void executeShortcut(QString name, int param);

    // Sets the logging item's check mark from "app_logs", storing false when it is absent.
    void initializeMenuLogOnOff();

    // The local path of the file being opened.
    QString filePath() const { return m_filePath; }

public slots:
    void onInitializeDragAndDrop();
    void onDropMediaFile(QString path);

private:
    QObject* m_rootObject = nullptr;
    QObject* m_dialog = nullptr;
    PlayController* m_player = nullptr;
    QString m_fileName;
    QString m_details;
    QString m_filePath;
};
