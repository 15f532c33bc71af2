// The record of one PDP context, as session management keeps it from activation to release.
#pragma once

#include "cs_types.h"

struct Msg_t;  // a kernel message block

struct PdpCtx_t {
    UINT8 TxTIFlag;         // 0 when SM allocated the TI, 0x80 when the network did
    UINT8 TI;               // 0 to 127; 55 until assigned
    UINT8 Sapi;             // LLC SAPI; 0xFF until assigned
    UINT8 CurrentQoSLen;
    UINT8 ModifyReqQoSLen;
    UINT8 RetransCounter;   // expiries of the running procedure timer
    UINT8 CurrentQoS[16];   // requested at activation, then as negotiated
    UINT8 ModifyReqQoS[16]; // requested by a modification of the mobile
    Msg_t* LinkedTxMsg;
    Msg_t* RetransMsg;
    Msg_t* ApiCnfMsg;
    UINT8 PdpCtxDeactivateReqCause;
    UINT8 RadioPrio;        // 3 bits, from the network
    UINT8 Pfi;              // packet flow identifier, 0 when none
    UINT8 CurrentProc;
};
