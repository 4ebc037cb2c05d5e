#pragma once

// Holds no state and does nothing; kept as a named place beside the time-stretch engine.
class KtsProcessing
{
public:
    KtsProcessing();
    ~KtsProcessing();
};
