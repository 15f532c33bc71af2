// The transaction contexts of a SIM: their queue, the mobile's transaction identifiers, the
// transaction timer and the run of the shared machine with a context's own state.
#include <cstring>

#include "ss_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_tim.h"

namespace {

// Compares the whole TI, bit 3 included, so the mobile's TI 2 and the network's TI 10 are
// different transactions.
BOOL HasTi(void* ti, void* ctx)
{
    return static_cast<ss_Ctxt_t*>(ctx)->TI == *static_cast<u8*>(ti) ? TRUE : FALSE;
}

u32 TimerId() { return sxs_TimerIdForSim(SS_TIMER0_EXP, gp_ssCurData->SimIndex); }
// The TI tells apart the timers of one SIM's transactions. It is read from CurCtx, so CurCtx must
// be set before a timer is started or stopped.
void* TimerData() { return reinterpret_cast<void*>(static_cast<uintptr_t>(CurCtx().TI)); }

}  // namespace

ss_Ctxt_t* ss_getCtxtPtr(u8 TI)
{
    sxr_QueueSetCurPos(0, 0, gp_ssCurData->PtrCtxQ);
    return static_cast<ss_Ctxt_t*>(sxr_QueueGet(&TI, HasTi, 0, gp_ssCurData->PtrCtxQ));
}

u8 ss_AllocTI(void)
{
    for (u8 ti = 0; ti < SS_NB_MO_TI; ++ti) {
        // With TIs 0 and 2 in use (bitmap 0x05) this gives 1 and leaves 0x07.
        if ((gp_ssCurData->TIBitmap & (1u << ti)) == 0) {
            gp_ssCurData->TIBitmap = static_cast<u8>(gp_ssCurData->TIBitmap | (1u << ti));
            return ti;
        }
    }
    sxs_fprintf(SS_TRC | SXS_TRC_LEVEL(1), "SS: no free transaction identifier");
    return API_SS_NO_TI;
}

ss_Ctxt_t* ss_NewCtxt(u8 TI, u32 Code, u32 Operation)
{
    auto* ctx = static_cast<ss_Ctxt_t*>(_sxr_HMalloc(sizeof(ss_Ctxt_t), SXR_POOL_IDX));
    if (ctx != nullptr) {
        std::memset(ctx, 0, sizeof *ctx);
        ctx->TI = TI;
        ctx->Trans.ss_Code = Code;
        ctx->Trans.ss_Operation = Operation;
        ctx->State = SS_U0;
        if (_sxr_QueueLast(ctx, gp_ssCurData->PtrCtxQ, TRUE) == FALSE) {
            // _sxr_HFree takes the address of the pointer. Clearing ctx then leads into the
            // failure path shared with a failed allocation.
            void* block = ctx;
            _sxr_HFree(&block);
            ctx = nullptr;
        }
    }
    if (ctx == nullptr) {
        sxs_fprintf(SS_TRC | SXS_TRC_LEVEL(1), "SS: no memory for the context of TI %u", TI);
        // The bitmap covers the mobile's TIs only. The caller must not release the TI again after
        // nullptr.
        if ((TI & SS_NETWORK_TI) == 0) { gp_ssCurData->TIBitmap = static_cast<u8>(gp_ssCurData->TIBitmap & ~(1u << TI)); }
        return nullptr;
    }
    ++gp_ssCurData->ssTransactionsInProgress;
    if (ss_IsUssd(Code)) { gp_ssCurData->bUSSDBusy = 1; }
    return ctx;
}

void ss_FreeCtxt(ss_Ctxt_t* Ctx)
{
    ss_Data_t& d = *gp_ssCurData;
    ss_Ctxt_t* const current = d.CurCtx;
    // ss_StopTimer works on CurCtx, so Ctx stands in for it briefly. If Ctx was the current one,
    // CurCtx becomes nullptr, which ss_RunFSM tests before it stores the state.
    d.CurCtx = Ctx;
    ss_StopTimer();
    d.CurCtx = current == Ctx ? nullptr : current;
    if (ss_IsUssd(Ctx->Trans.ss_Code)) { d.bUSSDBusy = 0; }
    if ((Ctx->TI & SS_NETWORK_TI) == 0) { d.TIBitmap = static_cast<u8>(d.TIBitmap & ~(1u << Ctx->TI)); }
    (void)sxr_QueueRmv(Ctx, d.PtrCtxQ);
    void* block = Ctx;
    _sxr_HFree(&block);
    if (d.ssTransactionsInProgress > 0) { --d.ssTransactionsInProgress; }
}

void ss_StartTimer(void) { sxs_StartTimer(SS_TIMER0_PERIOD, TimerId(), TimerData(), TRUE, SS_MBX); }
void ss_StopTimer(void) { (void)sxs_StopTimer(TimerId(), TimerData(), SS_MBX); }

void ss_RunFSM(ss_Ctxt_t* Ctx, const InEvtDsc_t* Evt)
{
    gp_ssCurData->CurCtx = Ctx;
    // The machine is shared, so the transaction's own state is loaded before the run and saved
    // back after it.
    ss_Fsm.CurState = Ctx->State;
    (void)fsm_Run(&ss_Fsm, Evt);
    // Entering U0 ends the transaction and frees its context.
    if (gp_ssCurData->CurCtx != nullptr) { gp_ssCurData->CurCtx->State = ss_Fsm.CurState & FSM_STATE_MASK; }
    // CurCtx() must not be used after the run until a context is made current again.
    gp_ssCurData->CurCtx = nullptr;
}
