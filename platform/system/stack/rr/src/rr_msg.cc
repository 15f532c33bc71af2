// Messages RR sends: built on a cleared block with the descriptor's identifier and the current
// SIM, traced, and posted to the receiver's mailbox; and the RR STATUS message.
#include <algorithm>
#include <cstring>

#include "itf_il.h"
#include "itf_lap.h"
#include "rr_evt.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

// Builds a message and posts it in two steps that share OutMsg and OEvtDsc in the RR context.
// rr_PrepMsg allocates and clears the block and records its descriptor, the caller fills the body,
// and rr_SendMsg traces and posts it. There is one slot, so a prepared message must be sent before
// the next is prepared, or its block is lost. The other senders wrap this pair for a plain body,
// an L3 message to LAPDm and RR STATUS.
constexpr u16 kDumpMax = 32;
constexpr u8 kLapHeadRoom = 3;   // address, control and length octets of a LAPDm frame
constexpr u8 kPdRr = 6;
constexpr u8 kRrStatusType = 0x12;

}  // namespace

extern "C" BOOL rr_PrepMsg(const OutEvtDsc_t* Evt, u16 Len)
{
    rr_Data_t& ctx = *pRRCtx;
    // Len 0 selects a plain message sized by the descriptor; any other value selects an IL message
    // with room for at least RR_IL_MIN_LEN octets.
    const u32 size = Len == 0 ? Evt->Size + sizeof(MsgHead_t) : IL_MSG_DATA_START + std::max<u16>(Len, RR_IL_MIN_LEN);
    ctx.OEvtDsc = Evt;
    ctx.OutMsg = static_cast<Msg_t*>(_sxr_HMalloc(size, SXR_POOL_IDX));
    if (ctx.OutMsg == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: no memory for %s of %lu octets", Evt->Name, static_cast<unsigned long>(size));
        return FALSE;
    }
    std::memset(ctx.OutMsg, 0, size);
    il_Head(ctx.OutMsg)->Id = Evt->Id;
    il_Head(ctx.OutMsg)->SimId = ctx.SimIndex;
    return TRUE;
}

extern "C" u8* rr_OutBody(void) { return reinterpret_cast<u8*>(pRRCtx->OutMsg) + sizeof(MsgHead_t); }

extern "C" void rr_SendMsg(u8 Mbx)
{
    rr_Data_t& ctx = *pRRCtx;
    if (ctx.OutMsg == nullptr) { return; }   // rr_PrepMsg found no memory and said so
    const OutEvtDsc_t* dsc = ctx.OEvtDsc;
    const u32 trc = (dsc->Flags & RR_OUT_CONN_TRC) != 0 ? RR_TRC_CONN : RR_TRC_IDLE;
    if ((dsc->Flags & RR_OUT_ARFCN) != 0) {
        u16 arfcn = 0;
        std::memcpy(&arfcn, rr_OutBody(), sizeof arfcn);
        sxs_fprintf(trc, "--> <%s> on Arfcn 0x%x to %u\n", dsc->Name, arfcn, Mbx);
    } else {
        sxs_fprintf(trc, "--> <%s> to %u\n", dsc->Name, Mbx);
    }
    if ((dsc->Flags & RR_OUT_IL) != 0) {
        rr_DumpIlIn(ctx.OutMsg);
    } else if (dsc->Size != 0) {
        sxs_Dump(RR_TRC_DUMP, nullptr, rr_OutBody(), std::min<u16>(dsc->Size, kDumpMax));
    }
    sxr_Send(ctx.OutMsg, Mbx, (dsc->Flags & RR_OUT_HEAD) != 0 ? SXR_QUEUE_FIRST : 0);
    // Leaves a second rr_SendMsg without a new rr_PrepMsg nothing to post.
    ctx.OutMsg = nullptr;
}

extern "C" void rr_SendBody(const OutEvtDsc_t* Evt, const void* Body, u16 Size, u8 Mbx)
{
    if (!rr_PrepMsg(Evt, 0)) { return; }
    // Limited to the block's size: a longer Body is cut, and behind a shorter one the zeros from
    // rr_PrepMsg remain.
    std::memcpy(rr_OutBody(), Body, std::min(Size, Evt->Size));
    rr_SendMsg(Mbx);
}

extern "C" BOOL rr_PrepLapRrIl(const OutEvtDsc_t* Evt, const u8* L3, u16 Len)
{
    // DataLen counts the head room too, so an L3 message of 18 octets gives 21. Adding it also
    // keeps an empty L3 message from passing Len 0 and being sized as a plain one.
    if (!rr_PrepMsg(Evt, static_cast<u16>(kLapHeadRoom + Len))) { return FALSE; }
    IlBody_t* body = il_Body(pRRCtx->OutMsg);
    body->DataOffset = kLapHeadRoom;
    body->DataLen = static_cast<u16>(kLapHeadRoom + Len);
    std::memcpy(body->Data + kLapHeadRoom, L3, Len);
    return TRUE;
}

extern "C" void rr_SndRrMsg(const u8* L3, u16 Len)
{
    if (!rr_PrepLapRrIl(&rr_lapDataReqEvt, L3, Len)) { return; }
    il_Hdr<lap_SapiBody_t>(pRRCtx->OutMsg)->Sapi = LAP_SAPI0_IDX;
    rr_SendMsg(RR_LAP_MBX);
}

extern "C" void rr_SndStatus(void)
{
    const u8 status[] = {kPdRr, kRrStatusType, pRRCtx->Rrd.GsmCtx.RrNwCause};
    rr_SndRrMsg(status, sizeof status);
}
