/*
 * Holds the title, file name, folder and filters of a save dialog as properties that QML can read,
 * write and bind to. The setters announce a change through the matching NOTIFY signal. The
 * remaining signals carry the user's side of the dialog and belong to no property.
 */
#pragma once

#include <QQuickItem>
#include <QStringList>
#include <QUrl>

// A QML save-file dialog item (QML type Dialogs 1.0).
class FileSaveDialog : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString filename READ filename WRITE setFilename NOTIFY filenameChanged)
    Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)

public:
    explicit FileSaveDialog(QQuickItem* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString filename() const { return m_filename; }
    void setFilename(const QString& filename);
    QUrl folder() const { return m_folder; }
    void setFolder(const QUrl& folder);
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList& filters);

signals:
    void titleChanged();
    void filenameChanged();
    void folderChanged();
    void nameFiltersChanged();
    // Carries a single filter text, unlike nameFiltersChanged, which says that the whole list was
    // replaced.
    void nameFilterChanged(QString filter);
    void accepted();
    void rejected();

private:
    QString m_title;
    QString m_filename;
    QUrl m_folder;
    QStringList m_nameFilters;
};
