#include "export/exportprocess.h"

ExportProcess::ExportProcess(QObject* parent)
    : QProcess(parent)
{ }

ExportProcess::~ExportProcess() = default;
