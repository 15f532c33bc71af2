// The monitoring jobs, one per SIM: at the end of each frame they place monitoring windows on
// the list's carriers, in turn, after the half-slots the other jobs took in the next frame,
// read the levels two frames later into the carriers' rings, and at the end of a sweep ask the
// task for a report. In idle mode the list is swept once per paging period and the job sleeps
// in between, so that the radio may too.
#include <algorithm>

#include "hal_critical_section.h"
#include "l1_job_tools.h"
#include "l1_meas_internal.h"
#include "l1_result.h"
#include "l1_sync_internal.h"
#include "pal_context.h"
#include "pal_frame.h"
#include "pal_mailbox.h"

using namespace l1meas;

namespace {

constexpr s32 kUnitQb = 312;
constexpr u8 kFirstUnit = 2;        // unit 2 starts at quarter bit 0 of the frame
constexpr u8 kLastUnit = 15;
constexpr u8 kMaxWinsPerFrame = L1_MAX_WIN;
constexpr u32 kMfrFrames = 51;
constexpr u8 kServingEvery = 8;     // packet measurement on the BCCH: one window in eight

struct Placed {
    pal_RxWin_t win;
    u8 carrier;
};

u8 FrameEndEvent(u32 sim) { return sim == 0 ? SXR_FRAME_END_EVT : L1_EVT_MONITORING_B; }

// The last level of a carrier's ring, 0 when it has none.
u8 LastLevel(const l1_MeasCfg_t& cfg, u8 carrier)
{
    const u16 pos = cfg.WriteIdx[carrier];
    const u16 last = pos == 0 ? static_cast<u16>(cfg.NbMeasMax - 1) : static_cast<u16>(pos - 1);
    return cfg.Meas[carrier * cfg.NbMeasMax + last];
}

u8 GainFor(u32 sim, const l1_MeasCfg_t& cfg, u8 carrier)
{
    const u8 last = LastLevel(cfg, carrier);
    if (last != 0) { return last; }
    const l1_Cell_t* serving = l1_Ctx.Serving[sim].Cell;
    if (carrier == cfg.ServingIdx && serving != nullptr && serving->Rla != 0) { return serving->Rla; }
    return kNoGain;
}

// The first unit a window of the next frame may start in. While the radio makes up a frame
// lengthened by a burst read across its end (a cell whose timeslot 0 ends after the module's
// frame, before camping), it sets the next frame's windows up that much earlier: a window at the
// frame's very start would have to be set up before that frame began.
u8 FirstFreeUnit()
{
    const s32 earlier = std::max<s32>(0, PAL_SETUP_TIME - g_palCtx.SetUpTime);
    return static_cast<u8>(kFirstUnit + (earlier + kUnitQb - 1) / kUnitQb);
}

// The next run of the next frame after every unit already taken, 0 when the frame is full.
// A monitoring window's capture may run on into the next window's of the frame: after the
// others it harms none of them.
u16 RunAfterTheOthers(u8 units)
{
    const u32 length = pal_pll_lock_time + 496;
    const u16 load = static_cast<u16>(l1_Ctx.FrameLoadBitMap >> 16);
    u8 k = FirstFreeUnit();
    for (u8 u = kFirstUnit; u <= kLastUnit; ++u) {
        if (load & (1u << u)) { k = std::max(k, static_cast<u8>(u + 1)); }
    }
    if (k + units - 1 > kLastUnit) { return 0; }
    const s32 start = (k - kFirstUnit) * kUnitQb;
    const u16 run = static_cast<u16>(((1u << units) - 1) << k);
    const u16 mask = static_cast<u16>(run | l1sync::LoadUnits(start, static_cast<s32>(length)));
    return l1sync::TakeNextFrame(mask) ? mask : 0;
}

s16 StartOf(u16 mask)
{
    u8 k = 0;
    while ((mask & (1u << k)) == 0) { ++k; }
    return static_cast<s16>((k - kFirstUnit) * kUnitQb);
}

u8 NextCarrier(u32 sim, l1_MeasCfg_t& cfg, u32 batches)
{
    if (l1_Ctx.ServMeasCfg[sim].PcMeasBcch != 0 && cfg.ServingIdx != L1_NO_SERVING_IDX &&
        batches % kServingEvery == kServingEvery - 1) {
        return cfg.ServingIdx;
    }
    const u8 carrier = static_cast<u8>(cfg.ReadIdx);
    cfg.ReadIdx = static_cast<u16>((cfg.ReadIdx + 1) % cfg.NbCells);
    return carrier;
}

// Up to `wanted` windows on the next carrier, all on it: see RunAfterTheOthers.
u8 Place(u32 sim, l1_MeasCfg_t& cfg, Placed* out, u8 wanted, u32 batches)
{
    const u8 units = cfg.NbMonPerFr < 5 ? 4 : 2;
    u8 n = 0;
    u8 carrier = 0;
    while (n < wanted && l1_Ctx.WinAlloc.NbWin < kMaxWinsPerFrame) {
        const u16 mask = RunAfterTheOthers(units);
        if (mask == 0) { break; }
        if (n == 0) { carrier = NextCarrier(sim, cfg, batches); }
        out[n] = {{.Arfcn = cfg.ArfcnL[carrier], .Start = StartOf(mask), .Gain = GainFor(sim, cfg, carrier),
                   .WinIdx = l1sync::AllocWin(), .bw = 0},
                  carrier};
        pal_SetMonRxWin(&out[n].win);
        ++n;
    }
    return n;
}

void Store(u32 sim, l1_MeasCfg_t& cfg, u8 carrier, u8 level)
{
    const u8 stored = std::max<u8>(level, 1);   // 0 marks an empty entry
    u16& pos = cfg.WriteIdx[carrier];
    cfg.Meas[carrier * cfg.NbMeasMax + pos] = stored;
    pos = static_cast<u16>((pos + 1) % cfg.NbMeasMax);
    if (cfg.PacketMeas != 0 && cfg.NcMeasCumul != nullptr && !cfg.ExtendedMeas && carrier < L1_NC_MEAS_CARRIERS) {
        cfg.NcMeasCumul[carrier] += stored;
        ++cfg.NbNcMeas[carrier];
    }
    if (l1_Ctx.ServMeasCfg[sim].PcMeasBcch != 0 && carrier == cfg.ServingIdx) {
        const u32 simLevel = sim << 30 | stored;
        if (l1_Ctx.State[sim] == L1_STATE_PACKET) {
            l1_PostDeferred(l1s_CValueUpdate, simLevel, false);
        } else {
            l1s_CValueUpdate(simLevel);
        }
    }
}

u32 FramesOfPagingPeriod(u32 sim) { return PagingMfrms(sim) * kMfrFrames; }

}  // namespace

extern "C" void l1s_MonitoringJob(void* Data)
{
    const u32 sim = static_cast<u32>(reinterpret_cast<uintptr_t>(Data)) & 1u;
    l1_MeasCfg_t& cfg = l1_Ctx.MeasCfg[sim];
    if (cfg.Meas == nullptr || cfg.NbCells == 0) { sxr_AutoStop(); }
    const u8 frameEnd = FrameEndEvent(sim);
    u32 sinceReport = 0;
    u32 inSweep = 0;
    u32 batches = 0;
    u32 sweepStartFn = l1_Ctx.Fn;
    u8 when = SXR_THIS_FRAME;
    for (;;) {
        (void)sxr_WaitJEvent(frameEnd, when);
        Placed placed[kMaxWinsPerFrame];
        const u8 n = Place(sim, cfg, placed, cfg.NbMonPerFr, batches);
        if (n == 0) {
            when = SXR_NEXT_FRAME;   // this frame's end is being delivered now
            continue;
        }
        ++batches;
        sxr_WaitJDuration(2);
        for (u8 k = 0; k < n; ++k) { Store(sim, cfg, placed[k].carrier, pal_GetMonResult(&placed[k].win)); }
        sinceReport += n;
        inSweep += n;
        when = SXR_THIS_FRAME;
        if (inSweep < u32{cfg.NbCells} * cfg.NbMeasTgt) { continue; }
        // End of a sweep.
        inSweep = 0;
        const u8 state = l1_Ctx.State[sim];
        if (state != L1_STATE_DEDICATED && sinceReport >= cfg.NbCells && sinceReport >= cfg.RunningAverageThres) {
            sinceReport = 0;
            l1_PostDeferred([](u32 arg) { l1a_MonitorInd(static_cast<u8>(arg)); }, sim * 2 + 1, false);
        }
        if (state == L1_STATE_IDLE) {
            // The next sweep starts a paging period after this one did.
            const u32 used = (l1_Ctx.Fn + L1_FN_MAX - sweepStartFn) % L1_FN_MAX;
            const u32 period = FramesOfPagingPeriod(sim);
            if (used < period) { sxr_WaitJDuration(static_cast<u16>(period - used)); }
        }
        sweepStartFn = l1_Ctx.Fn;
    }
}

static void ExitMonitoring(u32 sim, u8 mode)
{
    if (mode == SXR_JOB_STOP) { return; }
    DropRings(sim);
    l1a_NcStateChange(L1_STATE_NULL, 0, sim);
}

extern "C" void l1s_ExitMonitoringA(void* Data, u8 JobNb, u8 Mode)
{
    (void)Data;
    (void)JobNb;
    ExitMonitoring(0, Mode);
}

extern "C" void l1s_ExitMonitoringB(void* Data, u8 JobNb, u8 Mode)
{
    (void)Data;
    (void)JobNb;
    ExitMonitoring(1, Mode);
}

extern "C" void l1s_MeasReport(u32 SimId)
{
    l1_PostDeferred([](u32 arg) { l1a_MonitorInd(static_cast<u8>(arg)); }, SimId * 2 + 1, false);
}
