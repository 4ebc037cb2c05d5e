/*
 * Defines the constructor, which only hands its parent to QObject.
 */
#include "export/exportformatbuilder.h"

ExportFormatBuilder::ExportFormatBuilder(QObject* parent)
    : QObject(parent)
{
}
