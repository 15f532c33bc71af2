// The per-SIM states and the job set each state keeps: a state change stops (and deletes) the
// jobs the new state has no use for, restarts the near job on the new situation, and holds the
// jobs of the other SIM that would take the radio from a busy one.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_monitor.h"
#include "l1_band.h"
#include "l1_job_tools.h"
#include "l1_trace.h"
#include "msg_head.h"

namespace {

u32 otherSim(u32 sim) { return sim ^ 1u; }

// The SIM a shared slot's job works for: the SIM of the request it was started with, or of the
// TBF context for the packet-transfer jobs.
bool ownSlot(u8 slot, u32 sim)
{
    const u8 job = l1_Ctx.Job[slot];
    if (job == L1_NO_JOB) { return false; }
    if (slot >= L1_UL_TBF_SETUP_JOB && slot <= L1_PTCCH_JOB) {
        return l1_Ctx.TBFCtx != nullptr && l1_Ctx.TBFCtx->SimId == sim;
    }
    const auto* head = static_cast<const MsgHead_t*>(sxr_GetJobParam(job));
    return head != nullptr && head->SimId == sim;
}

u32 ifOwn(u8 slot, u32 sim) { return ownSlot(slot, sim) ? L1_JOB_BIT(slot) : 0; }

u32 ownChannels(u32 sim)
{
    return L1_JOB_BIT(L1_CCH_SLOT(sim)) | L1_JOB_BIT(L1_BCCH_SLOT(sim)) | L1_JOB_BIT(L1_CBCH_SLOT(sim));
}

u32 ownConnection(u32 sim)
{
    u32 map = 0;
    if (ownSlot(L1_CONNECT_JOB, sim)) {
        map = L1_JOB_BIT(L1_CONNECT_JOB) | L1_JOB_BIT(L1_HO_JOB) | L1_JOB_BIT(L1_HO_ACCESS_JOB);
    }
    if (l1_Ctx.TBFCtx != nullptr && l1_Ctx.TBFCtx->SimId == sim) { map |= L1_TBF_JOBS_MAP; }
    return map;
}

struct Maps {
    u32 stop = 0;     // stopped and deleted
    u32 resume = 0;   // stopped, then resumed
    u32 hold = 0;     // stopped, kept
};

Maps mapsOf(u8 state, u16 sub, u32 sim)
{
    Maps m;
    const u32 near = L1_JOB_BIT(L1_NEAR_JOB);
    const u32 packetCommon = L1_JOB_BIT(L1_PCCH_JOB) | L1_JOB_BIT(L1_PBCCH_JOB);
    const u32 radioHeld = L1_JOB_BIT(L1_CCHCONTROL_JOB) | ownChannels(otherSim(sim)) |
                          L1_JOB_BIT(L1_MONITORING_SLOT(otherSim(sim)));
    switch (state) {
    case L1_STATE_NULL:
    case L1_STATE_SEARCH:
        m.stop = ownChannels(sim) | ifOwn(L1_POWER_JOB, sim) | ifOwn(L1_RACH_JOB, sim) | ownConnection(sim) |
                 L1_JOB_BIT(L1_PCCH_JOB);
        if (state == L1_STATE_NULL) {
            m.stop |= L1_JOB_BIT(L1_MONITORING_SLOT(sim));   // stopped, kept allocated
        } else {
            m.resume = near;
            l1_Ctx.InitDone[sim] = 0;
            l1_Ctx.NearMode = l1_NearModeOf(sim);
        }
        break;
    case L1_STATE_IDLE: {
        m.stop = ownConnection(sim);
        m.resume = near | packetCommon;
        const u8 power = l1_Ctx.Job[L1_POWER_JOB];
        if (ownSlot(L1_POWER_JOB, sim) && !l1_JobStopped(power)) { m.resume |= L1_JOB_BIT(L1_POWER_JOB); }
        l1_Ctx.NearMode = l1_NearModeOf(sim);
        l1_ApplyParkedHighBand(sim);
        break;
    }
    case L1_STATE_DEDICATED:
    case L1_STATE_PACKET:
        m.stop = ownChannels(sim) | packetCommon | ifOwn(L1_POWER_JOB, sim) | ifOwn(L1_RACH_JOB, sim);
        if (state == L1_STATE_PACKET) { m.stop |= ownConnection(sim) & ~L1_TBF_JOBS_MAP; }
        m.resume = near;
        m.hold = radioHeld;
        l1_Ctx.NearMode = (state == L1_STATE_DEDICATED && sub == L1_SUBSTATE_OTHER_NEAR) ? 0 : 1;
        SpeedupNearList = 0;
        break;
    default:
        break;
    }
    return m;
}

}  // namespace

// Neighbour work runs in the frames a busy SIM leaves, unless that SIM's connection lets it run.
u8 l1_NearModeOf(u32 sim)
{
    const u32 other = otherSim(sim);
    const bool busy = l1a_CheckOtherBusy(sim) != 0;
    return busy && (l1_Ctx.SubState[other] & L1_SUBSTATE_OTHER_NEAR) == 0 ? 1 : 0;
}

extern "C" void l1a_ChangeState(u32 State, u32 SimId)
{
    const u32 sim = (State & L1_STATE_SIM_IN_ARG) != 0 ? (State >> 29) & 3u : SimId;
    if (sim >= L1_SIM_COUNT) {
        sxs_fprintf(L1_ERR_TRC, "L1: state change for SIM %u refused", static_cast<unsigned>(sim));
        return;
    }
    const u8 state = static_cast<u8>(State >> 16);
    const u16 sub = static_cast<u16>(State);
    Maps maps;
    u8 old = 0;
    {
        CriticalSection cs;   // the frame jobs read the states
        old = l1_Ctx.State[sim];
        l1_Ctx.State[sim] = state;
        l1_Ctx.SubState[sim] = sub;
        if (state != L1_STATE_DEDICATED) { l1_Ctx.TCHTestMode = L1_NO_TCH_TEST; }
        maps = mapsOf(state, sub, sim);
        for (l1_EquRes_t& r : l1_Ctx.EquRes) { r = {}; }
    }
    sxs_fprintf(L1A_TRC, "L1: SIM %u state %u -> %u, substate 0x%x", static_cast<unsigned>(sim), old, state, sub);
    l1a_NcStateChange(state, sub, sim);
    if (!(old == L1_STATE_IDLE && state == L1_STATE_IDLE)) { l1s_NearTimer(static_cast<u8>(sim * 2 + 1)); }
    l1a_JobUpdt(maps.stop | maps.resume | maps.hold, maps.stop, maps.resume);
}

extern "C" void l1a_ChangeSubState(u32 SetResetSubState, u32 SimId)
{
    if (SimId >= L1_SIM_COUNT) { return; }
    CriticalSection cs;
    l1_Ctx.SubState[SimId] = static_cast<u16>((l1_Ctx.SubState[SimId] & SetResetSubState) | (SetResetSubState >> 16));
}

extern "C" u32 l1a_CheckOtherBusy(u32 SimId)
{
    const u32 other = (SimId ^ 1u) & 1u;
    const u8 state = l1_Ctx.State[other];
    return state >= L1_STATE_DEDICATED ? (u32{state} << 16 | l1_Ctx.SubState[other]) : 0;
}
