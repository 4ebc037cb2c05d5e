// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class CorvalinBasicPlayer;
class QFileDialog;

// The open-media dialog (QML type Dialogs 1.0): a modal file dialog over the main window,
// filtered by the kind of file asked for, starting in the stored media folder, with an
// "Autoplay selected files" check box that previews each selected file. The chosen file goes
// to the conversion controller, and its folder becomes the stored media folder.
class OpenMediaDialog : public QObject
{
    Q_OBJECT

public:
    // The filters of the file dialog, joined by ";;": all openable files, audio, karaoke, video.
    static const char* const kFilters;

    explicit OpenMediaDialog(QObject* parent = nullptr);
    ~OpenMediaDialog() override;

    // Adds the autoplay check box to dialog and connects the preview.
    void initAutoplaySelectedFiles(QFileDialog* dialog);
    // The filter selected for a kind (1 audio, 2 video, 3 karaoke); empty for any other kind.
    static QString filterForKind(int iFilter);

public slots:
    void onMediaFileSelected(QString filePath);
    void on_toggleFileOpenAutoplay(bool on);
    void onSelectionChanged(QString path);

public:
    // Runs the whole dialog: kind -1 (or any other value) all supported files, 1 audio,
    // 2 video, 3 karaoke.
    Q_INVOKABLE void openDialog(int iFilter);

    // Shows text (a mediaOpenProblem message) in a modal box over the main window.
    static void showOpenProblem(const QString& text);

    // An audio CD is not mounted, so the file dialog cannot browse it. The disc in the CD
    // reader's drive (or the disc image the reader is set to) is shown as a place of its own: a
    // folder "Discs/<name>" in the application-data folder holding one entry per audio track,
    // named as the CD import names the track ("<n> Audio Track.cda"); each entry holds the track
    // path it stands for. Made anew each time; empty when no disc with audio tracks is present
    // or the place cannot be written.
    static QString refreshDiscPlace();
    // The track path an entry of a disc place stands for; any other path as it is.
    static QString trackPathOf(const QString& chosen);

private:
    void preview(const QString& path);

    QObject* m_rootObject = nullptr;
    QString m_currentSelection;
    bool m_autoPlay = true;
    std::unique_ptr<CorvalinBasicPlayer> m_previewPlayer;
};
