// Idle listening on the serving cell: which paging channel layer 1 reads (the CCCH, or packet
// paging on the PCCCH or the CCCH when GPRS is wanted), the BCCH positions still to be read,
// and the way back from PBCCH operation to the BCCH.
#include <cstdint>

#include "rr_ba.h"
#include "rr_bcch_sched.h"
#include "rr_cell_fsm.h"
#include "rr_evt.h"
#include "rr_l1_cfg.h"
#include "rr_pbcch.h"
#include "rr_si.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

// GprsStatus bits.
constexpr u8 kGprsParamsKnown = 0x02;
constexpr u8 kGprsPaging = 0x04;
constexpr u8 kModeNonDrx = 4;

struct PagingModes {
    u8 pccch;
    u8 ccch;
};

// The PCCCH and CCCH paging modes of a requested mode.
PagingModes PacketModes(u8 Mode)
{
    if (pRRCtx->Rri.NonDrxMode != 0) { return {5, kModeNonDrx}; }
    switch (Mode) {
        case 0: return {0, 0};
        case 1: return {1, 1};
        case 2: return {static_cast<u8>(pRRCtx->GprsAttached ? 2 : 0), 2};
        case 3: return {3, 3};
        case 4: return {0, kModeNonDrx};
        case 5: return {5, kModeNonDrx};
        default:
            sxs_fprintf(RR_TRC_IDLE, "RR: packet paging mode %u taken as 5", Mode);
            return {5, kModeNonDrx};
    }
}

bool GprsKnown(const rr_Cell_t& Cell) { return Cell.ReselP != nullptr && (Cell.ReselP->GprsStatus & kGprsParamsKnown) != 0; }

bool HasPccch(const rr_Cell_t& Cell) { return Cell.ReselP != nullptr && (Cell.ReselP->PcchStatus & RR_PCCH_PRESENT) != 0; }

// An access whose channel requests go out or whose answer is awaited has layer 1 reading every
// CCCH block, since the assignment may come in any. Idle listening asked meanwhile would take
// layer 1 back to its paging blocks and the answer would be missed: the end of the connection
// the access follows (a packet transfer that a circuit-switched request ended) is heard after
// the access started, and a change of DRX may come at any time. The access's own end restarts
// idle listening.
bool AccessAwaitsAnswer()
{
    const rrd_Access_t* acc = pRRCtx->Rrd.Access;
    if (acc == nullptr || (!acc->RachOn && !acc->AccTimerOn)) { return false; }
    sxs_fprintf(RR_TRC_IDLE, "RR: idle listening left until the access ends");
    return true;
}

// The positions needed and neither received nor requested yet become the pending change.
void SetNewNeedNotRcvReq(const rr_ServPar_t& s, rri_TcInfo_t& New)
{
    New = s.NeedTc;
    for (u8 half = 0; half < 2; ++half) { New.Tc[half] = static_cast<u8>(s.NeedTc.Tc[half] & ~s.RcvTc[half] & ~s.ReqTc[half]); }
}

}  // namespace

extern "C" void rri_GoPsPag(rr_Cell_t* Cell, u8 Mode, BOOL Ts0)
{
    if (Cell == nullptr || Cell->ReselP == nullptr || Cell->ServP == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: packet paging on a cell without its parameters, ignored");
        return;
    }
    rr_ReselPar_t& r = *Cell->ReselP;
    const rr_ServPar_t& s = *Cell->ServP;
    r.GprsStatus |= kGprsPaging;
    const PagingModes modes = PacketModes(Mode);
    rri_SendPMeasCtrl();
    // CS paging comes on the CCCH in network modes without paging coordination, and always on
    // a cell without a PCCCH.
    const bool ccchNeeded = (s.NwkMode != 0 && !s.BssPagCoord) || !HasPccch(*Cell);
    if (ccchNeeded) {
        r.PcchStatus = static_cast<u8>(r.PcchStatus & ~RR_PCCH_PAGING);
        rr_SndL1CcchReq(Cell, modes.ccch, Ts0);
    }
    if (!HasPccch(*Cell)) {
        rr_StopL1Chans(RR_L1_CH_PCCCH);
        return;
    }
    if (rr_SndL1PccchReq(Cell, modes.pccch)) {
        rr_StopL1Chans(RR_L1_CH_PCCCH);
        r.PcchStatus = static_cast<u8>(r.PcchStatus & ~RR_PCCH_PAGING);
    } else {
        r.PcchStatus |= RR_PCCH_PAGING;
        if (!ccchNeeded) { rr_StopL1Chans(RR_L1_CH_CCCH); }
    }
}

extern "C" void rri_ListenToPag(rr_Cell_t* Cell, u8 PagMode, BOOL Ts0)
{
    if (AccessAwaitsAnswer()) { return; }
    const bool packet = pRRCtx->GprsWanted &&
                        (GprsKnown(*Cell) || (HasPccch(*Cell) && (Cell->RcvPsi & RR_PSI1) != 0));
    if (packet) {
        rri_GoPsPag(Cell, PagMode, Ts0);
    } else {
        rri_GoCsPag(Cell, PagMode, Ts0);
    }
}

extern "C" void rri_UpdL1PagCfg(rr_Cell_t* Cell, u8 PagMode)
{
    if (Cell == nullptr || AccessAwaitsAnswer()) { return; }
    if (pRRCtx->GprsWanted && GprsKnown(*Cell)) {
        rri_GoPsPag(Cell, PagMode, FALSE);
    } else {
        rri_GoCsPag(Cell, PagMode, FALSE);
    }
}

extern "C" void rri_ListenToBroadCast(rr_Cell_t* Cell)
{
    rr_Data_t& ctx = *pRRCtx;
    if ((Cell->Status & RR_CELL_CCCH_PAG) != 0 && Cell->ServP != nullptr) {
        rri_TcInfo_t& pending = ctx.Rri.NewNeedTc;
        SetNewNeedNotRcvReq(*Cell->ServP, pending);
        if ((pending.Tc[0] | pending.Tc[1]) != 0) { rri_SendL1BcchCfg(&pending); }
    }
    if (!ctx.GprsWanted || !HasPccch(*Cell) || GprsKnown(*Cell)) { return; }
    if ((Cell->ReselP->PbcchStatus & RR_PBCCH_READING) != 0 && (Cell->RcvPsi & RR_PSI1) != 0) {
        rri_Switch2PBcch();
    } else {
        rri_StartPBcch(Cell);
    }
}

extern "C" void rri_GoIdle(rr_Cell_t* Cell, u8 PagMode, BOOL Ts0)
{
    if (Cell == nullptr || Cell->ServP == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: idle listening on a cell without serving parameters, ignored");
        return;
    }
    rri_ListenToPag(Cell, PagMode, Ts0);
    rri_ListenToBroadCast(Cell);
    rri_UpdL1BcchMode(Ts0);
}

extern "C" u8 rri_Switch2Bcch(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_Cell_t* main = ctx.MainCell;
    if (main == nullptr || main->ServP == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: back to the BCCH without a serving cell, ignored");
        return 0;
    }
    rr_StopL1Chans(RR_L1_CH_PBCCH | RR_L1_CH_PCCCH);
    rri_BaNotRec();
    main->ServP->NCellCmplte = FALSE;
    rri_CleanGprsCell(main);
    main->ServP->MmAcked = FALSE;
    (void)rr_StopTimer(RR_FRESH_SI_EXP, reinterpret_cast<void*>(static_cast<std::uintptr_t>(main->Arfcn)), RR_MBX);
    main->ReqInfo = RR_REQ_INFO_BCCH;
    main->RecInfo = 0;
    rri_PrepCompleteBcch(main);
    rri_GoIdle(main, kModeNonDrx, FALSE);
    return RRI_CRVERIF;
}
