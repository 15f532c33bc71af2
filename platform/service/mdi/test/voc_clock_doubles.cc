// The kernel harness has no clock tree: the rate the VoC driver sets goes to
// the VoC's clock setting as the tree would set it (the VoC's is the only rate
// set in the media tests), and the VoC's votes for the system clock are taken
// as done.
#include "hal_clk.h"
#include "hal_sys.h"

extern "C" BOOL hal_ClkSetRate(struct clk *, UINT32 rate) {
  (void)hal_SysSetVocClock(rate);
  return TRUE;
}

extern "C" bool hal_SwRequestClk(uint32_t, uint32_t) { return true; }

extern "C" BOOL hal_SwReleaseClk(uint32_t) { return TRUE; }
