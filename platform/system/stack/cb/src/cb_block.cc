// CBCH blocks into pages (TS 44.012 3.3): the first block of a message or schedule decides
// whether the page is read, the next ones must follow in sequence, and after each page (or
// each block not wanted) layer 1 learns how many message slots it may skip.
#include <cstring>

#include "cb_internal.h"
#include "itf_il.h"
#include "itf_l1.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

// The block type octet: link protocol discriminator 01 in bits 7-6, last block bit 5,
// sequence number in bits 4-1.
constexpr u8 kLpdMask = 0x60, kLpdCbs = 0x20;
constexpr u8 kLastBlock = 0x10;
constexpr u8 kSeqMask = 0x0F;
constexpr u8 kSeqFirst = 0, kSeqSchedFirst = 8;

bool LpdOk(u8 type) { return (type & kLpdMask) == kLpdCbs; }
u8 SeqOf(u8 type) { return type & kSeqMask; }
bool IsLast(u8 type) { return (type & kLastBlock) != 0; }

// A new page from the block in hand: its 22 octets at the start of a zeroed buffer. The next
// state: RXBLK while more blocks are to come, else IDLE once the page is handled.
u8 StartPage(const u8* block)
{
    cb_Data_t& d = *gp_cb_Data;
    cb_Free(d.CbMsg);
    d.CbMsg = static_cast<u8*>(_sxr_HMalloc(CB_PAGE_OCTETS, SXR_POOL_IDX));
    if (d.CbMsg == nullptr) {
        sxs_fprintf(CB_TRC_ERR, "CB: no memory for a page");
        (void)cb_InitIdle();
        cb_SndSkipReq();
        return CB_ST_IDLE;
    }
    std::memset(d.CbMsg, 0, CB_PAGE_OCTETS);
    std::memcpy(d.CbMsg, block + 1, CB_BLOCK_DATA);
    d.NextBlk = 0;
    if (!IsLast(block[0])) {
        d.NextBlk = 1;
        return CB_ST_RXBLK;
    }
    cb_ProcessCbMsg();
    (void)cb_InitIdle();
    cb_SndSkipReq();
    return CB_ST_IDLE;
}

// A first block of a normal message (sequence 0).
u8 FirstMsgBlock(const u8* block)
{
    cb_Data_t& d = *gp_cb_Data;
    if (d.SchedCtx != nullptr && cb_SlotMark(d.CurSlot) <= 63) {
        cb_SndSkipReq();   // the schedule says nothing wanted comes in this slot
        return 0;
    }
    d.CurSerNum = static_cast<u16>(block[1] << 8 | block[2]);
    d.CurMId = static_cast<u16>(block[3] << 8 | block[4]);
    d.CurDCS = block[5];
    if (!cb_StopRcvSmsCbMsg(block[6])) { return StartPage(block); }
    cb_UpdtSchedCtx();
    cb_SndSkipReq();
    return 0;
}

}  // namespace

const u8* cb_Block(void)
{
    IlBody_t* body = il_Body(gp_cb_Data->IMsg);
    return body->Data + body->DataOffset;
}

u32 cb_BlockFn(void) { return il_Hdr<l1_DataInd_t>(gp_cb_Data->IMsg)->Timestamp; }

u16 cb_SlotCount(void) { return static_cast<u16>((cb_BlockFn() / CB_FRAMES_PER_SLOT) % CB_SLOT_WRAP); }

u8 cb_InitNull(void)
{
    cb_Data_t& d = *gp_cb_Data;
    cb_Free(d.CbMsg);
    d.CbMsg = nullptr;
    return 0;
}

u8 cb_InitIdle(void)
{
    cb_Data_t& d = *gp_cb_Data;
    d.Flags &= static_cast<u8>(~CB_FLG_SCHED_RX);
    cb_Free(d.CbMsg);
    d.CbMsg = nullptr;
    d.NextBlk = 0;
    return 0;
}

u8 cb_TrsDoNothing(void) { return 0; }

u8 cbIdle_DataInd(void)
{
    cb_Data_t& d = *gp_cb_Data;
    const u8* block = cb_Block();
    if (!LpdOk(block[0])) {
        cb_CheckSchedValidity();
        cb_SndSkipReq();
        return 0;
    }
    const u8 seq = SeqOf(block[0]);
    if (seq != kSeqSchedFirst) {
        cb_CheckSchedValidity();
        if (d.SchedCtx != nullptr) { d.CurSlot = cb_GetRelSlot(); }
    }
    if (seq == kSeqFirst) { return FirstMsgBlock(block); }
    if (seq == kSeqSchedFirst) {
        if (cb_StopRcvSchedMsg(block)) {
            // The schedule in force stays until the new one is complete.
            d.Flags |= CB_FLG_SCHED_RX;
            return StartPage(block);
        }
        cb_FreeSched();
        cb_SndSkipReq();
        return 0;
    }
    // A later block without its first one, or a null message.
    cb_UpdtSchedCtx();
    cb_SndSkipReq();
    return 0;
}

u8 cbRxBlk_DataInd(void)
{
    cb_Data_t& d = *gp_cb_Data;
    const u8* block = cb_Block();
    const bool sched = (d.Flags & CB_FLG_SCHED_RX) != 0;
    if (!LpdOk(block[0]) || d.CbMsg == nullptr) {
        cb_CheckSchedValidity();
        cb_SndSkipReq();
        return CB_ST_IDLE;
    }
    if (!sched) { cb_CheckSchedValidity(); }
    const u8 seq = SeqOf(block[0]);
    if (seq != d.NextBlk) {
        if (sched) { cb_FreeSched(); }
        if (seq == kSeqFirst || seq == kSeqSchedFirst) {
            // A new message began: handled again from IDLE, ahead of what waits.
            d.KeepMsg = true;
            sxr_Send(d.IMsg, CB_MBX, SXR_QUEUE_FIRST);
            return CB_ST_IDLE;
        }
        cb_SndSkipReq();
        return CB_ST_IDLE;
    }
    if (!sched && d.SchedCtx != nullptr && cb_GetRelSlot() != d.CurSlot) {
        cb_SndSkipReq();
        return CB_ST_IDLE;
    }
    std::memcpy(d.CbMsg + d.NextBlk * CB_BLOCK_DATA, block + 1, CB_BLOCK_DATA);
    if (d.NextBlk < 3 && !IsLast(block[0])) {
        ++d.NextBlk;
        return 0;
    }
    cb_ProcessCbMsg();
    cb_SndSkipReq();
    return CB_ST_IDLE;
}

void cb_SndSkipReq(void)
{
    const cb_Data_t& d = *gp_cb_Data;
    u8 nbPeriod = 0;
    if (const cb_SchedCtx_t* s = d.SchedCtx) {
        // 8-bit arithmetic: before a first position of 0 the starting point is 255.
        u8 b;
        if ((d.Flags & CB_FLG_SCHED_RX) != 0) {
            b = static_cast<u8>(s->FirstPos - 1);
            nbPeriod = static_cast<u8>(s->LastPos - s->FirstPos);
        } else {
            b = cb_GetRelSlot();
            if (b > s->LastPos) {
                b = s->LastPos;   // past the period: nothing more to skip by this schedule
            }
            nbPeriod = static_cast<u8>(s->LastPos - b);
        }
        // Skip the slots strictly between b and the next one to read.
        for (u8 i = static_cast<u8>(b + 1); i <= s->LastPos && i < CB_SCHED_SLOTS; ++i) {
            if (s->Slot[i] != CB_SLOT_SKIP) {
                nbPeriod = static_cast<u8>(i - b - 1);
                break;
            }
        }
    }
    Msg_t* msg = cb_NewMsg(&cb_L1CbchSkipReq, 0);
    if (msg == nullptr) { return; }
    auto* req = reinterpret_cast<l1_CbchSkipReq_t*>(cb_Body(msg));
    req->BitMap = 0x10;   // the CBCH
    req->NbPeriod = nbPeriod;
    cb_SendMsg(msg, CB_L1_MBX);
}
