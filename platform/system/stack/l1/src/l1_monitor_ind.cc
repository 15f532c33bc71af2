// L1_MONITOR_IND: the neighbours' levels from their rings, in the order of the list, with the
// serving cell's level and quality; the serving sums start again. Reports of an extended list
// alternate with those of the normal list.
#include <algorithm>

#include "hal_critical_section.h"
#include "l1_meas_internal.h"
#include "l1_near.h"
#include "pal_mailbox.h"
#include "sxr_sbx.h"

using namespace l1meas;

namespace {

constexpr u32 kNeighbourSamples = 5;
constexpr u8 kNearWeaker = 3;        // the near-mode correction of a bad serving channel
constexpr u8 kBadRxQual = 5;

// Average of the non-zero levels among the last `depth` entries of a carrier's ring (all of
// them with depth 0); 0 when there is none. `newest` gets the last sample.
u8 RingAverage(const l1_MeasCfg_t& cfg, u8 carrier, u32 depth, u32 take, u8* newest)
{
    const u8* ring = cfg.Meas + carrier * cfg.NbMeasMax;
    u32 sum = 0, n = 0;
    u16 pos = cfg.WriteIdx[carrier];
    const u32 steps = depth == 0 ? cfg.NbMeasMax : std::min<u32>(depth, cfg.NbMeasMax);
    for (u32 i = 0; i < steps && n < take; ++i) {
        pos = pos == 0 ? static_cast<u16>(cfg.NbMeasMax - 1) : static_cast<u16>(pos - 1);
        if (ring[pos] == 0) { continue; }
        if (n == 0 && newest != nullptr) { *newest = ring[pos]; }
        sum += ring[pos];
        ++n;
    }
    return n == 0 ? 0 : static_cast<u8>(sum / n);
}

void ClearServingSums(l1_ServMeasCfg_t& s)
{
    s.NbMeas = s.NbMeasSub = 0;
    s.MeasCumul = s.MeasCumulSub = s.SNRCumul = 0;
    s.TotalBit = s.TotalBitSub = s.WrongBitCumul = s.WrongBitCumulSub = 0;
    s.MeasMax = s.MeasSubMax = 0xFF;
    s.MeasMin = s.MeasSubMin = 0;
    // The timing advance is no sum: the channel in use keeps it and marks it unknown when it
    // goes, so a report never finds it blank while a channel still holds one.
}

// Idle-type serving values (every state but dedicated): the serving ring's recent levels.
void IdleServing(u32 sim, l1_MonitorInd_t& ind)
{
    const l1_MeasCfg_t& cfg = l1_Ctx.MeasCfg[sim];
    l1_ServMeasCfg_t& s = l1_Ctx.ServMeasCfg[sim];
    l1_Cell_t* serving = l1_Ctx.Serving[sim].Cell;
    u8 level = 0;
    if (cfg.ServingIdx != L1_NO_SERVING_IDX && cfg.Meas != nullptr) {
        level = RingAverage(cfg, cfg.ServingIdx, cfg.NbMeasTgt, cfg.NbMeasMax, nullptr);
    }
    if (serving != nullptr) {
        if (level != 0) { serving->Rla = level; }
        level = serving->Rla;
    }
    ind.RxLevFull = ind.RxLevSub = l1_RxLev(level);
    ind.RlaVal = level;
    ind.AverageSNR = static_cast<u8>(s.NbMeas == 0 ? 0 : std::min<u32>(s.SNRCumul / s.NbMeas, 0xFF));
    ind.RxQualFull = ind.RxQualSub = l1s_RxQual(s.WrongBitCumul, s.TotalBit);
}

bool NearBad(u32 sim, const l1_MonitorInd_t& ind)
{
    return l1_Ctx.State[sim] == L1_STATE_DEDICATED && l1_Ctx.NearMode == 1 && ind.RxQualSub > kBadRxQual;
}

void DedicatedServing(u32 sim, l1_MonitorInd_t& ind)
{
    l1_ServMeasCfg_t& s = l1_Ctx.ServMeasCfg[sim];
    const l1_Cell_t* serving = l1_Ctx.Serving[sim].Cell;
    const u8 rla = serving != nullptr ? serving->Rla : 0;
    ind.RxLevFull = l1_RxLev(s.NbMeas != 0 ? s.MeasCumul / s.NbMeas : rla);
    ind.RxLevSub = l1_RxLev(s.NbMeasSub != 0 ? s.MeasCumulSub / s.NbMeasSub : rla);
    ind.RxQualFull = l1s_RxQual(s.WrongBitCumul, s.TotalBit);
    ind.RxQualSub = l1s_RxQual(s.WrongBitCumulSub, s.TotalBitSub);
    if (NearBad(sim, ind)) {
        ind.RxLevFull = static_cast<u8>(ind.RxLevFull > kNearWeaker ? ind.RxLevFull - kNearWeaker : 0);
        ind.RxLevSub = static_cast<u8>(ind.RxLevSub > kNearWeaker ? ind.RxLevSub - kNearWeaker : 0);
    }
    s.WrongBitCumul = s.WrongBitCumulSub = s.TotalBit = s.TotalBitSub = 0;
    ind.AverageSNR = 0;
}

bool UpdatesServingCell(u32 sim)
{
    const u8 state = l1_Ctx.State[sim];
    const u8 bcch = l1_Ctx.Job[L1_BCCH_SLOT(sim)];
    return state == L1_STATE_DEDICATED || (state == L1_STATE_IDLE && bcch == L1_NO_JOB);
}

// The neighbours' levels; false when a carrier has no sample yet.
bool Neighbours(u32 sim, l1_MonitorInd_t& ind)
{
    const l1_MeasCfg_t& cfg = l1_Ctx.MeasCfg[sim];
    const u32 take = l1_Ctx.State[sim] == L1_STATE_PACKET ? cfg.NbMeasMax : kNeighbourSamples;
    for (u8 i = 0; i < cfg.NbCells; ++i) {
        u8 newest = 0;
        const u8 level = RingAverage(cfg, i, 0, take, &newest);
        if (level == 0) {
            sxs_fprintf(L1_ERR_TRC, "L1: SIM %u carrier 0x%x never measured, no report", static_cast<unsigned>(sim),
                        cfg.ArfcnL[i]);
            return false;
        }
        ind.RlaL[i] = level;
        l1_Cell_t* cell = l1s_FindCell(cfg.ArfcnL[i], FALSE, sim);
        if (cell != nullptr && (!(cell->Status & L1_CELL_SERVING) || UpdatesServingCell(sim))) {
            cell->Rla = level;
            cell->Agc = static_cast<u16>((cell->Agc + newest * 16) / 2);
        }
        if (i == cfg.ServingIdx && NearBad(sim, ind)) { ind.RlaL[i] = static_cast<u8>(std::min(level + 3, 110)); }
    }
    return true;
}

Msg_t* NewInd(u32 sim)
{
    auto* msg = static_cast<Msg_t*>(_sxr_HMalloc(sizeof(MsgHead_t) + sizeof(l1_MonitorInd_t), SXR_POOL_IDX));
    HeadOf(msg) = {L1_MONITOR_IND, sim};
    BodyOf<l1_MonitorInd_t>(msg) = {};
    return msg;
}

// After a report of the extended list the normal one comes back; after a normal report a
// pending extended list is measured.
void Alternate(u32 sim, bool wasExtended)
{
    if (wasExtended) {
        FreeMsg(l1_Ctx.MemMonitorReq[sim]);
        if (l1_Ctx.MonitorReq[sim] != nullptr) { ApplyList(sim, l1_Ctx.MonitorReq[sim], false); }
        return;
    }
    Msg_t* extended = l1_Ctx.ExtdMonitorReq[sim];
    if (extended == nullptr) { return; }
    l1_Ctx.ExtdMonitorReq[sim] = nullptr;
    l1a_MonitorReq(extended);
}

// The other SIM camps on the same cell with the same list: one sweep serves both.
bool PeerShares(u32 sim)
{
    const u32 other = OtherSim(sim);
    const l1_Cell_t* serving = l1_Ctx.Serving[sim].Cell;
    return l1_Ctx.SameBA && serving != nullptr && serving == l1_Ctx.BaseCell && l1_Ctx.MonitorReq[other] != nullptr &&
           l1_Ctx.MeasCfg[other].Meas != nullptr;
}

}  // namespace

extern "C" u8 l1_RxLev(u32 Level)
{
    if (Level >= 110) { return 0; }
    if (Level < 48) { return 63; }
    return static_cast<u8>(110 - Level);
}

extern "C" void l1a_MonitorInd(u8 SendReport)
{
    const u32 sim = (SendReport >> 1) & 3u;
    if (sim >= L1_SIM_COUNT || l1_Ctx.MeasCfg[sim].Meas == nullptr) { return; }
    l1_MeasCfg_t& cfg = l1_Ctx.MeasCfg[sim];
    Msg_t* msg = NewInd(sim);
    l1_MonitorInd_t& ind = BodyOf<l1_MonitorInd_t>(msg);
    ind.MonNb = cfg.NbCells;
    ind.Tag = cfg.Tag;
    ind.ExtendedMeas = cfg.ExtendedMeas;
    ind.TA = l1_Ctx.ServMeasCfg[sim].TA;
    ind.DtxUsed = pal_GetDtx();
    if (l1_Ctx.State[sim] == L1_STATE_DEDICATED) {
        DedicatedServing(sim, ind);
    } else {
        IdleServing(sim, ind);
    }
    ClearServingSums(l1_Ctx.ServMeasCfg[sim]);
    const bool complete = Neighbours(sim, ind);
    const bool wasExtended = cfg.ExtendedMeas;
    if (!complete) {
        FreeMsg(msg);
    } else {
        sxs_fprintf(L1A_TRC, "L1: SIM %u report of %u carriers, serving RXLEV %u RXQUAL %u", static_cast<unsigned>(sim),
                    ind.MonNb, ind.RxLevFull, ind.RxQualFull);
        Msg_t* peer = nullptr;
        if (PeerShares(sim)) {
            peer = NewInd(OtherSim(sim));
            l1a_Report2Peer(OtherSim(sim), msg, peer);
        }
        sxr_Send(msg, kRrMbx, 0);
        if (peer != nullptr) { sxr_Send(peer, kRrMbx, 0); }
    }
    Alternate(sim, wasExtended);
}

extern "C" void l1a_Report2Peer(u32 SimId, Msg_t* MonitorInd, Msg_t* MonitorInd2)
{
    const l1_MonitorInd_t& from = BodyOf<l1_MonitorInd_t>(MonitorInd);
    l1_MonitorInd_t& to = BodyOf<l1_MonitorInd_t>(MonitorInd2);
    to = from;
    const l1_MeasCfg_t& cfg = l1_Ctx.MeasCfg[SimId];
    to.Tag = cfg.Tag;
    to.TA = l1_Ctx.ServMeasCfg[SimId].TA;
    IdleServing(SimId, to);
    ClearServingSums(l1_Ctx.ServMeasCfg[SimId]);
    for (u8 i = 0; i < from.MonNb && i < L1_MONITOR_LIST_SIZE && cfg.ArfcnL != nullptr; ++i) {
        l1_Cell_t* cell = l1s_FindCell(cfg.ArfcnL[i], FALSE, SimId);
        if (cell != nullptr && !(cell->Status & L1_CELL_SERVING)) { cell->Rla = from.RlaL[i]; }
    }
}
