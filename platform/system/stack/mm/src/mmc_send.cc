// The circuit-switched machine's messages: MM messages to the network in RR_CONNECT_REQ or
// RR_DATA_REQ, the kept initial message, the update status to RR and CC, and the indications
// to the CM entities with their connection counts.
#include <cstring>

#include "itf_il.h"
#include "mm_access.h"
#include "mm_evt.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "mmc_proc.h"
#include "rr_evt.h"
#include "rr_nas.h"
#include "rr_rrd.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

extern "C" {
const OutEvtDsc_t mm_OReleaseInd{MM_RELEASE_IND, 0, sizeof(mm_ReleaseInd_t), "MM_RELEASE_IND"};
const OutEvtDsc_t mm_OMmcSelfLocup{MMC_SELF_LOCUP, MM_OUT_HEAD, sizeof(mmc_SelfLocup_t), "MMC_SELF_LOCUP"};
}

namespace {

constexpr u8 kPdMm = 5;
constexpr u8 kDomainCs = 1;
constexpr u8 kTypeCmServiceAbort = 0x23;
constexpr u8 kTypeTmsiReallocComplete = 0x1B;

using mm_access::Mmc;

// Ends the request whose message could not be built as the procedure fails.
void FailRequest()
{
    if (Mmc().CurProc == MMC_PROC_REESTAB) {
        mmc_SendReestabErr();
    } else if ((Mmc().CurProc & MMC_PROC_CM) != 0) {
        mmc_SendMMEstabErr(Mmc().CurPDTI, MM_ESTAB_ERR_FAILED);
        // RR learns that no connection comes, with the updating status unchanged.
        mmc_SdLRStatus(Mmc().LuStatus, 0, 0, nullptr);
    } else if (Mmc().CurProc == MMC_PROC_LOCUP) {
        mmc_SdLRStatus(MMC_STA_NOT_UPDATED, 0, 0, nullptr);
    }
}

// For messages of fixed octets that need no encoder. With no block to be had the message is
// dropped and the procedure is not failed, unlike in mmc_CheckEncode.
void SendPlain(const u8* octets, u8 len)
{
    if (!mmc_PrepMsg(&mm_ORrDataReq, true, len)) { return; }
    IlBody_t* body = il_Body(pMMCtx->OMsg);
    std::memcpy(&body->Data[body->DataOffset], octets, len);
    // DataLen counts from the start of Data, so the offset is part of it: two octets at offset 10
    // give 12.
    body->DataLen = static_cast<u16>(body->DataOffset + len);
    mm_SendMsg(MM_RR_MBX);
}

void* CopyOf(void* msg)
{
    const u16 size = sxr_GetMemSize(msg);
    void* copy = _sxr_HMalloc(size, SXR_POOL_IDX);
    if (copy != nullptr) { std::memcpy(copy, msg, size); }
    return copy;
}

}  // namespace

extern "C" bool mmc_CheckEncode(long Bits, const u8* Encoded, u8 Status, u8 Cause)
{
    const long octets = Bits / 8;
    // Whole octets up to the limit pass, and the limit holds for RR_DATA_REQ too: 360 bits are 45
    // octets and go, 361 fail the remainder test, 368 would be 46 octets.
    if (Bits <= 0 || Bits % 8 != 0 || octets > MMC_INITIAL_MSG_MAX) {
        sxs_fprintf(MM_TRC_ERR, "MM: message of %ld bits not sent, proc 0x%x", Bits, Mmc().CurProc);
        FailRequest();
        return false;
    }
    const OutEvtDsc_t* dsc = Status == MMC_SEND_CONNECT ? &mm_ORrConnectReq : &mm_ORrDataReq;
    if (!mmc_PrepMsg(dsc, true, static_cast<u16>(octets))) {
        FailRequest();
        return false;
    }
    IlBody_t* body = il_Body(pMMCtx->OMsg);
    std::memcpy(&body->Data[body->DataOffset], Encoded, static_cast<size_t>(octets));
    body->DataLen = static_cast<u16>(body->DataOffset + octets);
    // With MMC_SEND_NONE neither branch runs: the message stays built in OMsg and the result is
    // still true.
    if (Status == MMC_SEND_CONNECT) {
        mmc_AskForRrCx(Cause);
    } else if (Status == MMC_SEND_DATA) {
        mm_SendMsg(MM_RR_MBX);
    }
    return true;
}

extern "C" void mmc_ResendInitialMsg(void)
{
    void* kept = pMMCtx->mmcCtx.InitialMsg;
    if (kept == nullptr) { return; }
    // A copy is sent because the kept block must stay for a further repeat, until
    // mmc_FreeInitialMsg. With nothing kept or no memory, nothing is sent and the caller is not
    // told.
    void* copy = CopyOf(kept);
    if (copy == nullptr) { return; }
    il_Head(copy)->SimId = pMMCtx->SimId;
    sxs_fprintf(MM_TRC_MMC, "--> <RR_CONNECT_REQ> again to %u", MM_RR_MBX);
    sxr_Send(copy, MM_RR_MBX, 0);
}

extern "C" void mmc_FreeInitialMsg(void)
{
    void* kept = pMMCtx->mmcCtx.InitialMsg;
    if (kept != nullptr) { _sxr_HFree(&kept); }
    // _sxr_HFree gets the address of the local pointer, so the context's own must be cleared here,
    // or mmc_ResendInitialMsg would copy a freed block.
    pMMCtx->mmcCtx.InitialMsg = nullptr;
}

extern "C" void mmc_SdMmStatus(u8 Cause) { mmc_SendMmStatus(Cause); }

extern "C" void mmc_HandleCMAbort(void)
{
    const u8 abort[2] = {kPdMm, kTypeCmServiceAbort};
    SendPlain(abort, sizeof abort);
}

extern "C" void mmc_BuildTmsiReallocCplt(void)
{
    const u8 complete[2] = {kPdMm, kTypeTmsiReallocComplete};
    SendPlain(complete, sizeof complete);
}

extern "C" void mmc_SdLRStatus(u8 Status, u8 Change, u8 Size, const u8* PtrList)
{
    mmc_SdLRRefusal(Status, 0, Change, Size, PtrList);
}

extern "C" void mmc_SdLRRefusal(u8 Status, u8 Cause, u8 Change, u8 Size, const u8* PtrList)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    // Size counts octets and is cut before the copy below, which could otherwise run past
    // EqPlmnList.
    if (Size > RR_EQ_PLMN_LIST_MAX) {
        sxs_fprintf(MM_TRC_MMC, "Limit to EqPlmnListSize %u", RR_EQ_PLMN_LIST_MAX);
        Size = RR_EQ_PLMN_LIST_MAX;
    }
    for (const u8 mbx : {MM_RR_MBX, MM_CC_MBX}) {
        // Each mailbox needs a message of its own; a failure for RR does not keep CC from its
        // report.
        if (!mmc_PrepMsg(&mm_ORrLocUpSta, false, 0)) { continue; }
        auto* sta = reinterpret_cast<rr_LocUpSta_t*>(mm_OutBody());
        sta->EqPlmnChange = Change;
        sta->Status = Status;
        sta->Cause = Cause;
        sta->EqPlmnListSize = Size;
        if (Size != 0) { std::memcpy(sta->EqPlmnList, PtrList, Size); }
        std::memcpy(sta->Lai, ctx.CellInd.Lai, sizeof sta->Lai);
        mm_SendMsg(mbx);
    }
    // Kept even when neither report could be built, because mmc_SendMMEstabErr later judges by it.
    ctx.mmcCtx.LuStatus = Status;
}

extern "C" u8 mmc_MbxOfPdTi(u8 PdTi)
{
    // The low half is the PD and the rest the TI, so 0x83 goes to CC like 0x03. Whatever is
    // neither CC nor SMS falls to SS.
    switch (PdTi & 0x0F) {
    case MM_PD_CC: return MM_CC_MBX;
    case MM_PD_SMS: return MM_SMS_MBX;
    default: return MM_SS_MBX;
    }
}

extern "C" void mmc_SendMMEstabErr(u8 PdTi, u8 Cause)
{
    const u8 lu = Mmc().LuStatus;
    // The CM entity learns that the area itself refuses service.
    if (lu == MMC_STA_ROAMING_NA || lu == MMC_STA_LA_NA || lu == MMC_STA_NO_SUITABLE_CELL) { Cause |= MM_ESTAB_ERR_LU_BARRED; }
    mm_SendEstabErr(PdTi, Cause, mmc_MbxOfPdTi(PdTi));
}

extern "C" void mmc_SendReleaseInd(u8 PdTi, u8 Cause)
{
    if (!mmc_PrepMsg(&mm_OReleaseInd, false, 0)) { return; }
    *reinterpret_cast<mm_ReleaseInd_t*>(mm_OutBody()) = {PdTi, Cause};
    mm_SendMsg(mmc_MbxOfPdTi(PdTi));
}

extern "C" void mmc_ReleaseCM(u8 RelCause)
{
    mmc_Ctxt_t& c = Mmc();
    // One indication with MM_PDTI_ALL covers an entity whatever its count: three SMS connections
    // give one message, and an entity with none gets none.
    const struct { u8 count; u8 pd; } entities[] = {{c.CxCCNb, MM_PD_CC}, {c.CxSSNb, MM_PD_SS}, {c.CxSMSNb, MM_PD_SMS}};
    for (const auto& e : entities) {
        if (e.count == 0) { continue; }
        if (!mmc_PrepMsg(&mm_OReleaseInd, false, 0)) { continue; }
        *reinterpret_cast<mm_ReleaseInd_t*>(mm_OutBody()) = {MM_PDTI_ALL, RelCause};
        mm_SendMsg(mmc_MbxOfPdTi(e.pd));
    }
    mmc_CleanCxNb();
}

namespace {
// Sorts like mmc_MbxOfPdTi, with SS as the default, so that a connection is counted for the entity
// that gets its messages.
u8* CounterOf(u8 pdti)
{
    switch (pdti & 0x0F) {
    case MM_PD_CC: return &Mmc().CxCCNb;
    case MM_PD_SMS: return &Mmc().CxSMSNb;
    default: return &Mmc().CxSSNb;
    }
}
}  // namespace

extern "C" void mmc_AddCxNb(u8 PDTI)
{
    // 0xFF has to be caught first, since its low half would be counted as SS.
    if (PDTI == 0xFF) { return; }
    ++*CounterOf(PDTI);
    ++Mmc().CxNb;
}

extern "C" void mmc_ReduceCxNb(u8 PDTI)
{
    if (PDTI == 0xFF) { return; }
    u8* counter = CounterOf(PDTI);
    // A release without a counted connection is ignored; the u8 counters would wrap from 0 to 255,
    // and CxNb would no longer be the sum of the three.
    if (*counter == 0 || Mmc().CxNb == 0) { return; }
    --*counter;
    --Mmc().CxNb;
}

extern "C" void mmc_CleanCxNb(void)
{
    mmc_Ctxt_t& c = Mmc();
    c.CxNb = c.CxCCNb = c.CxSSNb = c.CxSMSNb = 0;
}

extern "C" void mmc_HandleOtherPD(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    if (ctx.IMsg == nullptr) { return; }
    IlBody_t* body = il_Body(ctx.IMsg);
    if (body->DataOffset >= body->DataLen) { return; }
    const u8 pd = body->Data[body->DataOffset] & 0x0F;
    if (pd != MM_PD_CC && pd != MM_PD_SMS && pd != MM_PD_SS) {
        sxs_fprintf(MM_TRC_ERR, "MM: PD %u dropped", pd);
        return;
    }
    // The CM entity takes the same block.
    il_Head(ctx.IMsg)->Id = MM_DATA_IND;
    // The received block itself is passed on, so the flag has to tell MM to leave it alone; after
    // the send it belongs to the receiver.
    ctx.Flags |= MM_FLAG_KEEP_MSG;
    sxs_fprintf(MM_TRC_MMC, "--> <MM_DATA_IND> to %u", mmc_MbxOfPdTi(pd));
    sxr_Send(ctx.IMsg, mmc_MbxOfPdTi(pd), 0);
}

extern "C" void mmc_SdSelfLocUp(u8 LUType)
{
    // Posted to MM's own mailbox, so the update starts as a later event and not inside the running
    // transition.
    if (!mmc_PrepMsg(&mm_OMmcSelfLocup, false, 0)) { return; }
    reinterpret_cast<mmc_SelfLocup_t*>(mm_OutBody())->LocUpType = LUType;
    mm_SendMsg(MM_MBX);
}

extern "C" void mmc_AbortRr(void)
{
    if (!mmc_PrepMsg(&mm_ORrAbortReq, false, 0)) { return; }
    mm_OutBody()[0] = kDomainCs;
    mm_SendMsg(MM_RR_MBX);
}
