// The auxiliary clock output feeds the Bluetooth part: whoever drives that output is told when
// the part's power changes. Alone in its file so that a caller which only registers links
// nothing else of the driver.
#include "pmd_state.h"

namespace {
void (*g_pmdAuxClockStatusHandler)(BOOL) = nullptr;
}  // namespace

extern "C" void pmd_SetAuxClockStatusHandler(void (*handler)(BOOL)) { g_pmdAuxClockStatusHandler = handler; }

void pmd_AuxClockStatus(BOOL on)
{
    if (g_pmdAuxClockStatusHandler != nullptr) { g_pmdAuxClockStatusHandler(on); }
}
