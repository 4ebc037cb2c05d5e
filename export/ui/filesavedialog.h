// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>

class QFileDialog;
class QWindow;

// A QML save-file dialog item (QML type Dialogs 1.0) over Qt's own file dialog. The dialog
// exists only in a widgets application; without one `valid` is false and open, accept, reject
// and close do nothing, while the properties still hold their values and notify as usual.
// The main view declares one instance that nothing opens.
class FileSaveDialog : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool valid READ isValid NOTIFY validChanged)
    Q_PROPERTY(QUrl fileUrl READ fileUrl WRITE setFileUrl NOTIFY fileUrlChanged)
    Q_PROPERTY(QString filename READ filename WRITE setFilename NOTIFY filenameChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QString nameFilter READ nameFilter WRITE setNameFilter)

public:
    explicit FileSaveDialog(QQuickItem* parent = nullptr);
    ~FileSaveDialog() override;

    bool isValid() const { return !m_dialog.isNull(); }
    QUrl fileUrl() const { return m_fileUrl; }
    void setFileUrl(const QUrl& url);
    QString filename() const { return m_filename; }
    void setFilename(const QString& filename);
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList& filters);
    QUrl folder() const { return m_folder; }
    void setFolder(const QUrl& folder);
    QString nameFilter() const { return m_nameFilter; }
    // Stored without a signal: nameFilterChanged reports the user's choice in the dialog.
    void setNameFilter(const QString& filter) { m_nameFilter = filter; }
    // The filter selected in the dialog; empty without one.
    QString selectedFilter() const;
    // Makes a new file dialog (replacing the one made at construction); false when this
    // application has none to offer.
    bool init_helper();

    Q_INVOKABLE virtual void accept();
    Q_INVOKABLE virtual void reject();
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();

signals:
    void validChanged();
    void fileUrlChanged();
    void filenameChanged();
    void titleChanged();
    void nameFiltersChanged();
    void folderChanged();
    void nameFilterChanged(QString filter);
    void accepted();
    void rejected();

private:
    void hideDialog();

    QPointer<QFileDialog> m_dialog;
    QPointer<QWindow> m_parentWindow;
    Qt::WindowModality m_modality = Qt::ApplicationModal;
    bool m_shown = false;
    QUrl m_fileUrl;
    QString m_filename;
    QString m_title;
    QStringList m_nameFilters;
    QUrl m_folder;
    QString m_nameFilter;
};
