// Circuit-switched paging configuration of layer 1 on the serving cell.
#include "rr_bcch_sched.h"
#include "rr_evt.h"
#include "rr_l1_cfg.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

// Sets what layer 1 reads of paging and BCCH on the serving cell. A paging request first stops the
// PCCCH, then asks for the CCCH in a mode that may differ from the one passed in; the BCCH mode
// follows Ts0 alone.
constexpr u8 kModeReorganisation = 4;   // every paging block read
constexpr u8 kModeNormal = 0;
constexpr u8 kGprsPaging = 0x04;        // GprsStatus: packet paging configured

}  // namespace

extern "C" void rri_GoCsPag(rr_Cell_t* Cell, u8 Mode, BOOL Ts0)
{
    if (Cell->ReselP != nullptr) { Cell->ReselP->GprsStatus &= static_cast<u8>(~kGprsPaging); }
    if (Mode > 5) {
        sxs_fprintf(RR_TRC_IDLE, "RR: paging mode %u taken as %u", Mode, kModeReorganisation);
        Mode = kModeReorganisation;
    }
    rr_StopL1Chans(RR_L1_CH_PCCCH);
    u8 mode = Mode;
    // NonDrxMode wins over Ts0. Without it, Mode 9 with Ts0 set first becomes 4 and then goes out
    // as 0.
    if (pRRCtx->Rri.NonDrxMode != 0) {
        mode = kModeReorganisation;
    } else if (Mode == kModeReorganisation && Ts0) {
        mode = kModeNormal;
    }
    rr_SndL1CcchReq(Cell, mode, Ts0);
}

extern "C" void rri_UpdL1BcchMode(BOOL Ts0)
{
    rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr) { return; }
    const l1_BcchModeReq_t req{.Arfcn = main->Arfcn, .Mode = static_cast<u8>(Ts0 ? 1 : 0)};
    rr_SendBody(&rr_l1BcchModeReqEvt, &req, sizeof req, RR_L1_MBX);
}
