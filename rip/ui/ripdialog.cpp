// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/ui/ripdialog.h"

#include "base/cglobals.h"
#include "base/settingskeys.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "conversion/corvalinbasicplayer.h"
#include "rip/cddba.h"
#include "rip/cdgrip.h"
#include "rip/cdiskinfo.h"
#include "rip/cdparanoia.h"
#include "rip/checkcdgproc.h"
#include "rip/checkdiskinside.h"
#include "rip/daodiskinfo.h"
#include "rip/daoproc.h"
#include "rip/datatrackobject.h"
#include "rip/opticaldevice.h"
#include "rip/ripaudiocd.h"
#include "rip/ripcdaimport.h"
#include "rip/ripvcd.h"
#include "rip/trackpreview.h"

#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QQmlContext>
#include <QQuickItem>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {

// What the dialog takes from its window (below the built window), in the order it connects.
const char kController[] = "RipDialog";
const QmlBinding kDiskBinding[] = {{"", "qmlDiskChanged(QString)", "onDiskChanged(QString)"}};
const QmlBinding kCloseBindings[] = {
    {"", "rejected()", "onDialogRejected()"},
    {"", "qmlDialogClosed()", "onDialogRejected()"},
};
const QmlBinding kControlBindings[] = {
    {"", "qmlOnRipClicked()", "onRipBtnClicked()"},
    {"", "qmlOnOpenDestDirClicked()", "onOpenDestDirClicked()"},
    {"m_listViewTracks", "qmlItemChanged()", "onListSelectionChanged()"},
    {"m_useLookup", "clicked()", "onLookupClicked()"},
    {"m_buttonEject", "clicked()", "onEjectCd()"},
    {"m_playSelectedFiles", "clicked()", "onAutoPlayChecked()"},
    {"m_applyBaseName", "clicked()", "onBaseNameEditFinished()"},
};

} // namespace

RipDialog::RipDialog(QObject* parent)
    : QObject(parent)
    , m_pOpticalDevice(new OpticalDevice(this))
    , m_pDaoDiskInfo(new DaoDiskInfo(this))
    , m_pCheckDiskInside(new CheckDiskInside(this))
    , m_pDiskInfo(new CDiskInfo(this))
    , m_pPlayer(std::make_unique<CorvalinBasicPlayer>())
    , m_pTrackPreview(new TrackPreview(this))
    , m_pVcdPreview(new VideoCdPreview(this))
{
    // The CD-track import of media conversion goes through the same reader as this dialog.
    RipCdaImport::install();
    connect(m_pDaoDiskInfo, &DaoDiskInfo::sigFinished, this, &RipDialog::onDaoDiskInfo);
    connect(m_pCheckDiskInside, &CheckDiskInside::sigGotInfo, this, &RipDialog::onDiskInside);
    connect(m_pVcdPreview, &VideoCdPreview::ready, this, &RipDialog::onVideoCdPreviewReady);
}

RipDialog::~RipDialog()
{
    QList<QPointer<RipWorker>> jobs = m_cancelledJobs;
    jobs << QPointer<RipWorker>(m_pCDGRip.data()) << QPointer<RipWorker>(m_pRipAudioCd.data())
         << QPointer<RipWorker>(m_pRipVcd.data());
    for (const QPointer<RipWorker>& w : qAsConst(jobs)) {
        if (w) {
            disconnect(w, nullptr, this, nullptr);
            w->cancelJob();
            // Only at the end of the program: the reader must not be reading when it goes. The
            // abort ends a read within one drive read.
            w->waitForEnd(10000);
        }
    }
    m_pPlayer->Stop();
    qDeleteAll(m_rows);
    qDebug() << "Destroy RipDialog";
}

void RipDialog::setMainView(QObject* root, QQmlContext* context)
{
    m_viewRoot = root;
    m_viewContext = context;
}

QObject* RipDialog::rootObject() const
{
    if (m_viewRoot)
        return m_viewRoot;
    return mainViewRoot();
}

QQmlContext* RipDialog::rootContext() const
{
    if (m_viewRoot)
        return m_viewContext;
    QuickWidget* window = mainWindow();
    return window ? window->rootContext() : nullptr;
}

void RipDialog::printMessage(QString txt)
{
    qDebug() << "Message from QML :" << txt;
}

void RipDialog::setText(QObject* control, const QString& text)
{
    if (control)
        control->setProperty("text", text);
}

void RipDialog::setEnabled(QObject* control, bool enabled)
{
    if (control)
        control->setProperty("enabled", enabled);
}

bool RipDialog::isChecked(QObject* control) const
{
    return control && control->property("checked").toBool();
}

void RipDialog::openDialog()
{
    m_root = rootObject();
    if (!m_root)
        return;
    m_dlgObj = m_root->findChild<QObject*>(QStringLiteral("dlgobj"));
    if (!m_dlgObj)
        return;
    m_dlgObj->setProperty("visible", true);
    qDebug() << "Open the dialog....m_dlgObj";
    QMetaObject::invokeMethod(m_dlgObj, "open");
    // The main view builds the window on its first opening, inside a shell that carries the
    // name: the signals, functions and controls are the built window's.
    if (auto* built = m_dlgObj->property("item").value<QObject*>())
        m_dlgObj = built;

    releaseConnections();
    QVector<QMetaObject::Connection> made;
    bindQml(m_dlgObj, kDiskBinding, this, kController, Qt::AutoConnection, &made);
    m_diskChangedConnection = made.value(0);
    made.clear();
    bindQml(m_dlgObj, kCloseBindings, this, kController, Qt::AutoConnection, &made);

    auto find = [this](const char* name) { return lookupQml(m_dlgObj, name, kController); };
    m_comboDisk = find("m_comboDisk");
    m_textMessage = find("m_text_message");
    m_buttonRip = find("m_buttonRip");
    m_progressBar = find("m_progressBar1");
    m_listViewTracks = find("m_listViewTracks");
    m_freedb = find("m_freedb");
    m_basename = find("m_basename");
    m_wheretosave = find("m_wheretosave");
    m_textDiskType = find("m_textDiskType");
    m_playSelectedFiles = find("m_playSelectedFiles");
    m_useLookup = find("m_useLookup");
    m_buttonEject = find("m_buttonEject");

    bindQml(m_dlgObj, kControlBindings, this, kController, Qt::AutoConnection, &made);
    for (const QMetaObject::Connection& c : qAsConst(made))
        m_connections << c;

    m_bCddbFailureShown = false;
    if (m_comboDisk) {
        // Drives come and go (USB drives, a disc image chosen as source): list them anew.
        m_pOpticalDevice->populateAvailableDevices();
        m_comboDisk->setProperty("model", m_pOpticalDevice->m_devices);
        m_comboDisk->setProperty("enabled", true);
    }
    QSettings* settings = CGlobals::getInstance().settings;
    setText(m_wheretosave, settings ? settings->value(SettingsKey::ripFolder).toString() : QString());
    setText(m_textDiskType, QString());
    setText(m_textMessage, QString());
    if (m_progressBar)
        m_progressBar->setProperty("value", 0.0);
    // With one disc source there is nothing to choose: it is chosen, and its disc read, at once.
    if (m_comboDisk) {
        int source = -1;
        for (int i = 0; i < m_pOpticalDevice->m_devices.size(); ++i) {
            if (m_pOpticalDevice->m_devices.at(i).trimmed().isEmpty())
                continue;
            source = source == -1 ? i : -2;
        }
        if (source >= 0)
            m_comboDisk->setProperty("currentIndex", source);
    }
}

void RipDialog::releaseConnections()
{
    disconnect(m_diskChangedConnection);
    for (const QMetaObject::Connection& c : qAsConst(m_connections))
        disconnect(c);
    m_connections.clear();
}

void RipDialog::onDiskChanged(QString text)
{
    qDebug() << "onDiskChanged(" << text;
    m_strDiskLetter = text;
    setText(m_textDiskType, QString());
    if (!text.isEmpty()) {
        m_nDiskType = DiskUnknown;
        qDebug() << "Disk changed to:" << text;
        m_strDiskLetter = CdParanoia::m_pThisInstance ? CdParanoia::m_pThisInstance->getVolumePath() : QString();
        onDaoDiskInfo(QStringLiteral("DVD"));
    } else if (m_dlgObj) {
        setText(m_textMessage, QString());
        setEnabled(m_buttonRip, false);
    }
}

void RipDialog::onDaoDiskInfo(QString diskId)
{
    qDebug() << "onDaoDiskInfo(" << diskId << ")";
    m_strDeviceName = diskId;
    m_pCheckDiskInside->startChecking(500);
}

void RipDialog::onDiskInside(int code, QString)
{
    if (code == -1) {
        if (m_pTrackPreview->track() >= 0 || !m_strVcdPreviewFile.isEmpty())
            stopPreview(); // nothing left to read it from
        setText(m_textMessage, QStringLiteral("Please insert disk."));
        m_nDiskType = DiskUnknown;
        return;
    }
    qDebug() << "onDiskInside";
    if (m_nDiskType != DiskUnknown)
        return;
    if (m_dlgObj)
        setText(m_textMessage, QStringLiteral("Analysing disk, please wait..."));
    if (m_strDiskLetter.isEmpty() && CdParanoia::m_pThisInstance)
        m_strDiskLetter = CdParanoia::m_pThisInstance->getVolumePath();
    qDebug() << "m_strDiskLetter=" << m_strDiskLetter;
    CDiskInfo::esDiskType kind = 0;
    m_pDiskInfo->getDiskType(m_strDiskLetter, kind);
    // The check tells an audio CD by 1 or 2; the CD+G check below says which it is.
    m_nDiskType = kind >= DiskNone && kind <= DiskVideoCd ? DiskKind(kind) : DiskNone;
    qDebug() << "disk type= " << kind;
    if (m_nDiskType == DiskAudioCd || m_nDiskType == DiskCdg) {
        if (!m_pCheckCDG) {
            m_pCheckCDG = new CheckCDGProc(this);
            connect(m_pCheckCDG, &CheckCDGProc::sigError, this, &RipDialog::onCheckCDGError);
            connect(m_pCheckCDG, &CheckCDGProc::sigFinished, this, &RipDialog::onCheckCDGFinished);
            connect(m_pCheckCDG, &CheckCDGProc::sigWorkingChar, this, &RipDialog::onWorkingChar);
        }
        m_pCheckCDG->startProc(m_strDeviceName);
    } else if (m_nDiskType == DiskVideoCd) {
        setText(m_textMessage, QStringLiteral("Found VCD disk"));
        setEnabled(m_buttonRip, true);
        setText(m_textDiskType, QStringLiteral("VCD"));
        UpdateVCDTrackList();
    }
}

void RipDialog::onCheckCDGFinished(bool bIsCDG)
{
    qDebug() << "RipDialog::onCheckCDGFinished(" << (bIsCDG ? "true" : "false") << ")";
    if (m_nDiskType != DiskAudioCd && m_nDiskType != DiskCdg)
        return; // the disc went away while it was checked
    m_nDiskType = bIsCDG ? DiskCdg : DiskAudioCd;
    setText(m_textMessage, bIsCDG ? QStringLiteral("Found CD+G disk") : QStringLiteral("Found CD audio disk"));
    setText(m_textDiskType, bIsCDG ? QStringLiteral("CD+G") : QStringLiteral("CD audio"));
    setEnabled(m_buttonRip, true);
    updateTrackList();
}

void RipDialog::onCheckCDGError(QString)
{ }

void RipDialog::onWorkingChar(QChar c)
{
    setText(m_textMessage, QStringLiteral("Analysing disk, please wait...") + c);
}

void RipDialog::publishRows(const QList<QObject*>& rows)
{
    if (m_listViewTracks)
        QMetaObject::invokeMethod(m_listViewTracks, "resetBuffers");
    const QList<QObject*> old = m_rows;
    m_rows = rows;
    if (QQmlContext* ctx = rootContext())
        ctx->setContextProperty(QStringLiteral("myModel"), QVariant::fromValue(m_rows));
    // The view has the new list now; the old rows may go once it has let go of them.
    for (QObject* row : old)
        row->deleteLater();
}

bool RipDialog::checkIfCDDB() const
{
    return m_freedb && m_freedb->property("enabled").toBool() && isChecked(m_freedb);
}

void RipDialog::updateTrackList()
{
    m_strBaseName = m_basename ? m_basename->property("text").toString() : QString();
    const bool enabled = m_freedb && m_freedb->property("enabled").toBool();
    const bool useCddb = enabled && isChecked(m_freedb);
    const bool useCdText = enabled && !isChecked(m_freedb);
    QList<QObject*> rows;
    m_pCheckDiskInside->UpdateTrackList(&rows, useCddb, useCdText, m_strBaseName, &m_strDiskLetter);
    publishRows(rows);
    // Said once an opening, not at every rebuild that meets the same server.
    if (m_pCheckDiskInside->cddbFailed() && !m_bCddbFailureShown) {
        m_bCddbFailureShown = true;
        qWarning().noquote() << "No answer from the CDDB server" << cddb_opts.server << "port" << cddb_opts.port;
        setText(m_textMessage, tr("The CDDB server cannot be reached: no track names."));
    }
}

void RipDialog::UpdateVCDTrackList()
{
    m_strBaseName = m_basename ? m_basename->property("text").toString() : QString();
    QList<QObject*> rows;
    m_pDiskInfo->UpdateVCDTrackList(&rows, checkIfCDDB(), m_strBaseName);
    publishRows(rows);
}

void RipDialog::rebuildForKind()
{
    if (m_nDiskType == DiskAudioCd || m_nDiskType == DiskCdg)
        updateTrackList();
    else if (m_nDiskType == DiskVideoCd)
        UpdateVCDTrackList();
}

void RipDialog::onLookupClicked()
{
    QTimer::singleShot(200, this, &RipDialog::onLookupClickedDelayed);
}

void RipDialog::onLookupClickedDelayed()
{
    rebuildForKind();
}

void RipDialog::onBaseNameEditFinished()
{
    rebuildForKind();
}

QString RipDialog::selectedTracks() const
{
    QStringList parts;
    for (int i = 0; i < m_rows.size(); ++i) {
        auto* row = qobject_cast<DataTrackObject*>(m_rows.at(i));
        if (row && row->selected())
            parts << QString::number(i);
    }
    return parts.join(QLatin1Char(';'));
}

void RipDialog::fillTracks(const DaoProc& tool)
{
    QList<QObject*> rows;
    QString name;
    QString duration;
    for (int i = 0; i < 100 && tool.getTrackInfo(i, name, duration); ++i)
        rows << new DataTrackObject(
            name, duration, i % 2 == 0 ? QStringLiteral("cyan") : QStringLiteral("white"), false);
    publishRows(rows);
}

QString RipDialog::daoSelTracks() const
{
    QString out = selectedTracks();
    out.replace(QLatin1Char(';'), QLatin1Char(','));
    if (out.endsWith(QLatin1Char(',')))
        out.chop(1);
    return out;
}

void RipDialog::debugFillList()
{
    publishRows({new DataTrackObject(QStringLiteral("Track1"), QStringLiteral("00:02:34"), QStringLiteral("white"), false),
        new DataTrackObject(QStringLiteral("Track2"), QStringLiteral("00:32:54"), QStringLiteral("mintcream"), false),
        new DataTrackObject(QStringLiteral("Track3"), QStringLiteral("10:54:23"), QStringLiteral("white"), false),
        new DataTrackObject(QStringLiteral("Track4"), QStringLiteral("01:09:21"), QStringLiteral("mintcream"), false)});
}

QStringList RipDialog::getTrackNames() const
{
    QStringList names;
    for (QObject* o : m_rows) {
        auto* row = qobject_cast<DataTrackObject*>(o);
        names << (row ? row->name() : QString());
    }
    return names;
}

void RipDialog::getDataList(QList<QObject*>& dataList)
{
    dataList = m_rows;
}

void RipDialog::onRipBtnClicked()
{
    if (m_nJobState != JobNone)
        return; // one job at a time on the one CD reader
    m_strSelection = selectedTracks();
    if (m_strSelection.isEmpty()) {
        setText(m_textMessage, QStringLiteral("Please select one or more tracks."));
        return;
    }
    setText(m_textMessage, QStringLiteral("Start rip CD"));
    if (m_dlgObj)
        QMetaObject::invokeMethod(m_dlgObj, "changeCancelButton", Q_ARG(QVariant, true));
    m_strBaseName = m_basename ? m_basename->property("text").toString() : QString();
    m_strDestFolder = m_wheretosave ? m_wheretosave->property("text").toString() : QString();
    if (m_strDestFolder.isEmpty()) {
        // An empty folder would mean the program's working folder: take the rip folder.
        QSettings* settings = CGlobals::getInstance().settings;
        m_strDestFolder = settings ? settings->value(SettingsKey::ripFolder).toString() : QString();
        if (m_strDestFolder.isEmpty()) {
            setText(m_textMessage, QStringLiteral("Please choose where to save the files."));
            return;
        }
    }
    if (!QDir(m_strDestFolder).exists() && !QDir().mkdir(m_strDestFolder)) {
        QMessageBox::information(mainWindow(), QStringLiteral("Error"),
            QStringLiteral("Cannot create directory:") + m_strDestFolder, QMessageBox::Ok);
        return;
    }
    const QString label = m_textDiskType ? m_textDiskType->property("text").toString() : QString();
    if (m_nDiskType == DiskVideoCd && label != QLatin1String("VCD")) {
        setText(m_textMessage, QStringLiteral("Looks like you have a VCD disk..."));
        return;
    }
    if (label == QLatin1String("CD audio"))
        m_nDiskType = DiskAudioCd;
    else if (label == QLatin1String("CD+G"))
        m_nDiskType = DiskCdg;
    else if (label == QLatin1String("VCD"))
        m_nDiskType = DiskVideoCd;
    if (m_dlgObj) {
        if (QObject* overwrite = lookupQml(m_dlgObj, "m_overwExistFiles", kController))
            m_bOverwrite = isChecked(overwrite);
    }
    if (m_nDiskType == DiskAudioCd)
        startAudioJob(m_strSelection);
    else if (m_nDiskType == DiskVideoCd)
        startVcdJob(m_strSelection);
    else if (m_nDiskType == DiskCdg)
        startCdgJob(m_strSelection);
}

void RipDialog::startAudioJob(const QString& selection)
{
    m_nJobState = JobAudioCd;
    m_pRipAudioCd = new RipAudioCd;
    connect(m_pRipAudioCd, &RipAudioCd::filePercentProcessed, this, &RipDialog::onCDTrackProcessed);
    connect(m_pRipAudioCd, &RipAudioCd::sigFinished, this, &RipDialog::onRipAudioCdFinished);
    m_strJobError.clear();
    connect(m_pRipAudioCd, &RipAudioCd::sigError, this, [this](const QString& text) { m_strJobError = text; });
    const QString mediaPath = m_pDiskInfo->getFullMediaPath();
    m_pDiskInfo->getMedilFiles(&m_files, 1);
    updateTrackList();
    stopPreview();
    m_pRipAudioCd->process(selection, &m_files, mediaPath, m_strDestFolder, getTrackNames(), m_bOverwrite);
}

void RipDialog::startVcdJob(const QString& selection)
{
    m_nJobState = JobVideoCd;
    m_pRipVcd = new RipVcd;
    connect(m_pRipVcd, &RipVcd::filePercentProcessed, this, &RipDialog::onVcdTrackProcessed);
    connect(m_pRipVcd, &RipVcd::sigFinished, this, &RipDialog::onRipVcdFinished);
    const QString mediaPath = m_pDiskInfo->getFullMediaPath();
    m_pDiskInfo->getMedilFiles(&m_files, 3);
    const bool useLookup = checkIfCDDB();
    UpdateVCDTrackList();
    m_pRipVcd->process(selection, &m_files, mediaPath, m_strDestFolder, m_bOverwrite, useLookup, m_strBaseName);
}

void RipDialog::startCdgJob(const QString& selection)
{
    const QString dataDir = CGlobals::getInstance().getAppDataPath();
    QFile::remove(dataDir + QStringLiteral("/mycd.toc"));
    QFile::remove(dataDir + QStringLiteral("/mycd.bin"));
    stopPreview();
    m_pCheckDiskInside->stopChecking();
    m_strSelection = selection;
    onCdrdaoImageFinished(dataDir + QStringLiteral("/mycd.toc"));
}

void RipDialog::onCdrdaoImageFinished(QString fileName)
{
    if (m_pCDGRip) {
        m_pCDGRip->setTocFile(fileName);
    } else {
        m_pCDGRip = new CDGRip(fileName, m_strDestFolder);
        connect(m_pCDGRip, &CDGRip::processingTrack, this, &RipDialog::onParseTrack);
        connect(m_pCDGRip, &CDGRip::sigError, this, &RipDialog::onParseError);
        connect(m_pCDGRip, &CDGRip::sigFinished, this, &RipDialog::onParseFinished);
    }
    setText(m_textMessage, QStringLiteral("Ripping CD+G tracks..."));
    if (m_progressBar)
        m_progressBar->setProperty("value", 0.0);
    m_nJobState = JobCdg;
    updateTrackList();
    m_pDiskInfo->getMedilFiles(&m_files, 1);
    m_pCDGRip->process(m_strSelection, &m_files, m_pDiskInfo->getFullMediaPath(), getTrackNames(), m_bOverwrite);
}

void RipDialog::onCDTrackProcessed(int trackIdx, float fPerc)
{
    setText(m_textMessage, QStringLiteral("Ripping audio track %1").arg(trackIdx + 1));
    if (m_progressBar)
        m_progressBar->setProperty("value", fPerc);
}

void RipDialog::onVcdTrackProcessed(int trackIdx, float fPerc)
{
    setText(m_textMessage, QStringLiteral("Copy VCD track %1").arg(trackIdx + 1));
    if (m_progressBar)
        m_progressBar->setProperty("value", fPerc);
}

void RipDialog::onParseTrack(int percent, int trackNumber)
{
    setText(m_textMessage, QStringLiteral("Parse track %1").arg(trackNumber));
    if (m_progressBar)
        m_progressBar->setProperty("value", percent / 100.0);
}

void RipDialog::finishJob()
{
    prepareToCloseDialog();
    setEnabled(m_buttonRip, true);
    m_nJobState = JobNone;
}

void RipDialog::onRipAudioCdFinished(bool bSucceded)
{
    if (bSucceded) {
        setText(m_textMessage, QStringLiteral("Successfully ripped CD"));
        if (m_progressBar)
            m_progressBar->setProperty("value", 1.0);
    } else if (!m_strJobError.isEmpty()) {
        setText(m_textMessage, m_strJobError);
    }
    finishJob();
    if (m_pRipAudioCd)
        m_pRipAudioCd->stopThread(); // its thread has nothing more to do; it deletes the ripper
}

void RipDialog::onRipVcdFinished(bool bSucceded)
{
    if (bSucceded) {
        setText(m_textMessage, QStringLiteral("Successfully ripped CD"));
        if (m_progressBar)
            m_progressBar->setProperty("value", 1.0);
    }
    finishJob();
    if (m_pRipVcd)
        m_pRipVcd->stopThread();
}

void RipDialog::onParseFinished(QString tmpDir)
{
    if (QDir(tmpDir).exists())
        setText(m_textMessage, QStringLiteral("Successfully parsed CD+G disk"));
    if (m_pCDGRip)
        m_pCDGRip->stopThread();
    m_pCDGRip = nullptr;
    m_nJobState = JobNone;
    prepareToCloseDialog();
    setEnabled(m_buttonRip, true);
    QTimer::singleShot(2000, this, &RipDialog::onDone);
}

void RipDialog::onParseError(QString text)
{
    setText(m_textMessage, text);
    if (m_pCDGRip) {
        m_pCDGRip->stopThread();
        m_pCDGRip = nullptr;
        m_nJobState = JobNone;
    }
    setEnabled(m_buttonRip, true);
}

void RipDialog::onDone()
{
    setText(m_textMessage, QStringLiteral("Done"));
    if (m_progressBar)
        m_progressBar->setProperty("value", 0.0);
    if (m_dlgObj)
        QMetaObject::invokeMethod(m_dlgObj, "changeCancelButton", Q_ARG(QVariant, false));
}

void RipDialog::prepareToCloseDialog()
{
    setEnabled(m_buttonRip, false);
    setEnabled(m_comboDisk, false);
}

void RipDialog::onCdrdaoProcessTrack(int crtTrack, int totalTracks)
{
    setText(m_textMessage, QStringLiteral("Copy track %1").arg(crtTrack));
    if (m_progressBar && totalTracks > 0)
        m_progressBar->setProperty("value", static_cast<float>(crtTrack) / static_cast<float>(totalTracks));
}

void RipDialog::onCdrDaoError(QString errDescr)
{
    setText(m_textMessage, errDescr);
    m_nJobState = JobNone;
}

void RipDialog::stopPreview()
{
    // The player first: it may hold the preview file that the copier then removes.
    if (m_pPlayer->IsPlaying() || !m_strVcdPreviewFile.isEmpty())
        m_pPlayer->Stop();
    m_pTrackPreview->stop();
    m_pVcdPreview->stop();
    m_strVcdPreviewFile.clear();
}

void RipDialog::playPreview()
{
    int first = -1;
    for (int i = 0; i < m_rows.size() && first < 0; ++i) {
        auto* row = qobject_cast<DataTrackObject*>(m_rows.at(i));
        if (row && row->selected())
            first = i;
    }
    if (first < 0) {
        stopPreview();
        return;
    }
    if (!isChecked(m_playSelectedFiles))
        return;
    if (m_nDiskType == DiskAudioCd || m_nDiskType == DiskCdg) {
        // An audio CD is not a folder of files here: the track is read from the disc itself,
        // and plays while it is read. A click on another row keeps the first one playing.
        if (m_pTrackPreview->track() == first && m_pTrackPreview->isActive())
            return;
        stopPreview();
        m_pTrackPreview->play(first);
        return;
    }
    if (m_nDiskType != DiskVideoCd)
        return;
    QList<QFileInfo> files;
    m_pDiskInfo->getMedilFiles(&files, 3);
    if (first >= files.size())
        return;
    const QString name = files.at(first).fileName();
    if (name == m_strVcdPreviewFile && (m_pPlayer->IsPlaying() || m_pVcdPreview->isPreparing()))
        return;
    stopPreview();
    m_strVcdPreviewFile = name;
    const QString path = m_pDiskInfo->getFullMediaPath() + QLatin1Char('/') + name;
    // A mounted disc's file plays as it is; a disc that is not mounted (or whose Form 2 files
    // the file system cannot read) gives the start of the track through its own file system.
    if (QFileInfo(path).isFile() && m_pPlayer->Create(path) == 0 && m_pPlayer->Play() == 0)
        return;
    m_pPlayer->Stop();
    m_pVcdPreview->prepare(name);
}

void RipDialog::onVideoCdPreviewReady(const QString& fileName, const QString& path)
{
    // Only what is still asked for: the box ticked and the same row first.
    if (fileName != m_strVcdPreviewFile || !isChecked(m_playSelectedFiles))
        return;
    if (m_pPlayer->Create(path) == 0)
        m_pPlayer->Play();
}

void RipDialog::onListSelectionChanged()
{
    if (!isChecked(m_playSelectedFiles))
        stopPreview();
    playPreview();
}

void RipDialog::onAutoPlayChecked()
{
    if (isChecked(m_playSelectedFiles))
        playPreview();
    else
        stopPreview();
}

void RipDialog::onOpenDestDirClicked()
{
    if (!m_dlgObj)
        return;
    QObject* chooser = lookupQml(m_dlgObj, "m_opensavedir", kController);
    if (!chooser)
        return;
    // It opens on the folder the rips go to, as the field shows it; on the documents folder
    // when that folder does not exist (yet).
    const QString current = m_wheretosave ? m_wheretosave->property("text").toString() : QString();
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? QFileInfo(current).absoluteFilePath()
                                                                          : CGlobals::getInstance().getDocumentsPath();
    chooser->setProperty("folder", QUrl::fromLocalFile(start));
    chooser->setProperty("visible", true);
    QMetaObject::invokeMethod(chooser, "open");
}

void RipDialog::onEjectCd()
{
    stopPreview();
    if (m_pCheckDiskInside->openDoor()) {
        publishRows({});
        m_strDiskLetter.clear();
    } else {
        qDebug() << "Cannot oped CD door";
        setText(m_textMessage, QStringLiteral("Cannot open the CD door."));
    }
}

void RipDialog::onDialogRejected()
{
    RipWorker* job = nullptr;
    if (m_nJobState == JobCdg)
        job = m_pCDGRip;
    else if (m_nJobState == JobVideoCd)
        job = m_pRipVcd;
    else if (m_nJobState == JobAudioCd)
        job = m_pRipAudioCd;
    if (job) {
        disconnect(job, nullptr, this, nullptr);
        job->cancelJob();
        // It ends on its own thread; the end of the program waits for it (the reader must not
        // be reading when it goes).
        m_cancelledJobs.erase(std::remove_if(m_cancelledJobs.begin(), m_cancelledJobs.end(),
                                  [](const QPointer<RipWorker>& w) { return !w; }),
            m_cancelledJobs.end());
        m_cancelledJobs << job;
    }
    m_pCDGRip = nullptr;
    m_pRipVcd = nullptr;
    m_pRipAudioCd = nullptr;
    m_nJobState = JobNone;
    resetAll();
}

void RipDialog::resetAll()
{
    publishRows({});
    setEnabled(m_buttonRip, false);
    setText(m_textDiskType, QString());
    if (m_progressBar)
        m_progressBar->setProperty("value", 0.0);
    disconnect(m_diskChangedConnection);
    if (m_comboDisk) {
        m_comboDisk->setProperty("model", QStringList {QStringLiteral(" ")});
        m_comboDisk->setProperty("currentIndex", 0);
    }
    m_pCheckDiskInside->stopChecking();
    setText(m_textMessage, QString());
    stopPreview();
    releaseConnections();
    if (m_dlgObj)
        QMetaObject::invokeMethod(m_dlgObj, "close");
}
