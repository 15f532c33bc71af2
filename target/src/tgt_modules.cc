// Every module registers its version record with the map engine, for the host tools; which
// modules the image holds is the image's to say (tgt_image.h).
#include "tgt_modules.h"

#include "tgt_image.h"

namespace {
void RegisterEach(std::span<const TGT_REGISTER_T> registrations)
{
    for (TGT_REGISTER_T reg : registrations) { reg(); }
}
}  // namespace

extern "C" void tgt_RegisterAllModules(void)
{
    RegisterEach(g_tgtImage.modules);
}

extern "C" void tgt_RegisterMonitorModules(void)
{
    RegisterEach(g_tgtImage.monitorModules);
}

extern "C" void mmi_RegisterYourself(void) {}
