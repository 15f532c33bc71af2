// Messages MM builds: on a cleared block with the descriptor's identifier and the current SIM,
// traced, and posted to the receiver's mailbox.
#include "mm_msg.h"

#include <cstring>

#include "api_msg.h"
#include "itf_il.h"
#include "itf_llc.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "mmp_proc.h"
#include "rr_evt.h"
#include "sim_task.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

extern "C" {
// Outgoing messages pass through one slot per SIM, OMsg, with OEvtDsc describing what is in it. A
// Prep function fills the slot through Alloc, the caller writes the body, and Post empties the
// slot and hands the block to the mailbox. Preparing a second message before the first is sent
// frees the first. Size counts the octets behind the header; IL messages have 0 there because
// their length is given when they are prepared.
const OutEvtDsc_t mm_OEstabErr{MM_ESTAB_ERR, 0, sizeof(mm_EstabErrInd_t), "MM_ESTAB_ERR"};
const OutEvtDsc_t mm_ORrDataReq{RR_DATA_REQ, MM_OUT_IL, 0, "RR_DATA_REQ"};
const OutEvtDsc_t mm_ORrConnectReq{RR_CONNECT_REQ, MM_OUT_IL, 0, "RR_CONNECT_REQ"};
const OutEvtDsc_t mm_ORrCellRsp{RR_CELL_RSP, 0, sizeof(u16), "RR_CELL_RSP"};
const OutEvtDsc_t mm_OStkSimOpenInd{STK_SIM_OPEN_IND, 0, sizeof(api_SimOpenInd_t), "STK_SIM_OPEN_IND"};
const OutEvtDsc_t mm_OStkStartReq{STK_START_REQ, 0, sizeof(api_StartReq_t), "STK_START_REQ"};
const OutEvtDsc_t mm_OSimStatusErrorInd{SIM_STATUS_ERROR_IND, 0, sizeof(sim_StatusErrorInd_t), "SIM_STATUS_ERROR_IND"};
const OutEvtDsc_t mm_OLlcCiphParamInd{LLC_CIPHPARAM_IND, 0, 10, "LLC_CIPHPARAM_IND"};
const OutEvtDsc_t mm_OMmcSelfPaging{MMC_SELF_PAGING, 0, sizeof(mmc_SelfPaging_t), "MMC_SELF_PAGING"};
const OutEvtDsc_t mm_OMmpSelfPaging{MMP_SELF_PAGING, 0, sizeof(mmp_SelfPaging_t), "MMP_SELF_PAGING"};
const OutEvtDsc_t mm_OMmpGprsPending{MMP_GPRS_PENDING, 0, 0, "MMP_GPRS_PENDING"};
// The single body octet is written through mm_OutBody, as CheckWaitingCsMachine does with the
// domain.
const OutEvtDsc_t mm_ORrAbortReq{RR_ABORT_REQ, 0, 1, "RR_ABORT_REQ"};
const OutEvtDsc_t mm_ORrLocUpSta{RR_LOCUP_STA, 0, sizeof(rr_LocUpSta_t), "RR_LOCUP_STA"};
}

namespace {

constexpr u8 kLapHeadRoom = 3;         // address, control and length octets of a LAPDm frame
constexpr u8 kLlcHeadRoom = 41;        // LLC's and the MAC's headers in front of a GMM message
constexpr u16 kMmcL3Room = 22;         // at least what the data link takes in one frame
// Together with the header this makes 72 octets plus the message. They have to hold everything in
// front of Data as well as the 41 octets of head room.
constexpr u16 kGmmExtra = 72 - sizeof(MsgHead_t);
constexpr u16 kDumpMax = 64;
constexpr u8 kPdMm = 5;
constexpr u8 kMmStatusType = 0x31;
constexpr u8 kPdGmm = 8;
constexpr u8 kGmmStatusType = 0x20;
constexpr u8 kConnectCause = 0;       // the establishment cause, first octet of RR_CONNECT_REQ's header

bool Alloc(const OutEvtDsc_t* evt, u32 size)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    if (ctx.OMsg != nullptr) {
        // The name must be read before OEvtDsc is overwritten below, or the trace would blame the
        // new message.
        sxs_fprintf(MM_TRC_ERR, "MM: %s built and never sent, freed", ctx.OEvtDsc->Name);
        void* old = ctx.OMsg;
        _sxr_HFree(&old);
        ctx.OMsg = nullptr;
    }
    ctx.OEvtDsc = evt;
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    if (msg == nullptr) {
        sxs_fprintf(MM_TRC_ERR, "MM: no memory for %s of %lu octets", evt->Name, static_cast<unsigned long>(size));
        return false;
    }
    // Fields a builder leaves unset go out as zero instead of what the block held before.
    std::memset(msg, 0, size);
    *il_Head(msg) = {evt->Id, ctx.SimId};
    ctx.OMsg = static_cast<Msg_t*>(msg);
    return true;
}

void Post(u8 mbx, u32 sim)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    if (ctx.OMsg == nullptr) { return; }   // the builder found no memory and said so
    void* msg = ctx.OMsg;
    // The slot is emptied before sending because the block then belongs to the receiver; a pointer
    // left here would be freed by the next Alloc.
    ctx.OMsg = nullptr;
    // Alloc entered the current SIM; mm_SendOtherSimMsg needs another one here, though the message
    // still comes from the current SIM's slot.
    il_Head(msg)->SimId = sim;
    const OutEvtDsc_t* dsc = ctx.OEvtDsc;
    sxs_fprintf(MM_TRC_MMC, "--> <%s> to %u", dsc->Name, mbx);
    if ((dsc->Flags & MM_OUT_IL) != 0) {
        const IlBody_t* body = il_Body(msg);
        if (body->DataOffset < body->DataLen) {
            sxs_Dump(MM_TRC_DUMP, nullptr, &body->Data[body->DataOffset], static_cast<u16>(body->DataLen - body->DataOffset));
        }
    } else if (dsc->Size != 0) {
        sxs_Dump(MM_TRC_DUMP, nullptr, il_Head(msg) + 1, dsc->Size < kDumpMax ? dsc->Size : kDumpMax);
    }
    sxr_Send(msg, mbx, (dsc->Flags & MM_OUT_HEAD) != 0 ? SXR_QUEUE_FIRST : 0);
}

}  // namespace

extern "C" bool mmc_PrepMsg(const OutEvtDsc_t* Evt, bool IsIL, u16 Len)
{
    // IsIL must agree with MM_OUT_IL in the descriptor, since Post goes by the flag. Len is
    // ignored here.
    if (!IsIL) { return Alloc(Evt, sizeof(MsgHead_t) + Evt->Size); }
    const u16 room = Len > kMmcL3Room ? Len : kMmcL3Room;
    if (!Alloc(Evt, IL_MSG_DATA_START + kLapHeadRoom + room)) { return false; }
    IlBody_t* body = il_Body(pMMCtx->OMsg);
    body->DataOffset = kLapHeadRoom;
    // DataLen counts from Data[0], head room included, so an empty message has DataLen 3 and the
    // caller must raise it after writing.
    body->DataLen = kLapHeadRoom;
    return true;
}

extern "C" bool mmp_PrepMsg(const OutEvtDsc_t* Evt, u16 MsgLen)
{
    if ((Evt->Flags & MM_OUT_IL) == 0) { return Alloc(Evt, sizeof(MsgHead_t) + Evt->Size); }
    if (!Alloc(Evt, sizeof(MsgHead_t) + kGmmExtra + MsgLen)) { return false; }
    IlBody_t* body = il_Body(pMMCtx->OMsg);
    body->DataOffset = kLlcHeadRoom;
    body->DataLen = kLlcHeadRoom;
    return true;
}

extern "C" bool mm_IlPayload(void* Msg, const u8*& Data, u16& Len)
{
    const u16 size = Msg != nullptr ? sxr_GetMemSize(Msg) : 0;
    if (size < IL_MSG_DATA_START) { return false; }
    const IlBody_t* body = il_Body(Msg);
    // An empty payload is refused like one that runs past the block. With offset 3 and DataLen 25
    // the payload is 22 octets; Data points into Msg and lives no longer than it.
    if (body->DataOffset >= body->DataLen || body->DataLen > size - IL_MSG_DATA_START) { return false; }
    Data = &body->Data[body->DataOffset];
    Len = static_cast<u16>(body->DataLen - body->DataOffset);
    return true;
}

extern "C" u8* mm_OutBody(void) { return reinterpret_cast<u8*>(il_Head(pMMCtx->OMsg) + 1); }

extern "C" void mm_SendMsg(u8 Mbx) { Post(Mbx, pMMCtx->SimId); }

extern "C" void mm_SendOtherSimMsg(u8 Mbx, u32 SimId) { Post(Mbx, SimId); }

extern "C" u8 mm_CmMailbox(u8 PDTI)
{
    // The low four bits are the protocol discriminator; the transaction identifier above them does
    // not affect the choice.
    switch (PDTI & 0x0F) {
    case MM_PD_CC: return MM_CC_MBX;
    case MM_PD_SMS: return MM_SMS_MBX;
    default: return MM_SS_MBX;
    }
}

// Turns the IL message already in the slot into a connection request that carries it. DataLen must
// be final, because it sets the length of the kept copy.
extern "C" void mmc_AskForRrCx(u8 Cause)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    if (ctx.OMsg == nullptr) { return; }
    il_Head(ctx.OMsg)->Id = RR_CONNECT_REQ;
    il_Body(ctx.OMsg)->Hdr.Raw[kConnectCause] = Cause;
    // Post traces by descriptor, so it has to change along with the identifier.
    ctx.OEvtDsc = &mm_ORrConnectReq;
    if (ctx.mmcCtx.CurProc != MMC_PROC_DETACH) {
        if (ctx.mmcCtx.InitialMsg != nullptr) {
            sxs_fprintf(MM_TRC_ERR, "MM: an initial message was already kept, replaced");
            void* old = ctx.mmcCtx.InitialMsg;
            _sxr_HFree(&old);
            ctx.mmcCtx.InitialMsg = nullptr;
        }
        // The copy is as long as the message: a long identity can make it longer than a frame.
        const u32 size = IL_MSG_DATA_START + il_Body(ctx.OMsg)->DataLen;
        // Copied before sending, while the block is still ours. If this fails the request goes out
        // anyway, and CheckWaitingCsMachine releases the attempt if it finds the machine waiting
        // without a copy.
        void* copy = _sxr_HMalloc(size, SXR_POOL_IDX);
        if (copy != nullptr) {
            std::memcpy(copy, ctx.OMsg, size);
            il_Head(copy)->SimId = ctx.SimId;
            ctx.mmcCtx.InitialMsg = static_cast<Msg_t*>(copy);
        } else {
            sxs_fprintf(MM_TRC_ERR, "MM: no memory to keep the initial message");
        }
    }
    mm_SendMsg(MM_RR_MBX);
}

extern "C" void mm_SendEstabErr(u8 PDTI, u8 Cause, u8 Mbx)
{
    if (!mmc_PrepMsg(&mm_OEstabErr, false, 0)) { return; }
    auto* err = reinterpret_cast<mm_EstabErrInd_t*>(mm_OutBody());
    *err = {PDTI, Cause};
    sxs_fprintf(MM_TRC_MMC, "MM: error cause 0x%x", Cause);
    mm_SendMsg(Mbx);
}

extern "C" void mmc_SendMmStatus(u8 Cause)
{
    const u8 status[3] = {kPdMm, kMmStatusType, Cause};
    if (!mmc_PrepMsg(&mm_ORrDataReq, true, sizeof status)) { return; }
    IlBody_t* body = il_Body(pMMCtx->OMsg);
    std::memcpy(&body->Data[body->DataOffset], status, sizeof status);
    // Offset 3 plus 3 octets gives DataLen 6; the rest of the 22 octets of room stays unused.
    body->DataLen = static_cast<u16>(body->DataOffset + sizeof status);
    mm_SendMsg(MM_RR_MBX);
}

extern "C" void mmp_SendGmmStatus(u8 Cause)
{
    // mmp_PrepGmm supplies the place to write, and mmp_CheckEncode takes over after the three
    // octets, so nothing is posted from here directly.
    u8* out = mmp_PrepGmm();
    if (out == nullptr) { return; }
    out[0] = kPdGmm;
    out[1] = kGmmStatusType;
    out[2] = Cause;
    (void)mmp_CheckEncode(24, MMP_ACTION_STATUS, 0);
}
