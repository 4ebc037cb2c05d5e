// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/ui/filesavedialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QWindow>

FileSaveDialog::FileSaveDialog(QQuickItem* parent)
    : QQuickItem(parent)
{
    init_helper();
}

FileSaveDialog::~FileSaveDialog()
{
    if (m_dialog) {
        m_dialog->hide();
        delete m_dialog.data();
    }
}

bool FileSaveDialog::init_helper()
{
    if (m_dialog) {
        m_dialog->hide();
        delete m_dialog.data();
    }
    // Widgets (and so the file dialog) exist only in a QApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    // Qt's own dialog rather than the desktop's: it behaves the same on every desktop, shows
    // the filters as given and can be driven by tests.
    m_dialog = new QFileDialog();
    m_dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    m_dialog->setObjectName(QStringLiteral("fileSaveDialog"));
    // The dialog's own buttons end in done(), which sends accepted or rejected; here they
    // come back to this item's accept and reject, which read the choice and tell QML.
    connect(m_dialog.data(), &QDialog::accepted, this, &FileSaveDialog::accept);
    connect(m_dialog.data(), &QDialog::rejected, this, &FileSaveDialog::reject);
    connect(m_dialog.data(), &QFileDialog::filterSelected, this, &FileSaveDialog::nameFilterChanged);
    return true;
}

void FileSaveDialog::setFileUrl(const QUrl& url)
{
    if (url == m_fileUrl)
        return;
    m_fileUrl = url;
    emit fileUrlChanged();
}

void FileSaveDialog::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged();
}

void FileSaveDialog::setFilename(const QString& filename)
{
    if (filename == m_filename)
        return;
    m_filename = filename;
    emit filenameChanged();
}

void FileSaveDialog::setFolder(const QUrl& folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    emit folderChanged();
}

void FileSaveDialog::setNameFilters(const QStringList& filters)
{
    if (filters == m_nameFilters)
        return;
    m_nameFilters = filters;
    emit nameFiltersChanged();
}

QString FileSaveDialog::selectedFilter() const
{
    return m_dialog ? m_dialog->selectedNameFilter() : QString();
}

void FileSaveDialog::open()
{
    if (!m_dialog)
        return;
    m_parentWindow = parentItem() ? parentItem()->window() : nullptr;

    m_dialog->setFileMode(QFileDialog::AnyFile);
    m_dialog->setAcceptMode(QFileDialog::AcceptSave);
    m_dialog->setWindowTitle(m_title);
    m_dialog->setNameFilters(m_nameFilters);
    // Folders and files as a save dialog lists them, hidden ones (an export's unfinished working
    // files among them) left out, also when the user showed them in an earlier opening.
    m_dialog->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    if (!m_nameFilter.isEmpty())
        m_dialog->selectNameFilter(m_nameFilter);

    if (m_folder.isEmpty())
        setFolder(QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)));
    if (m_folder.isLocalFile())
        m_dialog->setDirectory(m_folder.toLocalFile());
    // A given file name, relative to the working folder, is offered as the initial choice (its
    // folder becomes the dialog's).
    if (!m_filename.isEmpty()) {
        const QUrl initial = QUrl::fromLocalFile(QFileInfo(QDir::current(), m_filename).absoluteFilePath());
        qInfo() << "Initial file:" << initial;
        m_dialog->selectUrl(initial);
    }

    Qt::WindowFlags flags = Qt::Dialog;
    if (!m_title.isEmpty())
        flags |= Qt::WindowTitleHint;
    m_dialog->setWindowFlags(flags);
    m_dialog->setWindowModality(m_modality);
    m_dialog->winId(); // makes the native window, to give it its parent window
    if (QWindow* handle = m_dialog->windowHandle())
        handle->setTransientParent(m_parentWindow);
    m_dialog->show();
    m_shown = m_dialog->isVisible();
}

void FileSaveDialog::hideDialog()
{
    m_dialog->hide();
    m_shown = false;
}

void FileSaveDialog::accept()
{
    if (!m_dialog)
        return;
    hideDialog();
    const QList<QUrl> chosen = m_dialog->selectedUrls();
    if (!chosen.isEmpty())
        setFileUrl(chosen.first());
    emit accepted();
}

void FileSaveDialog::reject()
{
    if (!m_dialog)
        return;
    hideDialog();
    emit rejected();
}

void FileSaveDialog::close()
{
    if (!m_dialog)
        return;
    hideDialog();
}
