// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QComboBox;
class QFileDialog;
class QFrame;

// The export file dialog, opened from the main view (QML type Dialogs 1.0): a save dialog with the
// 17 export filters and an audio and a video bit-rate row, handing its choice to the export
// controller "m_exportFmtBuildDlg".
class ExportMediaDialog : public QObject
{
    Q_OBJECT

public:
    explicit ExportMediaDialog(QObject* parent = nullptr);
    ~ExportMediaDialog() override;

    Q_INVOKABLE void openDialog();

    static QStringList exportFilters();
    static int filterIndex(const QString& filter);
    QString getSelectedFilter(const QString& sourceExtension);
    void createBitRateGui(QFileDialog* dialog);
    void getSourceBitRates(int& audio, int& video) const;
    // The rates in front of "Kbps" in a window title (video first, audio last).
    static void parseBitRates(const QString& title, int& audio, int& video);
    void selectAppropriateBitRate(int which, int rate);

    QComboBox* audioBox() const { return m_comboBoxAbr; }
    QComboBox* videoBox() const { return m_comboBoxVbr; }
    int audioRowShown() const { return m_audioShown; }
    int videoRowShown() const { return m_videoShown; }

public slots:
    void onMediaFileSelected(QString filePath);
    void onFilterSelected(QString filter);

protected:
    // Seams for tests: the modal run of the save dialog, the main view's root item and its title.
    virtual int runDialog(QFileDialog* dialog);
    virtual QObject* rootItem() const;
    virtual QString windowTitle() const;

private:
    QObject* m_root = nullptr;
    QComboBox* m_comboBoxAbr = nullptr;
    QComboBox* m_comboBoxVbr = nullptr;
    QFrame* m_frameAudio = nullptr;
    QFrame* m_frameVideo = nullptr;
    int m_audioShown = 0;
    int m_videoShown = 0;
};
