// What the connection's files share inside layer 1.
#pragma once

#include "cs_types.h"
#include "l1_dedicated.h"
#include "msg_head.h"
#include "sxr_mem.h"

// The requests' message blocks: their SIM, their body, their release.
inline u32 l1_SimOf(const Msg_t* Msg) { return reinterpret_cast<const MsgHead_t*>(Msg)->SimId; }
template <typename T>
T& l1_BodyOf(Msg_t* Msg)
{
    return *reinterpret_cast<T*>(reinterpret_cast<u8*>(Msg) + sizeof(MsgHead_t));
}
inline void l1_FreeMsg(Msg_t* Msg)
{
    void* block = Msg;
    _sxr_HFree(&block);
}

// The connection's contexts: slot 12's and slot 13's jobs.
l1s_CnxCtx_t& l1_CnxCtxOf(u8 slot);
// A cipher request still waiting for its frame boundary is dropped with the connection.
void l1_DropCipherReq();

// The uplink blocks of the connection jobs. A frame taken from a transmit queue (or the SACCH
// pointer) for one block: Octets points to the 23 octets to encode; Msg is the message to free
// after encoding, NULL for the fill frame.
struct l1_UlFrame {
    u8* Octets;
    void* Msg;
};
// The SACCH frame LAPDm left, with layer 1's header (power level, timing advance) in front, or
// the fill frame with that header.
l1_UlFrame l1_TakeSacchFrame(u8 PowerLevel, u8 Ta);
// The first frame of "Sapi0 Facch", else of "Sapi3", else the fill frame. A frame whose producer
// asked for it gets L1_TX_IND with T200 t200Sapi0 / t200Sapi3.
l1_UlFrame l1_TakeMainFrame(u16 T200Sapi0, u16 T200Sapi3, u8 EndTxDueDate);
// Encodes the frame into buffer BufIdx and frees its message.
void l1_EncodeFrame(const l1_UlFrame& Frame, u8 BufIdx, u8 Tsc, u8 ChannelType);
