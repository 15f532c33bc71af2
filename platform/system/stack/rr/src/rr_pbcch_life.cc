// Starting, refreshing, switching to and stopping PBCCH reading.
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_l1_cfg.h"
#include "rr_bcch_sched.h"
#include "rr_pbcch.h"
#include "rr_si.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

bool HasParams(const rr_Cell_t* cell)
{
    if (cell->ServP != nullptr && cell->ReselP != nullptr) { return true; }
    sxs_Raise(RR_TRC_ERR, "RR: PBCCH of cell %u without its parameters", cell->Arfcn);
    return false;
}

}  // namespace

extern "C" void rri_StartPBcch(rr_Cell_t* Cell)
{
    if (!HasParams(Cell)) { return; }
    Cell->RcvPsi = 0;
    Cell->RecInfo = 0;
    Cell->ReqInfo = RR_PSI1;
    Cell->ReselP->PbcchStatus |= RR_PBCCH_READING;
    rri_ResetNeedPTcInfo(&Cell->ServP->NeedPTc);
    rri_SendL1PBcchCfg(Cell, &Cell->ServP->NeedPTc);
}

extern "C" void rri_Switch2PBcch(void)
{
    rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || !HasParams(main)) { return; }
    rr_ServPar_t& s = *main->ServP;
    rr_StopL1Chans(RR_L1_CH_BCCH);
    main->RcvSi = 0;
    s.MissedSi13 = 0;
    rri_ResetNeedTcInfo(&s.NeedTc);
    // On the PBCCH the freshness timer brings the periodic PSI1 refresh: the set read from here
    // on may leave PSI1 out (one PBCCH block has no room for it), so the timer runs on from the
    // PSI1 just read.
    rri_RestartFreshSi(main);
    main->ReqInfo |= RR_PSI2 | RR_PSI3 | RR_PSI3BIS;   // PSI1 is required since the start
    rri_PrepCompletePBcch(main);
    rri_SendL1PBcchCfg(main, &s.NeedPTc);
}

extern "C" void rri_RefreshPBcchCfg(void)
{
    rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || !HasParams(main)) { return; }
    rri_SetNeedPTcInfo(&main->ServP->NeedPTc, RR_PSI1);
    rri_SendL1PBcchCfg(main, &main->ServP->NeedPTc);
    main->ReselP->PbcchStatus |= RR_PBCCH_PSI1_REFRESH;
}

extern "C" void rri_StopPBcch(void) { rr_StopL1Chans(RR_L1_CH_PBCCH); }
