// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/exportparamaters.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ExportFormatBuilderWorker;
class ExportPlayerLink;
class QThread;

// The export controller held by the main view as "m_exportFmtBuildDlg" (QML type Dialogs 1.0).
// On the GUI thread it completes the output name, starts one worker on a thread of its own per
// export, drives the progress dialog "exportFormatBuilderDlg" and tells the player when an export
// begins and (once per run) when it has ended.
class ExportFormatBuilder : public QObject
{
    Q_OBJECT

public:
    explicit ExportFormatBuilder(QObject* parent = nullptr);
    ~ExportFormatBuilder() override;

    void exportTo(const QString& path, int type, const ExportParamaters& bitRates);
    // Appends the type's extension when the file name has none (or ends in a dot).
    static QString checkExtension(const QString& path, int type);
    // A karaoke export needs a song with CD+G graphics (an .mpg output excepted).
    bool checkIfSourceIsCgd(const QString& outputPath);

    // The player as the export sees it; set once by the player (process-wide, GUI thread).
    static void setPlayerLink(ExportPlayerLink* link);
    static ExportPlayerLink* playerLink();

    ExportFormatBuilderWorker* worker() const { return m_worker; }
    QString outputFileName() const { return m_outputFileName; }
    bool isExporting() const { return m_exporting; }

public slots:
    void onDialogRejected();
    void onPercentDone(float f);
    void onExportFilesReady(QString audioFilePath, QString videoFilePath);
    void onOpenMediaError(int errCode, QString filePath);

protected:
    // The main view's root item (seam for tests).
    virtual QObject* rootItem() const;
    // An OK message box parented to the main window (seam for tests).
    virtual void showMessage(QMessageBox::Icon icon, const QString& title, const QString& text);

private slots:
    void onWorkerFinished();

private:
    void endExport();
    void closeDialog();

    QObject* m_root = nullptr;
    QPointer<QObject> m_dialog;
    QPointer<QObject> m_progressBar;
    // Not owned: the worker frees itself (deleteLater) when its thread finishes.
    ExportFormatBuilderWorker* m_worker = nullptr;
    // Quit and waited for before it is freed, so the worker never outlives its thread's loop.
    std::unique_ptr<QThread> m_thread;
    QString m_outputFileName;
    bool m_exporting = false;
};
