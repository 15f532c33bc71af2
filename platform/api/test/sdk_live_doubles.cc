// What the SDK's live runs stand in for below the SDK, whose neighbours the stack harness's
// kernel does not start: the harness brings its own double of the SIM slot selection (the card is
// the simulator's model), so the power driver's supply changes have no SIM interface of their own
// to switch; and DTMF detection's votes for the system clock, whose tree the HAL's start would
// have built, are granted (the call run links with --wrap for them).
#include "cs_types.h"
#include "pmd_state.h"

void pmd_SimInterface(bool) {}

extern "C" bool __wrap_hal_SwRequestClk(uint32_t, uint32_t) { return true; }
extern "C" BOOL __wrap_hal_SwReleaseClk(uint32_t) { return TRUE; }
