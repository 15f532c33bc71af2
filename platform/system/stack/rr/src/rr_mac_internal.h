// What the MAC's sources share: the current SIM's MAC and packet data, the received block.
#pragma once

#include <cstring>
#include <span>

#include "itf_il.h"
#include "rr_ctx.h"
#include "rr_mac.h"
#include "rr_mac_cod.h"
#include "rr_task_internal.h"
#include "sxr_mem.h"

#define RR_RLD_MBX 13

inline mac_Data_t& Mac() { return pRRCtx->Mac; }
inline rrp_Ctx_t& Gprs() { return pRRCtx->Rrd.GprsCtx; }

// The current timeslot bitmap (RRP_TS_UL or RRP_TS_DL) of the packet connection in use and of
// the one being set up, joined.
u8 mac_CurTs(u8 Dir);

// A received block brought to Data[0] of its message: its octets, empty when the window does
// not lie inside the block.
std::span<u8> mac_NormaliseBlock(void* Msg);

// Second-segment handling on a decoded header: the message to go on with (the received one or
// the reassembled one, which then is RecMsg), or NULL when nothing is to be delivered.
void* mac_HdleSegmentation(void* Msg, c_MacCtrlHder& Hdr);

// TRUE when a packet request reference names one of the access bursts of the running access.
bool mac_IsRefForMe(const c_PReqRef& Ref);
// A PACKET ACCESS REJECT structure addressed to us posts MAC_ACCREJ_IND; TRUE when it matched.
bool mac_IsRejForUs(const c_Reject_struct& Rej);

// Frees a message block held by a pointer, which becomes NULL.
inline void mac_Free(void* Msg)
{
    if (Msg != nullptr) { _sxr_HFree(&Msg); }
}

// The plain body of the received message as T; FALSE when it is shorter.
template <typename T>
bool mac_ReadBody(T& Out)
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    if (body.size() < sizeof(T)) { return false; }
    std::memcpy(&Out, body.data(), sizeof(T));
    return true;
}
