// Records of the host trace link: reserved in the preferred buffer, filled by the caller outside
// the critical section, and released for the DMA. A frame stamp goes before a record whenever the
// frame number has moved on, or many records have been lost, since the last one.
#include "hal_critical_section.h"
#include "hal_timers.h"
#include "hal_trace_channel.h"

namespace {

constexpr UINT32 kLostBeforeStamp = 65;
constexpr UINT32 kMaxLostReported = 255;

// Without a frame-number source (before layer 1 runs) the up-time is the stamp's source, so each
// record written at a new tick gets its time.
UINT32 CurrentFrame()
{
    const UINT32* fn = g_halTraceDualCtx.stampExt;
    return fn != nullptr ? *fn : hal_TimGetUpTime();
}

void StampIfDue(HAL_TRACE_DATA_CHANNEL_T& ch)
{
    HAL_TRACE_DUALRAM_CTX_T& ctx = g_halTraceDualCtx;
    const UINT32 frame = CurrentFrame();
    if (frame == ctx.stamp && ctx.lost < kLostBeforeStamp) { return; }
    UINT8* payload = hal_TraceChannelRequest(&ch, HAL_HOST_FLOW_STAMP, sizeof(HAL_HOST_STAMP_T));
    if (payload == nullptr) { return; }
    const UINT32 lost = ctx.lost < kMaxLostReported ? ctx.lost : kMaxLostReported;
    const HAL_HOST_STAMP_T stamp{.lostAndFrame = (lost << HAL_HOST_STAMP_LOST_SHIFT) | (frame & HAL_HOST_STAMP_FRAME_MASK),
                                 .upTime = hal_TimGetUpTime()};
    *reinterpret_cast<HAL_HOST_STAMP_T*>(payload) = stamp;
    hal_TraceChannelRequestEnd(&ch);
    ctx.stamp = frame;
    ctx.lost = 0;
}

}  // namespace

extern "C" UINT8* hal_TraceDualRequestDataTick(UINT8 flowId, UINT16 length, UINT32* tick)
{
    HAL_TRACE_DUALRAM_CTX_T& ctx = g_halTraceDualCtx;
    CriticalSection cs;
    if (tick != nullptr) { *tick = hal_TimGetUpTime(); }
    if (!ctx.opened) { return nullptr; }
    hal_TraceDualChannelMaintain();
    HAL_TRACE_DATA_CHANNEL_T& ch = ctx.data[ctx.prefData];
    StampIfDue(ch);
    UINT8* payload = hal_TraceChannelRequest(&ch, flowId, length);
    if (payload == nullptr) { ++ctx.lost; }
    return payload;
}

extern "C" UINT8* hal_TraceDualRequestData(UINT8 flowId, UINT16 length)
{
    return hal_TraceDualRequestDataTick(flowId, length, nullptr);
}

extern "C" void hal_TraceDualDataFilled(VOID* payload)
{
    CriticalSection cs;
    HAL_TRACE_DATA_CHANNEL_T* ch = hal_TraceDualChannelOf(payload);
    if (ch == nullptr) { return; }
    hal_TraceChannelRequestEnd(ch);
    hal_TraceDualChannelMaintain();
}

extern "C" VOID* hal_HstTraceRequestData(UINT8 flowId, UINT16 length) { return hal_TraceDualRequestData(flowId, length); }
extern "C" VOID* hal_HstTraceRequestDataTick(UINT8 flowId, UINT16 length, UINT32* tick)
{
    return hal_TraceDualRequestDataTick(flowId, length, tick);
}
extern "C" void hal_HstTraceDataFilled(VOID* payload) { hal_TraceDualDataFilled(payload); }
