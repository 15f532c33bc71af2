// The messages LLC builds and sends: allocation, the short indications to GMM and SNDCP, the
// data indications in the received frame's own buffer, and the hand-over of frames to RLU.
#include <cstring>

#include "llc_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"

// Allocates, fills, sends and frees the message blocks of LLC, stamping them with the current SIM
// index and, where needed, the current SAPI. A data message keeps its octets in a window from
// DataOffset to DataLen, so lower layers can put headers in front and an FCS behind without
// copying; llc_Reframe makes a roomier copy when that space is short. Sending or queueing a block
// hands it over, and the sender must not touch it afterwards.
u8* llc_BodyOf(Msg_t* Msg) { return reinterpret_cast<u8*>(Msg) + sizeof(MsgHead_t); }

// DataLen counts from the start of Data, head room included: offset 39 and DataLen 59 leave 20
// octets. The offset must not exceed DataLen, or the length wraps.
u8* llc_DataOf(Msg_t* Msg, u16* Len)
{
    IlBody_t* body = il_Body(Msg);
    *Len = static_cast<u16>(body->DataLen - body->DataOffset);
    return body->Data + body->DataOffset;
}

// Gives 0 when DataLen already reaches or passes the end of the block, where the unsigned
// subtraction would otherwise wrap.
u32 llc_TailRoom(Msg_t* Msg)
{
    const u32 end = IL_MSG_DATA_START + il_Body(Msg)->DataLen;
    const u32 size = sxr_GetMemSize(Msg);
    return size > end ? size - end : 0;
}

// Only the part before the data is zeroed; the caller fills the rest. HeadRoom must fit
// DataOffset's 8 bits, so 255 is the limit. TailRoom is not stored: llc_TailRoom derives it from
// the block size.
Msg_t* llc_NewDataMsg(u32 Id, u16 HeadRoom, u16 DataLen, u16 TailRoom)
{
    const u32 size = IL_MSG_DATA_START + HeadRoom + DataLen + TailRoom;
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0, IL_MSG_DATA_START);
    il_Head(msg)->Id = Id;
    il_Head(msg)->SimId = pLLCCtx->SimIndex;
    il_Body(msg)->DataOffset = static_cast<u8>(HeadRoom);
    il_Body(msg)->DataLen = static_cast<u16>(HeadRoom + DataLen);
    return static_cast<Msg_t*>(msg);
}

// Accepts null. The free call gets the address of a local copy, so the caller's own pointer stays
// as it was and must be reset if it is kept.
void llc_Free(Msg_t* Msg)
{
    void* block = Msg;
    if (block != nullptr) { _sxr_HFree(&block); }
}

// CurSapi must still be the request's SAPI, since it decides whether MM is told. Shifting Action
// right by one lines its bits up with PAction: 0x0A becomes 0x05, bits 0 and 2. The reference is
// copied out before the block is freed.
void llc_DropRequest(Msg_t* Msg)
{
    const u8 sapi = pLLCCtx->CurSapi;
    if (Msg != nullptr && (sapi == 1 || sapi == 7) && il_Head(Msg)->Id == LLC_UNITDATA_REQ &&
        sxr_GetMemSize(Msg) >= IL_MSG_DATA_START) {
        llc_UnitDataReq_t req;
        std::memcpy(&req, il_Body(Msg)->Hdr.Raw, sizeof req);
        // The request's Action bits 1 to 3 are RLU's PAction bits 0 to 2.
        if (((req.Action >> 1) & (RLU_PACTION_SYNCH_TX | RLU_PACTION_SYNCH_ACK)) != 0) {
            const rlu_SynchInd_t ind{req.Ref, RLU_SYNCH_DELETED};
            llc_SendShort(RLU_SYNCH_IND, LLC_MM_MBX, &ind, sizeof ind);
        }
    }
    llc_Free(Msg);
}

// The flag stops RecMsg from being freed after the handler, as llc_ProcessSavedMsg does for a
// replayed message; set it whenever the block has been passed on or stored.
void llc_KeepRecMsg(void) { pLLCCtx->KeepMsg = true; }

// Body is copied, so callers may pass a local structure; null sends Size zero octets.
void llc_SendShort(u32 Id, u8 Mbx, const void* Body, u16 Size)
{
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + Size, SXR_POOL_IDX);
    il_Head(msg)->Id = Id;
    il_Head(msg)->SimId = pLLCCtx->SimIndex;
    u8* body = static_cast<u8*>(msg) + sizeof(MsgHead_t);
    if (Body != nullptr) {
        std::memcpy(body, Body, Size);
    } else {
        std::memset(body, 0, Size);
    }
    sxr_Send(msg, Mbx, 0);
}

void llc_SendStatusInd(u8 Cause, u8 Mbx)
{
    const llc_StatusInd_t ind{pLLCCtx->CurSapi, Cause};
    llc_SendShort(LLC_STATUS_IND, Mbx, &ind, sizeof ind);
}

void llc_SendReleaseInd(u8 Cause)
{
    const llc_ReleaseInd_t ind{pLLCCtx->CurSapi, Cause};
    llc_SendShort(LLC_RELEASE_IND, LLC_SNDCP_MBX, &ind, sizeof ind);
}

void llc_SendReleaseCnf(void)
{
    const llc_ReleaseCnf_t cnf{pLLCCtx->CurSapi};
    llc_SendShort(LLC_RELEASE_CNF, LLC_SNDCP_MBX, &cnf, sizeof cnf);
}

void llc_SendResetInd(void)
{
    const llc_ResetInd_t ind{0};
    llc_SendShort(LLC_RESET_IND, LLC_SNDCP_MBX, &ind, sizeof ind);
    llc_SendShort(LLC_RESET_IND, LLC_MM_MBX, &ind, sizeof ind);
}

// Msg is consumed on both paths. The header area is cleared before the indication is written, so
// no octets of its earlier use reach SNDCP.
void llc_SendEstabXidInd(u32 Id, Msg_t* Msg)
{
    if (!llc_IsUserSapi(pLLCCtx->CurSapi)) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: no indication 0x%lx on SAPI %u", static_cast<unsigned long>(Id),
                    pLLCCtx->CurSapi);
        llc_Free(Msg);
        return;
    }
    il_Head(Msg)->Id = Id;
    il_Head(Msg)->SimId = pLLCCtx->SimIndex;
    const llc_EstabInd_t ind{pLLCCtx->CurSapi, Lle().Sig.N201_U, Lle().Usr.N201_I};
    std::memset(il_Body(Msg)->Hdr.Raw, 0, IL_HDR_SIZE);
    std::memcpy(il_Body(Msg)->Hdr.Raw, &ind, sizeof ind);
    sxr_Send(Msg, LLC_SNDCP_MBX, 0);
}

void llc_SendUpData(u32 Id, Msg_t* Msg)
{
    il_Head(Msg)->Id = Id;
    il_Head(Msg)->SimId = pLLCCtx->SimIndex;
    std::memset(il_Body(Msg)->Hdr.Raw, 0, IL_HDR_SIZE);
    il_Body(Msg)->Hdr.Raw[0] = pLLCCtx->CurSapi;
    const bool toMm = pLLCCtx->CurSapi == 1 || pLLCCtx->CurSapi == 7;
    sxr_Send(Msg, toMm ? LLC_MM_MBX : LLC_SNDCP_MBX, 0);
}

// Takes the frame in either case, so callers must not use or free it afterwards. The queue id is
// tested first, which keeps LLC_NO_QUEUE from being used as a real queue.
void llc_PopInFrame(Msg_t* Frame)
{
    il_Head(Frame)->Id = RLU_DATA_REQ;
    il_Head(Frame)->SimId = pLLCCtx->SimIndex;
    if (pLLCCtx->RlcQueueId == LLC_NO_QUEUE || !_sxr_QueueLast(Frame, pLLCCtx->RlcQueueId, FALSE)) {
        // RLU has no queue yet, or the queue elements are short: the frame is lost as on the
        // air (acknowledged frames are sent again), never kept unowned.
        ++pLLCCtx->RefusedFrames;
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: frame refused by RLU's queue (%lu so far)",
                    static_cast<unsigned long>(pLLCCtx->RefusedFrames));
        llc_Free(Frame);
        return;
    }
    pLLCCtx->GlbFlag |= LLC_FRAMES_QUEUED;
}

// Callers must go on with the returned pointer. A message with offset 7 and a HeadRoom of 39 is
// copied to offset 39 with its header area, Id and SimId unchanged.
Msg_t* llc_Reframe(Msg_t* Msg, u16 HeadRoom, u16 TailRoom)
{
    IlBody_t* body = il_Body(Msg);
    if (body->DataOffset >= HeadRoom && llc_TailRoom(Msg) >= TailRoom) { return Msg; }
    u16 len = 0;
    const u8* data = llc_DataOf(Msg, &len);
    Msg_t* copy = llc_NewDataMsg(il_Head(Msg)->Id, HeadRoom, len, TailRoom);
    il_Head(copy)->SimId = il_Head(Msg)->SimId;
    std::memcpy(il_Body(copy)->Hdr.Raw, body->Hdr.Raw, IL_HDR_SIZE);
    u16 copyLen = 0;
    std::memcpy(llc_DataOf(copy, &copyLen), data, len);
    // Without this, RecMsg would point to the block freed next and could be freed a second time.
    if (pLLCCtx->RecMsg == Msg) { pLLCCtx->RecMsg = copy; }
    llc_Free(Msg);
    return copy;
}
