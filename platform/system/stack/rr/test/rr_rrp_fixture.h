// What the packet-assignment tests of the connection machine share: the configuration layer 1
// got, and the packet state of SIM 0 let go between scenarios.
#pragma once

#include <algorithm>
#include <cstring>

#include "itf_l1.h"
#include "rr_harness.h"
#include "rr_mac.h"
#include "rr_rrd.h"
#include "rr_rrp.h"
#include "rr_task.h"
#include "rr_task_internal.h"

namespace rr_test {

inline l1_TBFCfgReq_t TbfCfgOf(const Got& g)
{
    l1_TBFCfgReq_t c{};
    std::memcpy(&c, g.body.data(), std::min(sizeof c, g.body.size()));
    return c;
}

// The access, the packet connection, what was prepared or polled, the TFIs and the timers of
// the packet side go; the machine is back in VOID.
inline void ForgetPacketState()
{
    rr_SelectSim(0);
    rr_Data_t& ctx = rr_Data[0];
    rrp_ResetPResReq();
    rrp_FreeAccess();
    rrd_FreeL3InitMsg();
    rrd_GiveUpL1Con(&ctx.Rrd.L1ConI);
    rrp_FreeMsg(&ctx.Rrd.GprsCtx.RlcCon);
    ctx.Rrd.GprsCtx = rrp_Ctx_t{};
    ctx.Mac.Flags = 0;
    ctx.Mac.DlTFI = ctx.Mac.UlTFI = ctx.Mac.DlTFINext = ctx.Mac.UlTFINext = MAC_NO_TFI;
    ctx.L1ConnState = 0;
    mac_PurgePollQ();
    rrd_Fsm[0].CurState = RRD_STATE_VOID;
    for (u32 id : {RRP_T3190_EXP, RRP_T3192_EXP, RRP_T3164_EXP, RRP_T3168_EXP, RRP_T3146_EXP, RRP_SEGIMMASS_EXP}) {
        (void)rr_StopTimer(id, nullptr, RR_TASK_MBX);
    }
}

}  // namespace rr_test
