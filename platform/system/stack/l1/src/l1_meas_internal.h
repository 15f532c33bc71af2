// What the power scan, the monitoring files and the measurement reports share.
#pragma once

#include "cs_types.h"
#include "l1.h"
#include "l1_monitor.h"
#include "l1_trace.h"
#include "msg_head.h"
#include "sxr_mem.h"

namespace l1meas {

constexpr u8 kRrMbx = 3;
constexpr u8 kNoGain = 255;   // a window's gain when nothing is known of the carrier

inline const MsgHead_t& HeadOf(const Msg_t* msg) { return *static_cast<const MsgHead_t*>(static_cast<const void*>(msg)); }
inline MsgHead_t& HeadOf(Msg_t* msg) { return *static_cast<MsgHead_t*>(static_cast<void*>(msg)); }
template <typename T>
T& BodyOf(Msg_t* msg)
{
    return *reinterpret_cast<T*>(static_cast<u8*>(static_cast<void*>(msg)) + sizeof(MsgHead_t));
}
// Bytes after the message head.
inline u32 BodySize(Msg_t* msg)
{
    const u16 size = sxr_GetMemSize(msg);
    return size > sizeof(MsgHead_t) ? size - sizeof(MsgHead_t) : 0;
}
inline void FreeMsg(Msg_t*& msg)
{
    void* block = msg;
    msg = nullptr;
    if (block != nullptr) { _sxr_HFree(&block); }
}
inline u32 OtherSim(u32 sim) { return sim ^ 1u; }

// Multiframes of the paging period: the camping request's, 4 before one is known.
u32 PagingMfrms(u32 sim);
// Re-applies the SIM's list (the stored normal one, or a pending extended one) to its rings.
void ApplyList(u32 sim, Msg_t* msg, bool extended);
// Frees the SIM's rings and forgets its list (the monitoring job's deletion).
void DropRings(u32 sim);

}  // namespace l1meas

// The power job took every sample: the task answers with the sums divided by `samples`.
void l1s_PowerScanDone(Msg_t* msg, u16 samples);
// Samples per carrier of a power scan over `carriers`.
u16 l1s_PowerSamplesPerCarrier(u16 carriers);
