// Layer 1's transmit confirmations: T200 runs from the moment a guarded frame has left, and an
// indication held for RR leaves a little after the UA or DM that answers a DISC.
#include "hal_critical_section.h"
#include "lap_internal.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

namespace {

// Runs in the tick handler's context: only the held message changes hands, under a critical
// section the task's own changes of it also take.
void PostDelayedMsg(void* param)
{
    lap_Data_t* link = static_cast<lap_Data_t*>(param);
    Msg_t* msg;
    {
        CriticalSection cs;
        msg = link->DelayedMsg;
        link->DelayedMsg = nullptr;
    }
    if (msg != nullptr) { sxr_Send(msg, LAP_RR_MBX, 0); }
}

}  // namespace

void lap_FlushDelayedMsg(void)
{
    (void)_sxr_StopFunctionTimer2(PostDelayedMsg, pLapCtx, SXR_REGULAR_TIMER);
    pLapCtx->SendRRMsg = FALSE;
    PostDelayedMsg(pLapCtx);
}

void lap_DelayCauseMsg(const OutEvtDsc_t* Evt, u8 Cause)
{
    lap_FlushDelayedMsg();   // an older held indication leaves first: RR sees them in order
    lap_PrepCauseMsg(Evt, Cause);
    {
        CriticalSection cs;
        pLapCtx->DelayedMsg = pLapCtx->OutMsg;
    }
    pLapCtx->OutMsg = nullptr;
    pLapCtx->SendRRMsg = TRUE;
}

void lap_L1TxInd(void)
{
    lap_Data_t& link = *pLapCtx;
    const auto* ind = reinterpret_cast<const l1_TxInd_t*>(reinterpret_cast<const u8*>(link.RecMsg) + sizeof(MsgHead_t));
    if (link.SendRRMsg) {
        // The answering frame has left. The flag drops now, so the next confirmation (of a
        // SABM RR asks for at once, say) starts that frame's T200 as usual.
        link.SendRRMsg = FALSE;
        _sxr_StartFunctionTimer(LAP_DELAYED_IND_TICKS, PostDelayedMsg, &link, 0, SXR_REGULAR_TIMER);
        return;
    }
    if (link.PtT200Frame != nullptr) { lap_StartT200(ind->T200); }
}
