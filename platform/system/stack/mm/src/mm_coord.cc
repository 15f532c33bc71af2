// The CS side's part of combined GMM procedures and the coordination calls between the two
// machines of a SIM. The combined result follows the rules of location updating: a success
// updates the CS side as a LOCATION UPDATING ACCEPT would, a reject cause as the same cause
// of a LOCATION UPDATING REJECT would.
#include "mm_coord.h"

#include <cstring>

#include "mm_access.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "mmc_proc.h"
#include "mmp_fsm.h"
#include "mmp_proc.h"
#include "mmp_relay.h"
#include "msg_head.h"
#include "rr_evt.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

using mm_access::Ctx;
using mm_access::Mmc;
using mm_access::Sim;

constexpr u8 kIdImsi = 1;
constexpr u8 kIdTmsi = 4;
constexpr u8 kNmoI = 0;

void Status(u8 status) { mmc_SdLRStatus(status, 0, 0, nullptr); }

// Accepted for both domains; TRUE when a TMSI was allocated.
bool Success(const mmp_mmcCombRes_t& r)
{
    mmc_Ctxt_t& c = Mmc();
    (void)mm_StopTimer(MMC_T3211_EXP, nullptr);
    (void)mm_StopTimer(MMC_T3212_EXP, nullptr);
    (void)mm_StopTimer(MMC_T3213_EXP, nullptr);
    c.LUAttemptCter = 0;
    c.LURandAccFailure = 0;
    c.Flags = static_cast<u16>((c.Flags & ~MMC_FLAG_NO_LU_DUE) | MMC_FLAG_ATTACHED | MMC_FLAG_T3212_FULL);
    mmc_HandleT3212();
    Sim().LocUpStatus = MM_LOCUP_UPDATED;
    Sim().T3212Duration = Ctx().CellInd.T3212Duration;
    if (r.Lai != nullptr) { std::memcpy(Sim().Lai, r.Lai, sizeof Sim().Lai); }
    Status(MMC_STA_UPDATED);
    bool tmsi = false;
    const u8 type = r.MsId != nullptr && r.IdSize >= 1 ? r.MsId[0] & 0x07 : 0;
    if (type == kIdImsi) {
        std::memcpy(Sim().Tmsi, TmsiInvalid, sizeof Sim().Tmsi);
    } else if (type == kIdTmsi && r.IdSize >= 5) {
        std::memcpy(Sim().Tmsi, &r.MsId[1], sizeof Sim().Tmsi);
        tmsi = true;
    }
    mmc_WriteLoci();
    mmc_mmp_SetMmcFsmState(MMC_STATE_BYTE_IDLE);
    return tmsi;
}

void Failure()
{
    mmc_ResetLocUpParam(MM_LOCUP_NOT_UPDATED, false);
    Status(MMC_STA_NOT_UPDATED);
}

// Causes 11 and 12: the location data goes, unless a combined update leaves an attached CS side.
void PlmnOrLaNotAllowed(const mmp_mmcCombRes_t& r)
{
    Mmc().LUAttemptCter = 0;
    const bool attached = (Mmc().Flags & MMC_FLAG_ATTACHED) != 0;
    const bool ownUpdate = r.UpdateType == MMP_COMB_RA_LA || r.UpdateType == MMP_COMB_PERIODIC;
    if (!ownUpdate || attached) { mmc_ResetLocUpParam(MM_LOCUP_LA_NA, false); }
    if (r.Cause == 11) {
        Status(MMC_STA_PLMN_NA);
    } else {
        Status(mm_CheckTestSim(Ctx().SimId) ? MMC_STA_LA_NA_TEST_SIM : MMC_STA_LA_NA);
    }
}

void RoamingNotAllowed(const mmp_mmcCombRes_t& r)
{
    Mmc().LUAttemptCter = 0;
    if (r.UpdateType == MMP_COMB_OTHER || r.UpdateType == MMP_COMB_DETACH) {
        mmc_ResetLocUpParam(MM_LOCUP_LA_NA, false);
    } else {
        Sim().LocUpStatus = MM_LOCUP_LA_NA;
        mmc_WriteLoci();
    }
    Status(r.Cause == 13 ? MMC_STA_ROAMING_NA : MMC_STA_NO_SUITABLE_CELL);
}

// A cell indication the CS side saved waits for nothing once the area is not allowed.
void DropSavedCellInd()
{
    const u8 q = Ctx().SavedMsgQ;
    if (Sim().LocUpStatus != MM_LOCUP_LA_NA || sxr_QueueGetLoad(q) == 0) { return; }
    void* first = sxr_QueueGetFirst(0, q);
    if (first != nullptr && static_cast<const MsgHead_t*>(first)->Id == RR_CELL_IND) {
        (void)sxr_QueueRmvFirst(q);
        _sxr_HFree(&first);
    }
}

}  // namespace

extern "C" bool mmc_mmpCombResult(const mmp_mmcCombRes_t* Par)
{
    const mmp_mmcCombRes_t& r = *Par;
    bool complete = false;
    switch (r.Cause) {
    case MMP_COMB_SUCCESS: complete = Success(r); break;
    case 3: case 6: case 8:
        Status(MMC_STA_SIM_INVALID);
        [[fallthrough]];
    case 2:
        mmc_ResetLocUpParam(MM_LOCUP_LA_NA, true);
        break;
    case MMP_COMB_FAILURE: Failure(); break;
    case 16: case 17: case 22: Status(MMC_STA_NOT_UPDATED); break;
    case 7: case 14:
        if (Ctx().CellInd.NMO == kNmoI && (r.UpdateType == MMP_COMB_PERIODIC || r.UpdateType == MMP_COMB_DETACH)) {
            mmc_mmpStartT3212();
        }
        break;
    case 9: break;
    case 10:
        if (r.UpdateType == MMP_COMB_IMSI_ATTACH) {
            Mmc().Flags &= ~MMC_FLAG_ATTACHED;
            Status(MMC_STA_NOT_UPDATED);
        }
        break;
    case 11: case 12: PlmnOrLaNotAllowed(r); break;
    case 13: case 15: RoamingNotAllowed(r); break;
    default:
        // The network may send any cause: one without a rule of its own counts as a failed attempt.
        sxs_fprintf(MM_TRC_ERR, "MM: combined result with cause %u taken as an attempt failure", r.Cause);
        Failure();
        break;
    }
    DropSavedCellInd();
    return complete;
}

extern "C" void mmc_mmpSetLocUpNeeded(void)
{
    if (Ctx().CellInd.T3212Duration != 0) { Mmc().Flags |= MMC_FLAG_LU_PENDING; }
}

extern "C" void mmc_mmpStaNotUpdated(void)
{
    Mmc().Flags &= ~MMC_FLAG_ATTACHED;
    Sim().LocUpStatus = MM_LOCUP_NOT_UPDATED;
    mmc_WriteLoci();
    Status(MMC_STA_NOT_UPDATED);
}

extern "C" void mmc_mmpStartT3212(void)
{
    if (mm_ExistTimer(MMC_T3212_EXP) != 0xFFFFFFFFu) { return; }
    Mmc().Flags |= MMC_FLAG_T3212_FULL;
    mmc_HandleT3212();
}

extern "C" void mmc_mmpDetach(u8 Phase)
{
    if (Phase != 0) {
        Mmc().Flags = static_cast<u16>((Mmc().Flags & ~MMC_FLAG_ATTACHED) | MMC_FLAG_GMM_STOP_CNF);
    } else {
        mmc_StopLocUp();
    }
}

extern "C" void mmc_mmpAuthAndCiphRej(void)
{
    mmc_ResetLocUpParam(MM_LOCUP_LA_NA, true);
    Status(MMC_STA_SIM_INVALID);
}

extern "C" void mmc_mmp_SetMmcFsmState(u8 State)
{
    sxs_fprintf(MM_TRC_MMC, "MM_SET_STATE mmc 0x%x -> 0x%x", mmc_Fsm[Ctx().SimId].CurState, State);
    mmc_Fsm[Ctx().SimId].CurState = State;
    if ((State & FSM_STATE_MASK) != MMC_NULL) { return; }
    mmc_Ctxt_t& c = Mmc();
    c.CurProc = MMC_PROC_NONE;
    c.CurLocUp = MMC_LU_NONE;
    c.CxNb = c.CxCCNb = c.CxSSNb = c.CxSMSNb = 0;
    (void)mm_StopTimer(MMC_T3211_EXP, nullptr);
    (void)mm_StopTimer(MMC_T3213_EXP, nullptr);
}

extern "C" void mmc_mmp_SetMmpFsmState(u8 State)
{
    sxs_fprintf(MM_TRC_MMP, "MM_SET_STATE mmp 0x%x -> 0x%x", mmp_Fsm[Ctx().SimId].CurState, State);
    mmp_Fsm[Ctx().SimId].CurState = State;
}

// The CS side's authentication reject: the card is not to be used for GPRS either.
extern "C" void mmp_mmcInvalidGSim(void)
{
    mmp_ResetGprsLociPar(MM_RAUP_RA_NA, true);
    mmp_SndRauStatus(MMP_STA_SIM_INVALID, 0, 0, nullptr);
    mmp_InvalidSim();
    mmp_StopAllTimers();
    (void)mmp_InitNull();
    mmc_mmp_SetMmpFsmState(MMP_STATE_BYTE_NULL);
}

// The CS side enters IDLE after a CM SERVICE REJECT with cause 4: in network mode I an attached
// GPRS side registers the IMSI again with a combined update, and the CS side leaves it alone.
extern "C" bool mmp_mmcCombImsiAtt(void)
{
    if ((pMMCtx->mmpCtx.Flags & MMP_FLAG_ATTACHED) == 0 || !mmp_CellHasGprs() || mmp_LaForbidden() || !mmp_NetworkModeI()) {
        return false;
    }
    (void)mmp_StartRAUReq(MMP_RAU_COMBINED_IMSI_ATTACH, true);
    (void)mmp_InitPIP();
    mmc_mmp_SetMmpFsmState(static_cast<u8>(FSM_RETRIEVE | MMP_PIP));
    return true;
}

extern "C" void mmp_mmcEnterDedicated(void)
{
    mmp_SuspendLlc();
    mmp_SuspendOthSimLlc();
}

// RR showed the cell while the connection was being set up (its packet transfer released), when
// only the CS machine took it, and need not show it again once the connection ends: a registered
// GPRS machine whose LLC the connection suspended takes the cell now, as a new indication would
// have it (LLC resumed and SM's waiting messages sent, or an update when the cell changed).
// Without this, SM's activation request waited in GMM for a cell indication that never came.
// A switch-off leaves the machines to their detaches.
extern "C" void mmp_mmcLeaveDedicated(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    const u16 susp = ctx.mmpCtx.FlagsSusp;
    if (ctx.SwitchingOff || (mmp_Fsm[ctx.SimId].CurState & FSM_STATE_MASK) != MMP_REG ||
        (susp & MMP_SUSP_LLC_OWN) == 0 || (susp & MMP_SUSP_RR) != 0 ||
        (ctx.mmActif & (MM_ACTIF_MMC | MM_ACTIF_MMP)) != 0) {
        return;
    }
    const InEvtDsc_t* saved = ctx.IEvtDsc;
    ctx.IEvtDsc = &mm_RrCellIndEvt;
    (void)fsm_Run(&mmp_Fsm[ctx.SimId], &mm_RrCellIndEvt);
    ctx.IEvtDsc = saved;
}
