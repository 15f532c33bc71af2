// The cell machine around connections: entering a dedicated connection or a packet transfer,
// the serving cell followed through handovers and its SACCH information, and the return to
// idle mode after the connection, at once when the serving cell's information is still fresh,
// else after reading it again.

#include "itf_il.h"
#include "rr_ba.h"
#include "rr_bcch_sched.h"
#include "rr_cell_fsm_internal.h"
#include "rr_task_internal.h"
#include "rr_evt.h"
#include "rr_l1_cfg.h"
#include "rr_pbcch.h"
#include "rr_rrd.h"
#include "rr_si.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_mem.h"
#include "sxr_tim.h"

using namespace rri_c;

namespace {

// The serving cell usable again for idle mode after a connection: C1 and barring, then zones.
// 0 when it is; else the result of the reselection it needs.
u8 CheckServing(rr_Cell_t& cell)
{
    rri_C1Eval(&cell);
    if (!rri_C1BCrit(&cell)) { return rri_PreResel(RRI_RESEL_C1BCRIT); }
    if (!rri_CheckZones(&cell)) { return rri_PreResel(RRI_RESEL_BADZONE); }
    return 0;
}

// The dedicated-channel SI of the serving cell only (SI5, SI5bis, SI5ter).
u8 StoreSacch()
{
    rr_Data_t& ctx = Ctx();
    if (ctx.MainCell == nullptr || ctx.RecMsg == nullptr) { return 0; }
    const u32 size = sxr_GetMemSize(ctx.RecMsg);
    if (size < IL_MSG_DATA_START) { return 0; }
    IlBody_t* il = il_Body(ctx.RecMsg);
    if (il->DataLen > size - IL_MSG_DATA_START || il->DataOffset > il->DataLen) { return 0; }
    (void)rri_StoreSacchSi(ctx.MainCell, il->Data + il->DataOffset, static_cast<u16>(il->DataLen - il->DataOffset));
    return 0;
}

// The serving cell's whole BCCH asked of layer 1 again, with its CCCH. The whole schedule the
// stale SI prepared: the refresh alone asks nothing of a cell that broadcasts SI13 until its
// SI13 was received again, and the machine would wait for ever.
void ReadServingAgain(rr_Cell_t& Main)
{
    rri_GoCsPag(&Main, TestSim() ? 2 : 4, TRUE);
    rri_ForgetBcchReq();
    rri_SendL1BcchCfg(&Main.ServP->NeedTc);
}

}  // namespace

extern "C" u8 rri_TrsnConnectedInd(void)
{
    rr_Data_t& ctx = Ctx();
    rri_Data_t& rri = Rri();
    rr_L1ConInd_t ind{};
    if (!Body(ind)) { return 0; }
    ctx.L1ConnState = ind.ConnState;
    rr_Cell_t* main = ctx.MainCell;
    switch (ind.ConnState) {
    case RR_L1_DEDICATED:
        rri_BaNotRec();
        rri_ForgetBcchReq();   // layer 1 drops its BCCH reading with the connection
        rri_ResetNcMeasPar();
        if (rri.ScanProc) { rri_EndScan(); }
        return RRI_CCONN;
    case RR_L1_PACKET_TRANSFER:
        rri_ForgetBcchReq();
        if (main != nullptr && main->ServP != nullptr && ctx.GprsAttached && (main->Status & RR_CELL_NC_MEAS_INFO) != 0) {
            rri_SendNcMonReq(main->ServP->NcOrder != 0);
        }
        if (rri.ScanProc) { rri_EndScan(); }
        return RRI_CTRANSF;
    default:
        return 0;
    }
}

extern "C" u8 rriCconn_TrsnNotConInd(void)
{
    rr_Data_t& ctx = Ctx();
    rri_Data_t& rri = Rri();
    rri.NewL1Mon = FALSE;
    rri_BaNotRec();
    rri_ResetBaRcvTcInfo(RR_SI2 | RR_SI2BIS | RR_SI2TER);
    rri_ResetBaRcvPTcInfo();
    ctx.L1ConnState = RR_L1_NOT_CONNECTED;
    rri.ForwardPag = TRUE;
    rri.ReleaseRSelBest = TRUE;
    rr_Cell_t* main = ctx.MainCell;
    if (main == nullptr || main->ReselP == nullptr || main->ServP == nullptr) {
        SendPlmnLost();
        return Reinit();
    }
    if (main->ServP->FreshSi) {
        const u8 resel = CheckServing(*main);
        if (resel != 0) { return resel; }
        rri_GoIdle(main, 0, FALSE);
        if ((main->ReselP->PbcchStatus & RR_PBCCH_READING) != 0 && (main->ReselP->PbcchStatus & 0x04) == 0) {
            rri_RefreshPBcchCfg();
        }
        ReportFound(*main);
        return kRriCamped;
    }
    StaleSi(*main);
    rri.EndCoTransfer = FALSE;
    ReadServingAgain(*main);
    return RRI_CENDCO;
}

extern "C" u8 rriCEndCo_TrsnConnectedInd(void)
{
    rr_L1ConInd_t ind{};
    if (!Body(ind)) { return 0; }
    if (ind.ConnState == RR_L1_DEDICATED) { return rri_TrsnConnectedInd(); }
    // A packet access launched before the cell machine took the release (RR starts it as an
    // access, RR_L1_ACCESS, whether it comes from the RACH or from a downlink assignment): the reading
    // goes on once the transfer ends.
    Ctx().L1ConnState = ind.ConnState;
    Rri().EndCoTransfer = TRUE;
    return 0;
}

extern "C" u8 rriCEndCo_TrsnNotConInd(void)
{
    rr_Cell_t* main = Main();
    if (!Rri().EndCoTransfer || main == nullptr || main->ServP == nullptr) { return 0; }
    Rri().EndCoTransfer = FALSE;
    ReadServingAgain(*main);
    return 0;
}

extern "C" u8 rriCTransf_TrsnNotConInd(void)
{
    rr_Data_t& ctx = Ctx();
    rri_Data_t& rri = Rri();
    rr_L1NotConInd_t ind{};
    (void)Body(ind);
    rr_Cell_t* main = ctx.MainCell;
    const u8 cfg = psap_StackCfg != nullptr ? psap_StackCfg->NonDrxTimer : 0;
    const u16 cellMax = main != nullptr && main->ServP != nullptr ? main->ServP->DrxTimMax : 0;
    const u8 n = static_cast<u8>(cfg < cellMax ? cfg : cellMax);
    if (n > 0) {
        // The longest period the cell allows is 2^6 s: a larger value is not the cell's to give.
        const u8 shift = static_cast<u8>(n - 1 > 6 ? 6 : n - 1);
        rr_StartTimer(0x4000u << shift, RR_NONDRX_EXP, nullptr, TRUE, RR_MBX);
        (void)rri_UpdNonDrxMode(RRI_NONDRX_TRANSFER, TRUE);
    }
    if (main != nullptr) {
        if (ind.WithSysInfo != 0) {
            if ((main->ReselP->PbcchStatus & RR_PBCCH_READING) != 0) {
                rri_RefreshPBcchCfg();
            } else {
                rri_RefreshBcchCfg();
            }
        } else {
            rri_GoIdle(main, 0, FALSE);
        }
    }
    ctx.L1ConnState = RR_L1_NOT_CONNECTED;
    if (main != nullptr) { ReportFound(*main); }
    rri.ReleaseGRSelBest = TRUE;
    return kRriCamped;
}

extern "C" u8 rri_TrsnCellChangeInd(void)
{
    struct {
        u16 Arfcn;
        u8 Bsic;
    } ind{};
    if (!Body(ind)) { return 0; }
    rri_HandoverInd(ind.Arfcn, ind.Bsic);
    return 0;
}

extern "C" u8 rri_TrsnSysInf5N(void) { return StoreSacch(); }
extern "C" u8 rri_TrsnSysInf5B(void) { return StoreSacch(); }
extern "C" u8 rri_TrsnSysInf5T(void) { return StoreSacch(); }

extern "C" u8 rri_TrsnExtMeasOrd(void)
{
    rr_Data_t& ctx = Ctx();
    if (ctx.MainCell == nullptr || ctx.RecMsg == nullptr) { return 0; }
    const u32 size = sxr_GetMemSize(ctx.RecMsg);
    if (size < IL_MSG_DATA_START) { return 0; }
    IlBody_t* il = il_Body(ctx.RecMsg);
    if (il->DataLen > size - IL_MSG_DATA_START || il->DataOffset >= il->DataLen) { return 0; }
    rri_BuildExtMonList(ctx.MainCell, il->Data + il->DataOffset);
    return 0;
}

extern "C" u8 rri_TrsnEndCoVerify(void)
{
    rr_Data_t& ctx = Ctx();
    rri_Data_t& rri = Rri();
    rri_StoreInfo();
    rr_Cell_t* main = ctx.MainCell;
    if (main == nullptr || ctx.RecCell != main || main->ReselP == nullptr || main->ServP == nullptr) { return 0; }
    (void)rri_HandleInfoSchedule();
    if ((main->RecInfo & (RR_REC_RACH | RR_REC_SI3_SI4)) != (RR_REC_RACH | RR_REC_SI3_SI4)) { return 0; }
    const u8 resel = CheckServing(*main);
    if (resel != 0) { return resel; }
    if ((main->ReqInfo & main->RecInfo) != main->ReqInfo) { return 0; }
    LeavePbcch(*main);
    TakeCell(*main);
    if ((main->ReselP->GprsStatus & 0x04) != 0) { NcMeasIfDue(*main); }
    ReportFound(*main);
    rri.PagSaved = FALSE;
    return kRriCamped;
}
