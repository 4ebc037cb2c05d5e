#include "player/ktsprocessing.h"

KtsProcessing::KtsProcessing() = default;

KtsProcessing::~KtsProcessing() = default;
