// DTMF: each call keeps a ring of 20 keys and sends them one at a time as a START DTMF / STOP
// DTMF exchange, STOP as soon as both the network's acknowledgement and the key's release have
// come. Hold, retrieve and facility requests wait while an exchange runs: the keys queued
// behind it are dropped and the request is taken up again when the exchange moves on.
#include "cc_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"

namespace {

constexpr u32 kT336 = 0x28000, kT337 = 0x28000;   // 10 s each
constexpr u8 kStopDtmf = 0x31;

u8 Next(u8 idx) { return static_cast<u8>((idx + 1) % CC_DTMF_RING); }
cc_DtmfProc_t& Dtmf() { return Call().DtmfProc; }
bool Held(const cc_Ctxt_t& call) { return (call.AuxState & 0x08) != 0; }

void StartSend()
{
    cc_DtmfProc_t& d = Dtmf();
    d.ProcRunning = true;
    d.DtmfBuf[d.ProcIdx].Flags |= CC_DTMF_START_SENT;
    cc_Rec<c_START_DTMF> start;
    cc_SetTi(*start, Call().TI);
    start->KeypadFacility = d.DtmfBuf[d.ProcIdx].Key;
    (void)cc_SendAir(ENCODE_c_START_DTMF, *start, "START_DTMF");
    cc_StartTimer(CC_T336_EXP, kT336);
}

void StopSend()
{
    cc_DtmfElem_t& key = Dtmf().DtmfBuf[Dtmf().ProcIdx];
    cc_EncSdSimpleMsg(kStopDtmf);
    key.Flags = CC_DTMF_STOP_SENT;
    cc_StartTimer(CC_T337_EXP, kT337);
}

void StartAck()
{
    cc_StopTimer(CC_T336_EXP);
    cc_DtmfElem_t& key = Dtmf().DtmfBuf[Dtmf().ProcIdx];
    key.Flags |= CC_DTMF_START_ACKED;
    if ((key.Flags & CC_DTMF_RELEASED) != 0) { StopSend(); }
}

void EndProc()
{
    cc_DtmfProc_t& d = Dtmf();
    d.ProcRunning = false;
    // A rejected key leaves T336 running: stopped too, so that it cannot end the next exchange.
    cc_StopTimer(CC_T336_EXP);
    cc_StopTimer(CC_T337_EXP);
    if (d.DtmfBuf[Next(d.RIdx)].Key != CC_DTMF_NO_KEY) {
        d.RIdx = d.ProcIdx = Next(d.RIdx);
        StartSend();
    }
}

bool OnDtmf()
{
    for (void* it = sxr_QueueGetFirst(1, Cc().PtrCtxQ); it != nullptr; it = sxr_QueueGetNext(FALSE, 1, Cc().PtrCtxQ)) {
        const cc_Ctxt_t& call = *static_cast<cc_Ctxt_t*>(it);
        if (call.State == CC_U10 && call.DtmfProc.ProcRunning) { return true; }
    }
    return false;
}

// Drops, in every active call sending DTMF, the keys queued behind the one being sent.
void DiscardOtherDtmf()
{
    for (void* it = sxr_QueueGetFirst(1, Cc().PtrCtxQ); it != nullptr; it = sxr_QueueGetNext(FALSE, 1, Cc().PtrCtxQ)) {
        cc_Ctxt_t& call = *static_cast<cc_Ctxt_t*>(it);
        cc_DtmfProc_t& d = call.DtmfProc;
        if (call.State != CC_U10 || !d.ProcRunning) { continue; }
        if (d.WIdx == d.RIdx) { continue; }   // the key being sent is still pressed: nothing behind it
        for (u8 i = Next(d.RIdx); i != Next(d.WIdx); i = Next(i)) { d.DtmfBuf[i] = {CC_DTMF_NO_KEY, 0}; }
        d.WIdx = Next(d.RIdx);
    }
}

// Runs an acknowledgement or expiry: in the call itself, or for a held call in the first call
// sending DTMF that is not held (the network answers the exchange of the call it talks to).
void InSendingCall(void (*step)())
{
    if (!Held(Call())) {
        step();
        cc_RetrieveApiMsgSavedforDtmf();
        return;
    }
    cc_Ctxt_t* const held = Cc().CurCtx;
    for (void* it = sxr_QueueGetFirst(1, Cc().PtrCtxQ); it != nullptr; it = sxr_QueueGetNext(FALSE, 1, Cc().PtrCtxQ)) {
        cc_Ctxt_t& call = *static_cast<cc_Ctxt_t*>(it);
        if (call.DtmfProc.ProcRunning && !Held(call)) {
            Cc().CurCtx = &call;
            Cc().CurTI = call.TI;
            step();
            break;
        }
    }
    Cc().CurCtx = held;
    Cc().CurTI = held->TI;
}

}  // namespace

void cc_DtmfProcInit(cc_DtmfProc_t& Proc)
{
    Proc = cc_DtmfProc_t{};
    Proc.DtmfBuf[0].Key = CC_DTMF_NO_KEY;
}

u8 cc_apiStartDtmfReq_Gene(void)
{
    cc_DtmfProc_t& d = Dtmf();
    const u8 n = Next(d.WIdx);
    if (n == d.RIdx) {
        cc_SdApiErrorInd(CC_ERR_DTMF_FULL);
        return 0;
    }
    d.DtmfBuf[d.WIdx] = {cc_Req<std::array<u8, 2>>(Cc().IMsg)[1], 0};
    d.DtmfBuf[n] = {CC_DTMF_NO_KEY, 0};
    if (!d.ProcRunning) {
        d.RIdx = d.ProcIdx = d.WIdx;
        StartSend();
    }
    return 0;
}

u8 cc_apiStopDtmfReq_Gene(void)
{
    cc_DtmfProc_t& d = Dtmf();
    const u8 n = Next(d.WIdx);
    if (!d.ProcRunning || n == d.RIdx) {
        sxs_fprintf(CC_TRC | SXS_TRC_LEVEL(1), "CC: key release without a key being sent\n");
        return 0;
    }
    cc_DtmfElem_t& key = d.DtmfBuf[d.WIdx];
    key.Flags |= CC_DTMF_RELEASED;
    if (d.WIdx == d.ProcIdx && (key.Flags & (CC_DTMF_START_ACKED | CC_DTMF_STOP_SENT)) == CC_DTMF_START_ACKED) {
        StopSend();
    }
    d.WIdx = n;
    return 0;
}

u8 cc_AckProcDtmf_Gene(void)
{
    InSendingCall(StartAck);
    return 0;
}

u8 cc_EndProcDtmf_Gene(void)
{
    InSendingCall(EndProc);
    return 0;
}

bool cc_DeferDuringDtmf(void)
{
    if (!OnDtmf()) { return false; }
    DiscardOtherDtmf();
    if (!_sxr_QueueLast(Cc().IMsg, Cc().qSavedMessageForDtmf, TRUE)) { return false; }
    (void)cc_KeepMsg();
    return true;
}

void cc_RetrieveApiMsgSavedforDtmf(void)
{
    while (void* msg = sxr_QueueRmvFirst(Cc().qSavedMessageForDtmf)) { sxr_Send(msg, CC_MBX, 0); }
}
