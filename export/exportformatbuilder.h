#pragma once

#include <QObject>

// The export controller held by the main view as "m_exportFmtBuildDlg" (QML type Dialogs 1.0).
class ExportFormatBuilder : public QObject
{
    Q_OBJECT

public:
    explicit ExportFormatBuilder(QObject* parent = nullptr);
};
