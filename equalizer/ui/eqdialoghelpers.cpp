// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/ui/eqdialoghelpers.h"

#include "app/ui/qmlbinding.h"
#include "equalizer/ui/interactionwithqml.h"

#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>

// The resources of a static library are registered by hand; the macro must stand outside any
// namespace.
static void initEqualizerResources()
{
    Q_INIT_RESOURCE(equalizer);
}

namespace EqDialogs {

InteractionWithQML* openPanel(QDialog* dialog, double scale)
{
    // The panel's source is a qrc address, so the resources have to be registered before initQML.
    initEqualizerResources();
    auto* host = new InteractionWithQML;
    // Set ahead of initQML, so the scale is already in place while the panel is being set up.
    host->scaleFactor = scale;
    InteractionWithQML::initializationStruct init;
    init.parentWidget = dialog;
    init.geometryWidget = dialog;
    init.state = QStringLiteral("EQ");
    init.source = QUrl(QStringLiteral("qrc:/eq.qml"));
    host->initQML(init);
    // What the panel reports to the dialog that shows it.
    static const QmlBinding kPanelBindings[] = {
        {"", "mousePressAndHold(int,int)", "mousePressedInQML(int,int)"},
        {"", "elementClicked(QString)", "clickedInQML(QString)"},
        {"", "newValue(QString,QString,QVariant)", "newValueInQML(QString,QString,QVariant)"},
        {"", "keyPressed(bool,int,int)", "keyPressedInQML(bool,int,int)"},
    };
    // The root object is looked up after initQML. Without one the signals stay unconnected, but
    // the host is still returned. The class name comes from the dialog's own meta object, so one
    // table serves different dialog classes.
    if (QObject* root = host->rootObject)
        bindQml(root, kPanelBindings, dialog, dialog->metaObject()->className());
    return host;
}

void showMessageBox(QWidget* parent, const QString& kind, const QString& title, const QString& text)
{
    // The match is case-sensitive, so "Error" shows nothing. Each box is modal, and the call
    // returns once it is closed.
    if (kind == QLatin1String("error"))
        QMessageBox::critical(parent, title, text, QMessageBox::Ok);
    else if (kind == QLatin1String("warning"))
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    else if (kind == QLatin1String("information"))
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

QString askPresetName(QWidget* parent, bool* ok)
{
    // The text is empty both after Cancel and after OK on an empty field; only ok tells them
    // apart.
    return QInputDialog::getText(
        parent, QStringLiteral("Input preset name"), QStringLiteral("name:"), QLineEdit::Normal, QString(), ok);
}

bool askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    // Escape counts as No, because No is the box's only rejecting button.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) != QMessageBox::No;
}

QString maximumReachedText(int maximum)
{
    return QStringLiteral("Sorry, but the maximum number of Presets has been reached (%1).").arg(maximum);
}

QString nameTakenText()
{
    return QStringLiteral("Sorry, but the name already exists or you can't choose \"Custom\" or \"Reset\".\n"
                          "Please input another name.");
}

QString notSelectedForDeleteText()
{
    return QStringLiteral("Sorry but a Preset is not selected, so there is nothing to Delete.");
}

QString cannotDeleteText()
{
    return QStringLiteral("Sorry, but this preset can not be deleted.\nDefault presets cant be deleted.");
}

QString deleteQuestionTitle()
{
    return QStringLiteral("Delete the Preset?");
}

QString deleteQuestionText(const QString& name)
{
    // There is a single arg call, so a "%1" inside the preset's name is shown as typed and not
    // replaced.
    return QStringLiteral("The EQ Preset called \"%1\" will be permanently deleted.  Are you sure you want to "
                          "delete this Preset?")
        .arg(name);
}

bool isNameTaken(const QVector<TL_PRESET_DATA>& list, const QString& name)
{
    // These names are refused even when the list is empty. "Custom" is what EqBandState calls the
    // live setting after a slider move, and "Reset" is the name a new TL_PRESET_DATA starts with.
    if (name.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("Reset"), Qt::CaseInsensitive) == 0)
        return true;
    for (const TL_PRESET_DATA& p : list) {
        // Case is ignored here too, so "rock" is taken when the list holds "Rock". An empty name
        // counts as taken only if a listed preset has one.
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace EqDialogs
