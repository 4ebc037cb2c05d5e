// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/ui/filesavedialog.h"

FileSaveDialog::FileSaveDialog(QQuickItem* parent)
    : QQuickItem(parent)
{ }

FileSaveDialog::~FileSaveDialog() = default;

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

// Without a platform dialog there is nothing to show, hide or read back.
void FileSaveDialog::accept()
{ }

void FileSaveDialog::reject()
{ }

void FileSaveDialog::open()
{ }

void FileSaveDialog::close()
{
    m_shown = false;
}
