// The shell's per-SIM record of a SIM's start: whether the card answered its reset (and later
// whether its messages are counted), and the three flag words of the start's reports. The SIM
// service writes them as the card comes up; the shell and the network service read them.
#include "cfw_shell.h"

namespace {
UINT8 g_simOpenStatus[CFW_SIM_COUNT];
}  // namespace

UINT32 g_SimInit1Status[CFW_SIM_COUNT];
UINT32 g_SimInit2Status[CFW_SIM_COUNT];
UINT32 g_SimInit3Status[CFW_SIM_COUNT];

extern "C" UINT32 CFW_GetSimOpenStatus(CFW_SIM_ID nSimID)
{
    return nSimID < CFW_SIM_COUNT ? g_simOpenStatus[nSimID] : 0;
}

extern "C" void CFW_SetSimOpenStatus(UINT8 nStatus, CFW_SIM_ID nSimID)
{
    if (nSimID < CFW_SIM_COUNT) { g_simOpenStatus[nSimID] = nStatus; }
}

extern "C" void cfw_ShellForgetSimFlags(void)
{
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        g_simOpenStatus[sim] = 0;
        g_SimInit1Status[sim] = g_SimInit2Status[sim] = g_SimInit3Status[sim] = 0;
    }
}
