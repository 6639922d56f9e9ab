// What the toolkit asked of the machine: the input registers of every call
// to one interrupt since the log was last cleared.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/host.h"

inline std::vector<PcRegs> calls_to(uint8_t intno)
{
    std::vector<PcRegs> calls;
    for (const PcCall& c : pc_host_calls())
        if (c.intno == intno)
            calls.push_back(c.in);
    return calls;
}
