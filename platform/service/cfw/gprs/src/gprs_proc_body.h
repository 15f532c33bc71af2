// A stack message's body as the procedure reads it: copied into a zeroed record of its type, so
// that a short message reads as zeros and no read leaves the block.
#pragma once

#include <algorithm>
#include <cstring>

#include "cfw_types.h"
#include "msg_head.h"
#include "sxr_mem.h"

namespace gprs {

// The body's length, from the block it lies in.
inline UINT32 BodyLength(const void* body)
{
    if (body == nullptr) { return 0; }
    auto* head = const_cast<MsgHead_t*>(static_cast<const MsgHead_t*>(body) - 1);
    const UINT32 size = sxr_GetMemSize(head);
    return size > sizeof(MsgHead_t) ? size - sizeof(MsgHead_t) : 0;
}

template <typename T>
T BodyOf(const CFW_EV& ev)
{
    T out{};
    const auto* body = reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(ev.nParam1));
    if (body != nullptr) { std::memcpy(&out, body, std::min<UINT32>(sizeof(T), BodyLength(body))); }
    return out;
}

}  // namespace gprs
