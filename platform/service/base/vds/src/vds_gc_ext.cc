// The flush task's collection: started by a write that found no space once the write cache
// runs, then run by the flush task's next step while no block is written.
#include "vds_store.h"

namespace vds {
namespace {
GcScene g_GcScane;
}  // namespace

void gcForget() { g_GcScane = GcScene{}; }

}  // namespace vds

using namespace vds;

extern "C" void vds_GcActive(UINT32 part)
{
    if (g_GcScane.active) { return; }
    g_GcScane = GcScene{};
    g_GcScane.active = true;
    g_GcScane.part = part;
    g_GcScane.status = VDS_GC_INIT;
}

extern "C" void vds_GcDeactive(void) { g_GcScane = GcScene{}; }
extern "C" BOOL vds_GcIsActive(void) { return g_GcScane.active ? TRUE : FALSE; }
extern "C" VDS_GC_STATUS vds_GcStatus(void) { return g_GcScane.status; }
extern "C" UINT32 vds_GcSuspendCount(void) { return g_GcScane.suspends; }

extern "C" INT32 vds_GcExt(BOOL suspendAllowed)
{
    if (!g_GcScane.active) { return 0; }
    while (g_GcScane.status != VDS_GC_FINISH) { gcStep(g_GcScane, suspendAllowed != FALSE); }
    return g_GcScane.result;
}
