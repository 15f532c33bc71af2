// The trace link's ring buffers and their DMA pump.
//
// A transfer given to the DMA is never lengthened while it runs: the count register moves under
// the pump's feet, so reading it and writing a larger one could send a byte twice. The pump
// starts the next transfer once the running one has ended; it runs at every request, every
// release, every idle pass and during flushes, so the line stays busy.
#include "hal_trace_channel.h"

#include "ifc.h"

namespace {

constexpr UINT32 kMargin = 4;   // the writer never reaches the reader: equal indexes mean empty

// The channel takes the buffer's CPU address, as every IFC user gives it: the bus drops the
// segment bits on the chip, and the host build tells the chip's memories from host data by them.
UINT32 ChannelAddress(const UINT8* p)
{
    return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p));
}

UINT32 DmaRemaining(const HAL_TRACE_DATA_CHANNEL_T& ch)
{
    return ch.channel == HAL_TRACE_NO_CHANNEL ? 0 : static_cast<UINT32>(hwp_ifc->std[ch.channel].tc);
}

void AccountSent(HAL_TRACE_DATA_CHANNEL_T& ch)
{
    const UINT32 sentTo = ch.ifcEndIdx - DmaRemaining(ch);
    ch.rcount += sentTo - ch.ridx;
    ch.ridx = sentTo;
}

}  // namespace

UINT8* hal_TraceChannelRequest(HAL_TRACE_DATA_CHANNEL_T* ch, UINT8 flowId, UINT16 length)
{
    const UINT32 s = hal_HostFrameBytes(length);
    if (ch->widx >= ch->ridx) {
        if (ch->widx + s + kMargin > ch->size) {
            if (ch->ridx < s + kMargin) { return nullptr; }
            ch->wrapIdx = ch->widx;
            ch->widx = 0;
        } else if (ch->widx + s + kMargin == ch->size && ch->ridx == 0) {
            return nullptr;   // would end exactly at the end with the reader at 0: indexes equal
        }
    } else if (ch->ridx < ch->widx + s + kMargin) {
        return nullptr;
    }
    ++ch->numPendReq;
    ch->wcount += s;
    UINT8* const frame = ch->buffer + ch->widx;
    ch->widx += s;
    if (ch->widx == ch->size) {
        ch->wrapIdx = ch->size;
        ch->widx = 0;
    }
    *reinterpret_cast<UINT32*>(frame + s - 4) = 0;   // the padding goes out as zeros
    frame[0] = HAL_HOST_FRAME_START;
    frame[1] = static_cast<UINT8>(length >> 8);
    frame[2] = static_cast<UINT8>(length);
    frame[3] = flowId;
    return frame + HAL_HOST_FRAME_HEADER;
}

void hal_TraceChannelRequestEnd(HAL_TRACE_DATA_CHANNEL_T* ch)
{
    if (ch->numPendReq == 0) { return; }
    // Records filled out of order go out together, once the last open one is filled.
    if (--ch->numPendReq == 0) { ch->wdoneIdx = ch->widx; }
}

void hal_TraceChannelReset(HAL_TRACE_DATA_CHANNEL_T* ch, UINT8 channel)
{
    ch->channel = channel;
    ch->numPendReq = 0;
    ch->ridx = ch->widx = ch->wdoneIdx = ch->wrapIdx = ch->ifcEndIdx = 0;
    ch->rcount = ch->wcount = 0;
}

BOOL hal_TraceChannelIsEmpty(const HAL_TRACE_DATA_CHANNEL_T* ch)
{
    return ch->numPendReq == 0 && ch->ridx == ch->widx && ch->ifcEndIdx == ch->ridx;
}

UINT32 hal_TraceChannelReadEnd(HAL_TRACE_DATA_CHANNEL_T* ch)
{
    if (ch->wdoneIdx < ch->ridx && ch->ridx == ch->wrapIdx) { ch->ridx = 0; }
    return ch->wdoneIdx >= ch->ridx ? ch->wdoneIdx : ch->wrapIdx;
}

void hal_TraceChannelStart(HAL_TRACE_DATA_CHANNEL_T* ch, UINT32 end)
{
    ch->ifcEndIdx = end;
    if (end == ch->ridx || ch->channel == HAL_TRACE_NO_CHANNEL) { return; }
    hwp_ifc->std[ch->channel].startAddr = ChannelAddress(ch->buffer + ch->ridx);
    hwp_ifc->std[ch->channel].tc = end - ch->ridx;   // starts the transfer
}

void hal_TraceDualChannelMaintain(void)
{
    HAL_TRACE_DUALRAM_CTX_T& ctx = g_halTraceDualCtx;
    HAL_TRACE_DATA_CHANNEL_T& cur = ctx.data[ctx.currData];
    if (cur.channel != HAL_TRACE_NO_CHANNEL) {
        AccountSent(cur);
        if (cur.ridx == cur.ifcEndIdx) { hal_TraceChannelStart(&cur, hal_TraceChannelReadEnd(&cur)); }
    }
    if (ctx.prefData != ctx.currData && hal_TraceChannelIsEmpty(&cur)) {
        HAL_TRACE_DATA_CHANNEL_T& next = ctx.data[ctx.prefData];
        next.channel = cur.channel;
        hal_TraceChannelReset(&cur, HAL_TRACE_NO_CHANNEL);
        ctx.currData = ctx.prefData;
        if (next.channel != HAL_TRACE_NO_CHANNEL) { hal_TraceChannelStart(&next, hal_TraceChannelReadEnd(&next)); }
    }
}

void hal_TraceDualChannelStop(void)
{
    HAL_TRACE_DUALRAM_CTX_T& ctx = g_halTraceDualCtx;
    for (HAL_TRACE_DATA_CHANNEL_T& ch : ctx.data) {
        if (ch.channel == HAL_TRACE_NO_CHANNEL) { continue; }
        AccountSent(ch);
        hwp_ifc->std[ch.channel].tc = 0;
        ch.ifcEndIdx = ch.ridx;
        ch.channel = HAL_TRACE_NO_CHANNEL;
    }
}

HAL_TRACE_DATA_CHANNEL_T* hal_TraceDualChannelOf(const VOID* payload)
{
    const auto* p = static_cast<const UINT8*>(payload);
    for (HAL_TRACE_DATA_CHANNEL_T& ch : g_halTraceDualCtx.data) {
        if (ch.buffer != nullptr && p >= ch.buffer && p < ch.buffer + ch.size) { return &ch; }
    }
    return nullptr;
}
