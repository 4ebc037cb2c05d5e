// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/windowsbehindpanel.h"

#include <QDebug>
#include <QMetaProperty>

namespace {

const char kShownProperty[] = "progressPanelShown";

// A window that may step back: one of the owner's own, shown, neither modal nor a pop-up.
bool stepsBack(const QWidget* w)
{
    return w->isWindow() && w->isVisible() && !w->isModal() && w->windowType() != Qt::Popup
        && w->windowType() != Qt::ToolTip;
}

} // namespace

WindowsBehindPanel::WindowsBehindPanel(QWidget* owner, QObject* root)
    : QObject(owner)
    , m_owner(owner)
    , m_root(root)
{
    const QMetaObject* meta = root->metaObject();
    const int index = meta->indexOfProperty(kShownProperty);
    const QMetaProperty property = index >= 0 ? meta->property(index) : QMetaProperty();
    if (!property.hasNotifySignal()) {
        qWarning() << "WindowsBehindPanel: the view has no property" << kShownProperty;
        return;
    }
    const int slot = metaObject()->indexOfSlot("onPanelShownChanged()");
    QMetaObject::connect(root, property.notifySignalIndex(), this, slot);
    onPanelShownChanged();
}

QVector<QWidget*> WindowsBehindPanel::steppedBack() const
{
    QVector<QWidget*> out;
    for (const Hidden& h : m_hidden) {
        if (h.window)
            out << h.window.data();
    }
    return out;
}

void WindowsBehindPanel::onPanelShownChanged()
{
    if (m_root->property(kShownProperty).toBool())
        stepBack();
    else
        comeBack();
}

void WindowsBehindPanel::stepBack()
{
    const QList<QWidget*> children = m_owner->findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (!stepsBack(w))
            continue;
        m_hidden.append({QPointer<QWidget>(w), w->geometry()});
        w->hide();
    }
}

void WindowsBehindPanel::comeBack()
{
    const QVector<Hidden> hidden = m_hidden;
    m_hidden.clear();
    for (const Hidden& h : hidden) {
        QWidget* w = h.window.data();
        if (!w || w->isVisible())
            continue;
        // Back where it was, behind the keyboard's window: the user goes on in the main window.
        // The place is given again without the frame: shown anew, the window would otherwise
        // be put with its content where its frame was, the frame's width lower each time.
        const bool quiet = w->testAttribute(Qt::WA_ShowWithoutActivating);
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        w->setGeometry(h.geometry);
        w->show();
        w->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    }
}
