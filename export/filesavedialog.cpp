/*
 * Stores the four properties and announces their changes. A setter given an equal value returns
 * early, which keeps properties bound to each other from notifying in a circle. The signal comes
 * after the store, so handlers read the new value.
 */
#include "export/filesavedialog.h"

FileSaveDialog::FileSaveDialog(QQuickItem* parent)
    : QQuickItem(parent)
{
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
