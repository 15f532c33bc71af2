// Every module registers its version record with the map engine, for the host tools.
#include <initializer_list>

#include "hal_map_engine.h"
#include "pmd_m.h"
#include "tgt_modules.h"
#include "tgt_neighbours.h"

namespace {
// A module that is not part of the build has nothing to register.
void RegisterEach(std::initializer_list<void (*)(void)> registrations)
{
    for (void (*reg)(void) : registrations) {
        if (reg != nullptr) { reg(); }
    }
}
}  // namespace

extern "C" void tgt_RegisterAllModules(void)
{
    RegisterEach({hal_RegisterYourself, calib_RegisterYourself, sx_RegisterYourself, std_RegisterYourself,
                  rfd_RegisterYourself, memd_RegisterYourself, pmd_RegisterYourself, bcpu_RegisterYourself,
                  pal_RegisterYourself, stack_RegisterYourself, vpp_RegisterYourself, aud_RegisterYourself,
                  ars_RegisterYourself, vois_RegisterYourself});
}

extern "C" void tgt_RegisterMonitorModules(void)
{
    RegisterEach({memd_RegisterYourself, calib_RegisterYourself, mmi_RegisterYourself});
}

extern "C" void mmi_RegisterYourself(void) {}
