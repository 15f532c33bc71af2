#include "rr_mm_sim.h"

#include <cstring>

#include "mm_ctx.h"

namespace rr_test {

void SetMmSim(u32 sim, bool testSim)
{
    // EF IMSI: the length, then digit 1 above the odd-length type 0x9, then two digits an octet.
    static constexpr u8 kOrdinary[9] = {0x08, 0x29, 0x26, 0x24, 0x10, 0x32, 0x54, 0x76, 0x98};
    static constexpr u8 kTest[9] = {0x08, 0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98};
    mm_sim_t& id = mmCtx[sim].mmsimIf;
    std::memcpy(id.Imsi, testSim ? kTest : kOrdinary, sizeof id.Imsi);
    std::memset(id.Tmsi, 0xFF, sizeof id.Tmsi);
    std::memset(id.PTmsi, 0xFF, sizeof id.PTmsi);
    std::memset(mmCtx[sim].mmpCtx.OldPTmsi, 0xFF, sizeof mmCtx[sim].mmpCtx.OldPTmsi);
}

void ResetMmSims()
{
    for (u32 sim = 0; sim < MM_SIM_COUNT; ++sim) { SetMmSim(sim, false); }
}

}  // namespace rr_test
