// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class CRecentFiles;

// Copies the recent-files list into the menu bar of the main view (the QML object
// "rowTopMenu": the "Recently Opened Files" submenu and the popup of the "Open" button).
class CRecentFilesMenu : public QObject
{
    Q_OBJECT
public:
    // Binds the list to its file and fills the menu; when the list cannot be bound or the
    // view has no "rowTopMenu", the menu is never filled (the list is still kept).
    explicit CRecentFilesMenu(QObject* parent = nullptr);
    ~CRecentFilesMenu() override;

    // Puts path at the top of the list and refills the menu.
    void setLastUpdate(const QString& path);

    const CRecentFiles* recentFiles() const { return m_recentFiles.get(); }

private:
    void refill();

    std::unique_ptr<CRecentFiles> m_recentFiles;
    QObject* m_rootObject = nullptr;
    QObject* m_rowTopMenu = nullptr;
};
