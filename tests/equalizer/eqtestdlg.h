// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An equalizer dialog whose modal questions are scripted and whose message boxes and panel
// messages are recorded, so the tests never block.
#include "base/cglobals.h"
#include "base/configfile.h"
#include "equalizer/ui/eqdlg.h"
#include "equalizer/ui/interactionwithqml.h"

#include <QFile>
#include <QJsonDocument>
#include <QSettings>
#include <QJsonObject>
#include <QQmlProperty>
#include <QStringList>

// A fresh default configuration file in the private application-data folder, opened as
// g_eq_settings, and a default live setting.
inline bool freshConfiguration()
{
    delete g_eq_settings;
    g_eq_settings = nullptr;
    QString dir;
    getSystemDirectory(dir, QStandardPaths::AppDataLocation);
    QFile::remove(dir + QStringLiteral("/Tunelance.ini"));
    g_tlEQPreset = TL_PRESET_DATA();
    return initConfig() && g_eq_settings;
}

class EqTestDlg : public EQDlg
{
    Q_OBJECT
public:
    struct Box
    {
        QString kind;
        QString text;
    };

    explicit EqTestDlg(EqSound* sound = nullptr)
        : EQDlg(nullptr, sound)
    {
        QObject* param = qmlHost() ? qmlHost()->paramObject : nullptr;
        if (param)
            QQmlProperty(param, QStringLiteral("equalizer_params")).connectNotifySignal(this, SLOT(recordMessage()));
    }

    void showMessageBox(const QString& kind, const QString&, const QString& text) override
    {
        boxes.append({kind, text});
    }

    QString askPresetName(bool* ok) override
    {
        *ok = nameAccepted;
        return nextName;
    }

    bool askDeleteQuestion(const QString& title, const QString& text) override
    {
        questions << title + QLatin1Char('|') + text;
        return answerYes;
    }

    bool runCategoryDialog() override { return categoryAccepted; }

    using EQDlg::isInPresetListArea;

    // The panel messages sent since the last call, decoded.
    QList<QJsonObject> takeMessages()
    {
        QList<QJsonObject> out;
        for (const QString& m : messages)
            out << QJsonDocument::fromJson(m.toUtf8()).object();
        messages.clear();
        return out;
    }

    QList<Box> boxes;
    QStringList questions;
    QStringList messages;
    QString nextName;
    bool nameAccepted = true;
    bool answerYes = true;
    bool categoryAccepted = true;

private slots:
    void recordMessage() { messages << qmlHost()->paramObject->property("equalizer_params").toString(); }
};
