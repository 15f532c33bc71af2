// The body of every message that carries octets between the stack's layers: a 16-byte header of
// per-primitive parameters, then the payload as an offset window into the data area. The octets
// in front of DataOffset are head room in which a lower layer writes its header in place,
// moving DataOffset down; DataLen is the end offset of the payload, not its length.
#pragma once

#include <cstddef>

#include "cs_types.h"
#include "msg_head.h"

#define IL_HDR_SIZE 16

typedef union {
    u8 Raw[IL_HDR_SIZE];
    u32 Align;
} IlHeader_t;

typedef struct {
    IlHeader_t Hdr;    // the primitive's parameter record (itf_l1.h, itf_lap.h)
    u16 DataLen;       // end offset of the payload in Data: DataOffset + payload length
    u8 DataOffset;     // first payload octet in Data
    u8 Pad;
    u8 Data[];         // as many octets as the block was allocated with
} IlBody_t;

#ifdef __cplusplus
static_assert(sizeof(IlBody_t) == 20 && offsetof(IlBody_t, Data) == 20, "data area after 20 octets");

// Octets of a message block in front of the data area: header 8, parameters 16, window 4.
constexpr u32 IL_MSG_DATA_START = sizeof(MsgHead_t) + offsetof(IlBody_t, Data);
static_assert(IL_MSG_DATA_START == 28);

// The header and the body of a data-carrying message block.
inline MsgHead_t* il_Head(void* Msg) { return static_cast<MsgHead_t*>(Msg); }
inline IlBody_t* il_Body(void* Msg)
{
    return reinterpret_cast<IlBody_t*>(static_cast<u8*>(Msg) + sizeof(MsgHead_t));
}
// The parameter record T at the head of the body.
template <typename T>
inline T* il_Hdr(void* Msg)
{
    static_assert(sizeof(T) <= IL_HDR_SIZE, "parameters fit the 16-byte header");
    return reinterpret_cast<T*>(il_Body(Msg)->Hdr.Raw);
}
#endif
