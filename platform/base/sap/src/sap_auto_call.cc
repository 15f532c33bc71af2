// The stack's auto-call record, which a host tool writes before a restart to arm a production
// test call, on its own so that the framework reaches it without the start-up code.
#include "sap_map.h"

namespace {
// A plain variable: the simulated module starts with it cleared, so a host tool's record does
// not outlive the program.
STACK_AUTO_CALL_T g_stackAutoCallStruct;
}  // namespace

extern "C" STACK_AUTO_CALL_T* stack_GetAutoCallStruct(void)
{
    return &g_stackAutoCallStruct;
}
