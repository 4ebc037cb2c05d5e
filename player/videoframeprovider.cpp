/*
 * Constructs the provider, handing its parent to QObject, which manages ownership.
 */
#include "player/videoframeprovider.h"

VideoFrameProvider::VideoFrameProvider(QObject* parent)
    : QObject(parent)
{
}
