// L1_MONITOR_REQ and L1_EXTD_MONITOR_REQ: the SIM's neighbour list and the rate at which its
// carriers are measured, which follows the SIM's state; the rings of levels the monitoring job
// fills and the reports read.
#include <algorithm>

#include "hal_critical_section.h"
#include "l1_job_tools.h"
#include "l1_meas_internal.h"

using namespace l1meas;

namespace {

constexpr u32 kRingBlockWords = 550;   // ring positions and rings of up to 33 carriers, 2 bytes each
constexpr u16 kIdleMinThres = 8;
constexpr u16 kNbMeasTgtMax = 4;
constexpr u16 kPacketThres = 200;

// The fixed part must fit before MonNb may be read, and the whole list must fit before ArfcnL may
// be walked: 3 carriers need 6 bytes beyond the fixed part. A list of 0 carriers passes, which is
// how monitoring is emptied.
bool WellFormed(Msg_t* msg)
{
    const u32 size = BodySize(msg);
    constexpr u32 kListAt = offsetof(l1_MonitorReq_t, ArfcnL);
    if (size < kListAt) { return false; }
    const u8 nb = BodyOf<l1_MonitorReq_t>(msg).MonNb;
    return nb <= L1_MONITOR_LIST_SIZE && kListAt + u32{nb} * sizeof(u16) <= size;
}

// On true the message is already freed, so the caller must return without touching it.
bool Refused(Msg_t* msg)
{
    if (WellFormed(msg)) { return false; }
    sxs_fprintf(L1_ERR_TRC, "L1: monitoring list 0x%x of SIM %u with %u carriers in %u bytes refused",
                static_cast<unsigned>(HeadOf(msg).Id), static_cast<unsigned>(HeadOf(msg).SimId),
                BodySize(msg) > 0 ? BodyOf<u8>(msg) : 0u, static_cast<unsigned>(BodySize(msg)));
    FreeMsg(msg);
    return true;
}

// Idle rates: the list is swept once per paging period, each carrier NbMeasTgt times.
void IdleRates(l1_MeasCfg_t& cfg, u32 sim, u32 n)
{
    // The monitoring job asks for a report only once this many samples came in since the last one:
    // a list of 3 carriers waits for 8 samples, one of 20 for 20.
    cfg.RunningAverageThres = static_cast<u16>(std::max<u32>(n, kIdleMinThres));
    cfg.NbMonPerFr = 2;
    cfg.NbExtraMon = 0;
    const u32 p = PagingMfrms(sim);
    u32 target = 0;
    if (cfg.PacketMeas == 0) {
        // In 32-bit integers, 7 carriers and a paging period of 4 multiframes give h = 5 * 4 = 20,
        // then 5 * 0x800000 / 6720 = 6241, which shifted by 10 is 6; the clamp below makes it 4.
        const u32 h = ((5 * n + 6) / 7) * p;
        target = (((h < 20) ? 5 : h / 4) * 0x800000u / (n * p * 240)) >> 10;
    } else {
        const u32 h = p * 235;   // the paging period in ms
        const u32 g = 32000 / h;
        // With 32 carriers and 9 multiframes h is 2115 and g is 15, so NbExtraMon becomes 2115 *
        // 17 / 4000 = 8. With 4 multiframes g is 34, the list fits and NbExtraMon stays 0.
        if (g < n) { cfg.NbExtraMon = static_cast<u8>(h * (n - g) / 4000); }
        target = (h < 1000 ? 5 : h / 200) * 8000 / (h * n);
    }
    // At least 1, since a target of 0 would end a sweep in the job after any batch of windows.
    cfg.NbMeasTgt = static_cast<u16>(std::clamp<u32>(target, 1, kNbMeasTgtMax));
}

// Divides by n, so the list must not be empty. It reads the SIM's state at the time of the call: a
// change of state takes effect on the rates only when the list is applied again.
void Rates(l1_MeasCfg_t& cfg, u32 sim, u32 n)
{
    switch (l1_Ctx.State[sim]) {
    case L1_STATE_DEDICATED:
        // With 32 carriers this is 4 samples each. RunningAverageThres is left alone, as the job
        // asks for no report of its own in this state.
        cfg.NbMeasTgt = static_cast<u16>(100 / n + 1);
        cfg.NbMonPerFr = 2;   // an SDCCH leaves room for two; the TCH job asks for one
        cfg.NbExtraMon = 0;
        break;
    case L1_STATE_PACKET: {
        const l1_PMeasCtrlReq_t* pm = l1_Ctx.PMeasCtrlReq[sim];
        const bool onPdch = pm != nullptr && pm->PCMeasChan != 0;
        cfg.NbMonPerFr = 1;
        cfg.NbExtraMon = 0;
        cfg.RunningAverageThres = kPacketThres;
        // With 32 carriers a sweep takes 34 samples of each on a PDCH measurement, else 30.
        cfg.NbMeasTgt = static_cast<u16>((onPdch ? 1100 : 968) / n);
        // When set, the job gives the serving carrier one batch of windows in eight, besides its
        // turn in the list.
        l1_Ctx.ServMeasCfg[sim].PcMeasBcch = pm != nullptr && !onPdch ? 1 : 0;
        break;
    }
    case L1_STATE_IDLE:
        IdleRates(cfg, sim, n);
        break;
    default:
        cfg.NbMonPerFr = 1;
        cfg.NbExtraMon = 0;
        cfg.NbMeasTgt = static_cast<u16>(104 / n + 1);
        break;
    }
}

// Searches cfg.ArfcnL, so the new list must already be in place.
u8 ServingIndex(u32 sim, const l1_MeasCfg_t& cfg)
{
    const l1_Cell_t* serving = l1_Ctx.Serving[sim].Cell;
    if (serving == nullptr) { return L1_NO_SERVING_IDX; }
    for (u8 i = 0; i < cfg.NbCells; ++i) {
        if (cfg.ArfcnL[i] == serving->Arfcn) { return i; }
    }
    return L1_NO_SERVING_IDX;
}

// Order counts, because sums and rings are indexed by position in the list; a changed Tag alone
// does not make a new list. A request compared with itself is the same list, so applying it again
// keeps the sums.
bool SameList(const Msg_t* a, Msg_t* b)
{
    if (a == nullptr) { return false; }
    auto& x = BodyOf<l1_MonitorReq_t>(const_cast<Msg_t*>(a));
    auto& y = BodyOf<l1_MonitorReq_t>(b);
    return x.MonNb == y.MonNb && std::equal(x.ArfcnL, x.ArfcnL + x.MonNb, y.ArfcnL);
}

// The job is stopped, not deleted, so that ApplyList can resume it with the new list.
void StopMonitoring(u32 sim)
{
    const u8 job = l1_Ctx.Job[L1_MONITORING_SLOT(sim)];
    CriticalSection cs;
    if (job != L1_NO_JOB && !l1_JobStopped(job)) { sxr_StopJob(job, 0, 0, FALSE); }
}

void ResetServingExtremes(u32 sim)
{
    l1_ServMeasCfg_t& s = l1_Ctx.ServMeasCfg[sim];
    s.MeasMax = s.MeasSubMax = 0xFF;
    s.MeasMin = s.MeasSubMin = 0;
}

}  // namespace

namespace l1meas {

u32 PagingMfrms(u32 sim)
{
    const l1_CchReq_t* cch = l1_Ctx.CchReq[sim];
    return cch != nullptr && cch->BsPaMfrms != 0 ? cch->BsPaMfrms : 4;
}

// Positions and rings are one block that starts at WriteIdx, hence the single free. ArfcnL points
// into the request message, which its holder frees.
void DropRings(u32 sim)
{
    l1_MeasCfg_t& cfg = l1_Ctx.MeasCfg[sim];
    void* rings = cfg.WriteIdx;
    cfg.WriteIdx = nullptr;
    cfg.Meas = nullptr;
    cfg.ArfcnL = nullptr;
    cfg.NbCells = 0;
    if (rings != nullptr) { _sxr_HFree(&rings); }
}

// The configuration keeps a pointer into `msg` for its carriers: the caller must hold the message
// for as long as the list is in use.
void ApplyList(u32 sim, Msg_t* msg, bool extended)
{
    l1_MeasCfg_t& cfg = l1_Ctx.MeasCfg[sim];
    l1_MonitorReq_t& req = BodyOf<l1_MonitorReq_t>(msg);
    // The network-controlled sums follow the normal list only.
    const bool newList = !extended && !SameList(l1_Ctx.MonitorReq[sim], msg);
    sxs_fprintf(L1A_TRC, "L1: SIM %u monitors %u carriers%s", static_cast<unsigned>(sim), req.MonNb,
                extended ? " (extended)" : "");
    if (newList || extended) { sxs_Dump(L1A_TRC, "%4x", req.ArfcnL, static_cast<u16>(req.MonNb * sizeof(u16))); }
    // The job stores levels through WriteIdx and Meas, so it must stand still before the rings are
    // freed.
    StopMonitoring(sim);
    l1_Ctx.ServMeasCfg[sim].PcMeasBcch = 0;
    DropRings(sim);
    const u32 n = req.MonNb;
    cfg.Tag = req.Tag != 0;
    cfg.ExtendedMeas = extended;
    cfg.ReadIdx = 0;
    l1_Ctx.SameBA = false;
    cfg.FrmSchd = 0;
    if (n != 0) {
        cfg.NbCells = req.MonNb;
        cfg.ArfcnL = req.ArfcnL;
        Rates(cfg, sim, n);
        // For 32 carriers the block has 1164 bytes: 64 of write positions, then the rings, each
        // NbMeasMax bytes long and starting at carrier * NbMeasMax.
        const u32 bytes = (n + kRingBlockWords) * 2;
        auto* block = static_cast<u8*>(_sxr_HMalloc(bytes, 0));
        // The job stays stopped here, and the null Meas left by DropRings makes l1a_MonitorInd
        // return without a report.
        if (block == nullptr) {
            sxs_fprintf(L1_ERR_TRC, "L1: no memory for the rings of SIM %u", static_cast<unsigned>(sim));
            return;
        }
        std::fill(block, block + bytes, u8 {0});
        cfg.WriteIdx = reinterpret_cast<u16*>(block);
        cfg.Meas = block + n * sizeof(u16);
        cfg.NbMeasMax = static_cast<u16>(L1_MONITOR_RING_TOTAL / n);
        cfg.ServingIdx = ServingIndex(sim, cfg);
        if (cfg.ServingIdx == L1_NO_SERVING_IDX && !extended && l1_Ctx.Serving[sim].Cell != nullptr) {
            sxs_fprintf(L1_ERR_TRC, "L1: SIM %u serving carrier 0x%x not in its list", static_cast<unsigned>(sim),
                        l1_Ctx.Serving[sim].Cell->Arfcn);
        }
    } else {
        cfg.ServingIdx = L1_NO_SERVING_IDX;
    }
    // The sums are kept by list position, so under another list they would mix the levels of
    // different carriers.
    if (newList && cfg.NcMeasCumul != nullptr) {
        CriticalSection cs;
        std::fill(cfg.NcMeasCumul, cfg.NcMeasCumul + L1_NC_MEAS_CARRIERS, 0u);
        std::fill(cfg.NbNcMeas, cfg.NbNcMeas + L1_NC_MEAS_CARRIERS, u16 {0});
    }
    ResetServingExtremes(sim);
    // Resumed last, when rings and rates are complete. With an empty list the job finds no rings
    // and stops itself.
    const u8 job = l1_Ctx.Job[L1_MONITORING_SLOT(sim)];
    if (job != L1_NO_JOB) { l1_ResumeJob(job); }
}

}  // namespace l1meas

extern "C" void l1a_MonitorReq(Msg_t* Msg)
{
    if (Refused(Msg)) { return; }
    const u32 sim = HeadOf(Msg).SimId;
    const bool normal = HeadOf(Msg).Id == L1_MONITOR_REQ;
    // Cleared before the list is applied, because the idle rates depend on it.
    if (normal) { l1_Ctx.MeasCfg[sim].PacketMeas = 0; }
    // Applied before the stored request is freed below: ApplyList still compares the new list with
    // it.
    ApplyList(sim, Msg, !normal);
    if (!normal) {
        // An extended list replaces the one being reported.
        FreeMsg(l1_Ctx.MemMonitorReq[sim]);
        l1_Ctx.MemMonitorReq[sim] = Msg;
        return;
    }
    FreeMsg(l1_Ctx.MemMonitorReq[sim]);   // the extended list in use, if any, ends here
    // Freeing without this test would destroy the very request that is to be kept.
    if (l1_Ctx.MonitorReq[sim] != Msg) {
        FreeMsg(l1_Ctx.MonitorReq[sim]);
        l1_Ctx.MonitorReq[sim] = Msg;
    }
}

extern "C" void l1a_ExtdMonitorReq(Msg_t* Msg)
{
    if (Refused(Msg)) { return; }
    const u32 sim = HeadOf(Msg).SimId;
    // Only the latest extended list waits; it is measured once a normal report has gone through
    // l1a_MonitorInd.
    FreeMsg(l1_Ctx.ExtdMonitorReq[sim]);
    l1_Ctx.ExtdMonitorReq[sim] = Msg;
    sxs_fprintf(L1A_TRC, "L1: SIM %u extended list of %u carriers waits for the next report", static_cast<unsigned>(sim),
                BodyOf<l1_MonitorReq_t>(Msg).MonNb);
}

extern "C" void l1a_ReapplyMonitorReq(u32 SimId)
{
    const u32 sim = SimId & 1u;
    // An extended list being measured keeps its turn; the normal one comes back after its report.
    if (l1_Ctx.MonitorReq[sim] == nullptr || l1_Ctx.MemMonitorReq[sim] != nullptr) { return; }
    // The stored message equals itself, so only rings and rates are renewed, while the
    // network-controlled sums go on.
    ApplyList(sim, l1_Ctx.MonitorReq[sim], false);
}
