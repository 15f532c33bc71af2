// Network-controlled measurement of GPRS: the monitoring job also sums each carrier's levels,
// and a timer of the reporting period sends their averages as L1_NC_MONITOR_IND, then starts
// the next period afresh.
#include <algorithm>

#include "hal_critical_section.h"
#include "l1_meas_internal.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

using namespace l1meas;

namespace {

constexpr u8 kNcIdle = L1_STATE_IDLE;
constexpr u8 kNcTransfer = L1_STATE_PACKET;
// The 32-bit sums come first and the 16-bit counts after them, which keeps both aligned within one
// block.
constexpr u32 kSumBlockBytes = L1_NC_MEAS_CARRIERS * (sizeof(u32) + sizeof(u16));
constexpr u32 kMfrFrames = 51;
constexpr u32 kRpFrames = 104;   // reporting periods count in 104-frame units
constexpr u32 kIdleMargin = 5;
constexpr u8 kNoInterference = 255;

void ReportDeferred(u32 sim) { l1a_NcMonitorInd(sim); }

// The report timer's event: the deferred call {function, SIM} to the task.
void TimerEvent(u32 sim, u32 (&evt)[SXR_EVT_MBX_SIZE])
{
    // Start and stop must build the same event, since StopTimer has nothing but its contents to
    // name the timer by.
    evt[0] = static_cast<u32>(reinterpret_cast<uintptr_t>(&ReportDeferred));
    evt[1] = sim;
    evt[2] = evt[3] = 0;
}

void StopTimer(u32 sim)
{
    u32 evt[SXR_EVT_MBX_SIZE];
    TimerEvent(sim, evt);
    // Repeated until the call finds nothing more to stop, so that no earlier period can still fire
    // beside a new one.
    while (sxr_StopMbxTimer(evt, L1_MBX, SXR_REGULAR_TIMER)) {}
}

// The pointers are cleared under the lock and the block freed after it: the job tests NcMeasCumul
// before adding, so it can no longer reach the memory. The counts lie in the same block and need
// no free of their own.
void FreeSums(l1_MeasCfg_t& cfg)
{
    void* block = cfg.NcMeasCumul;
    {
        CriticalSection cs;   // the monitoring job adds to the sums
        cfg.NcMeasCumul = nullptr;
        cfg.NbNcMeas = nullptr;
    }
    if (block != nullptr) { _sxr_HFree(&block); }
}

// True when the running timer already suits the SIM's state and its requested period, so that a
// restart would only delay the report.
bool PeriodStillValid(u32 sim, const l1_MeasCfg_t& cfg)
{
    const u8 state = l1_Ctx.State[sim];
    if (state == kNcIdle) { return cfg.NcMeasState == kNcIdle && cfg.NcCurrentRp == cfg.NcRPIdle; }
    if (state == kNcTransfer) {
        return cfg.NcMeasState == kNcTransfer && cfg.NcCurrentRp == cfg.NcRPTransfer &&
               (l1_Ctx.SubState[sim] & L1_SUBSTATE_KEEP_NC_MEAS) == 0;
    }
    return false;
}

// The reporting period in frames, 0 for none.
u32 PeriodFrames(u32 sim, l1_MeasCfg_t& cfg)
{
    // Besides computing the length, this records the state and period that PeriodStillValid
    // compares later.
    const u8 state = l1_Ctx.State[sim];
    if (state == kNcIdle) {
        cfg.NcMeasState = kNcIdle;
        cfg.NcCurrentRp = cfg.NcRPIdle;
        const u32 paging = PagingMfrms(sim) * kMfrFrames;
        // Rounded down to whole paging periods, but at least one. With 4 multiframes a paging
        // period is 204 frames: a period of 4 is 416 frames, giving 2 * 204 + 5 = 413, and a
        // period of 1 gives 204 + 5 = 209.
        return paging * std::max<u32>(1, cfg.NcRPIdle * kRpFrames / paging) + kIdleMargin;
    }
    if (state == kNcTransfer) {
        cfg.NcMeasState = kNcTransfer;
        cfg.NcCurrentRp = cfg.NcRPTransfer;
        cfg.LastNcInTransfer = 1;
        // A period of 2 is 208 frames here, with no rounding to paging.
        return (l1_Ctx.SubState[sim] & L1_SUBSTATE_KEEP_NC_MEAS) != 0 ? 0 : cfg.NcRPTransfer * kRpFrames;
    }
    sxs_fprintf(L1_ERR_TRC, "L1: network-controlled reports of SIM %u in state %u not started", static_cast<unsigned>(sim),
                state);
    return 0;
}

}  // namespace

extern "C" void l1a_NcMonitorReq(Msg_t* Msg)
{
    const u32 sim = HeadOf(Msg).SimId;
    l1_MeasCfg_t& cfg = l1_Ctx.MeasCfg[sim];
    if (BodySize(Msg) < sizeof(l1_NcMonitorReq_t)) {
        sxs_fprintf(L1_ERR_TRC, "L1: short network-controlled request of SIM %u refused", static_cast<unsigned>(sim));
        FreeMsg(Msg);
        return;
    }
    // Copied, because the message is freed before the fields are used.
    const l1_NcMonitorReq_t req = BodyOf<l1_NcMonitorReq_t>(Msg);
    FreeMsg(Msg);
    sxs_fprintf(L1A_TRC, "L1: SIM %u network-controlled mode %u, periods %u/%u", static_cast<unsigned>(sim), req.NcMode,
                req.NcRPIdle, req.NcRPTransfer);
    if (req.NcMode == 0) {
        cfg.PacketMeas = 0;
        // The timer goes before the sums it would report.
        StopTimer(sim);
        cfg.NcMeasState = 0;
        FreeSums(cfg);
        return;
    }
    cfg.PacketMeas = 1;
    bool fresh = false;
    // A repeated request keeps the sums already gathered. A new block is zeroed before the job can
    // see it, and both pointers appear together under the lock.
    if (cfg.NcMeasCumul == nullptr) {
        auto* block = static_cast<u8*>(_sxr_HMalloc(kSumBlockBytes, SXR_POOL_IDX));
        std::fill(block, block + kSumBlockBytes, u8 {0});
        CriticalSection cs;
        cfg.NcMeasCumul = reinterpret_cast<u32*>(block);
        cfg.NbNcMeas = reinterpret_cast<u16*>(block + L1_NC_MEAS_CARRIERS * sizeof(u32));
        fresh = true;
    }
    // Compared before the old periods are overwritten; a changed period restarts the timer but
    // keeps the samples.
    const bool changed = cfg.NcRPIdle != req.NcRPIdle || cfg.NcRPTransfer != req.NcRPTransfer;
    cfg.NcRPIdle = req.NcRPIdle;
    cfg.NcRPTransfer = req.NcRPTransfer;
    l1a_NcMonitorStart(fresh, fresh || changed, sim);
}

// Without ForceRestart a period that still fits runs on untouched. Otherwise the old timer is
// stopped first, even if no new one follows for want of sums or of a period.
extern "C" void l1a_NcMonitorStart(bool ResetMeas, bool ForceRestart, u32 SimId)
{
    l1_MeasCfg_t& cfg = l1_Ctx.MeasCfg[SimId];
    if (!ForceRestart && PeriodStillValid(SimId, cfg)) { return; }
    StopTimer(SimId);
    if (cfg.NcMeasCumul == nullptr) { return; }
    if (ResetMeas) {
        CriticalSection cs;
        std::fill(cfg.NcMeasCumul, cfg.NcMeasCumul + L1_NC_MEAS_CARRIERS, 0u);
        std::fill(cfg.NbNcMeas, cfg.NbNcMeas + L1_NC_MEAS_CARRIERS, u16 {0});
    }
    const u32 frames = PeriodFrames(SimId, cfg);
    if (frames == 0) { return; }
    u32 evt[SXR_EVT_MBX_SIZE];
    // 413 frames become 413 * 983040 / 13000 = 31230 ticks, about 1.9 s. The product needs 64 bits
    // from 4370 frames on.
    TimerEvent(SimId, evt);
    // 60/13 ms a frame, 16384 ticks a second.
    sxr_StartMbxTimer(static_cast<u32>(u64{frames} * 983040 / 13000), evt, L1_MBX, SXR_REGULAR_TIMER);
}

extern "C" void l1a_NcMonitorInd(u32 TimerId)
{
    const u32 sim = TimerId & 1u;
    l1_MeasCfg_t& cfg = l1_Ctx.MeasCfg[sim];
    // The measurement may have ended while this call was waiting in the mailbox.
    if (cfg.NcMeasCumul == nullptr) { return; }
    // The job sums no carrier beyond this limit either.
    const u8 n = std::min<u8>(cfg.NbCells, L1_NC_MEAS_CARRIERS);
    auto* msg = static_cast<Msg_t*>(_sxr_HMalloc(sizeof(MsgHead_t) + sizeof(l1_NcMonitorInd_t), SXR_POOL_IDX));
    HeadOf(msg) = {L1_NC_MONITOR_IND, sim};
    l1_NcMonitorInd_t& ind = BodyOf<l1_NcMonitorInd_t>(msg);
    ind = {};
    ind.MonNb = n;
    ind.Tag = cfg.Tag;
    ind.IntLevel = kNoInterference;
    bool complete = n != 0;
    {
        // Held over the whole loop, so that each sum is divided by the count that belongs to it.
        CriticalSection cs;
        for (u8 i = 0; i < n; ++i) {
            if (cfg.NbNcMeas[i] == 0) {
                complete = false;
                break;
            }
            // A sum of 240 over 3 samples averages 80, which l1_RxLev turns into 30.
            ind.RxLev[i] = l1_RxLev(cfg.NcMeasCumul[i] / cfg.NbNcMeas[i]);
        }
    }
    // One carrier without a sample, or an empty list, drops the whole report; the next period
    // starts all the same.
    if (complete) {
        sxs_Dump(L1A_TRC, "%2x", &ind, sizeof ind);
        sxr_Send(msg, kRrMbx, 0);
    } else {
        sxs_fprintf(L1_ERR_TRC, "L1: SIM %u network-controlled report without a sample of every carrier",
                    static_cast<unsigned>(sim));
        FreeMsg(msg);
    }
    // Sums are cleared and the timer forced, as the period that just ended would still pass for
    // valid.
    l1a_NcMonitorStart(TRUE, TRUE, sim);
}

// Does nothing unless a request has set up the sums.
extern "C" void l1a_NcStateChange(u8 State, u16 SubState, u32 SimId)
{
    l1_MeasCfg_t& cfg = l1_Ctx.MeasCfg[SimId];
    if (cfg.NcMeasCumul == nullptr) { return; }
    if (State == kNcIdle || State == kNcTransfer) {
        const bool restart = cfg.NcMeasState == 0 || (State | cfg.NcMeasState) == (kNcIdle | kNcTransfer);
        // The samples gathered so far are kept over the change. The new period is chosen from
        // l1_Ctx.State, not from the State given here, so the context must already hold the new
        // state.
        if ((SubState & L1_SUBSTATE_KEEP_NC_MEAS) == 0 && restart) { l1a_NcMonitorStart(FALSE, FALSE, SimId); }
        return;
    }
    // Any other state ends the measurement, including the null state passed when the monitoring
    // job is deleted; only a new request allocates the sums again.
    cfg.PacketMeas = 0;
    StopTimer(SimId);
    cfg.NcMeasState = 0;
    FreeSums(cfg);
    sxs_fprintf(L1A_TRC, "L1: SIM %u network-controlled measurement ends in state %u", static_cast<unsigned>(SimId), State);
}
