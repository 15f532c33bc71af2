// What the assignment handlers share: the packet connection record a configuration is prepared
// in, the prepared messages, and the steps several assignment forms take alike.
#pragma once

#include "itf_l1.h"
#include "itf_mac.h"
#include "rr_ctx.h"

// L1ConI (ConI) or L1ConN; made, packet and empty, when missing and create is set. NULL when
// there is none (or no memory).
rrd_L1Con_t* rrp_PrepCon(BOOL ConI, bool create);
// A message with a cleared body for the current SIM; NULL when no memory is left.
Msg_t* rrp_NewPrepMsg(u32 Id, u32 BodySize);
// The prepared configuration of the connection and the held connect message freed.
void rrp_FreePrepared(rrd_L1Con_t* Con);
// Downlink power control of the configuration (P0 present).
void rrp_CopyP0(l1_CmnAssgt_t& Cmn, u8 P0, u8 BtsPwrCtrlMode, u8 PrMode);
// The serving cell's values in RLU's connect message.
void rrp_CellIntoCnf(rrp_UlConnectCnf_t& Cnf);
// The abnormal release a refused frequency set asks for: back to the common control channel when
// the list was empty or out of band on a PCCCH cell, else with access retry.
u8 rrp_FreqFailRelType(u8 FreqResult);

template <typename T>
T* rrp_PrepBody(Msg_t* Msg)
{
    return reinterpret_cast<T*>(reinterpret_cast<u8*>(Msg) + sizeof(MsgHead_t));
}
