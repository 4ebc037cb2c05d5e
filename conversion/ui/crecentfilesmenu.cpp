// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/ui/crecentfilesmenu.h"

#include "base/cglobals.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "conversion/crecentfiles.h"

#include <QQuickItem>
#include <QVariant>

CRecentFilesMenu::CRecentFilesMenu(QObject* parent)
    : QObject(parent)
    , m_recentFiles(std::make_unique<CRecentFiles>())
{
    if (!m_recentFiles->Create("Tunelance"))
        return;
    m_rootObject = mainViewRoot();
    if (!m_rootObject)
        return;
    m_rowTopMenu = lookupQml(m_rootObject, "rowTopMenu", "CRecentFilesMenu");
    refill();
}

// Defined here, where CRecentFiles is a complete type, because the unique_ptr needs that to delete
// it.
CRecentFilesMenu::~CRecentFilesMenu() = default;

void CRecentFilesMenu::setLastUpdate(const QString& path)
{
    if (!m_recentFiles)
        return;
    // A path already listed is moved to the top instead of being inserted again.
    if (m_recentFiles->exists(path))
        m_recentFiles->setFirstInList(path);
    else
        m_recentFiles->Insert(path);
    refill();
}

void CRecentFilesMenu::refill()
{
    // Null when the constructor returned early or found no such object.
    if (!m_rowTopMenu)
        return;
    // Emptied first, so that a refill replaces the entries. They are then added in list order,
    // index 0 first, each as a QVariant, the type that untyped QML parameters take.
    QMetaObject::invokeMethod(m_rowTopMenu, "clearItems");
    for (int i = 0; i < m_recentFiles->GetCount(); ++i)
        QMetaObject::invokeMethod(m_rowTopMenu, "addItem", Q_ARG(QVariant, QVariant(m_recentFiles->GetAt(i))));
}
