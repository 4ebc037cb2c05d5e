// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tlbass {

// Where the mixer's output goes. start() begins pulling from the mixer; stop() returns only when
// no more pulls can happen.
class OutputDevice
{
public:
    virtual ~OutputDevice() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;
};

} // namespace tlbass
