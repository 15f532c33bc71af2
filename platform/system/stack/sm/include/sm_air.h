// Session management air messages (TS 24.008 9.5, protocol discriminator 10): the octets of
// the messages the mobile sends for a context, the decoding of those the network sends into
// the bodies for the framework and the context, and the 3-octet QoS turned into the 11-octet
// form.
#pragma once

#include "sm_api.h"
#include "sm_ctx.h"

// Longest message written: ACTIVATE PDP CONTEXT REQUEST with an extended TI, every part at its
// largest.
constexpr UINT16 SM_AIR_MESSAGE_MAX = 396;

constexpr UINT8 SM_CAUSE_INVALID_MANDATORY_INFORMATION = 96;

// ---- Messages the mobile sends --------------------------------------------------------------
// Each writes the message into out (SM_AIR_MESSAGE_MAX octets at most) from the TI octet(s) of
// the context: TI 0 to 6 in octet 1 with the TI flag, 7 to 127 in an extension octet. The
// result is the message length, or 0 for a request whose lengths its arrays cannot hold.

// NSAPI, LLC SAPI of the context, requested QoS and PDP address (each left out when its length
// is 0), then the access point name and the protocol configuration options when given.
UINT16 sm_BuildActivatePdpCtxReqMsg(UINT8* out, const PdpCtx_t* ctx, const api_PdpCtxActivateReq_t* req);
// The LLC SAPI the requested QoS asks for, and that QoS when the request has one.
UINT16 sm_BuildModifyPdpCtxReqMsg(UINT8* out, const PdpCtx_t* ctx, const api_PdpCtxModifyReq_t* req);
UINT16 sm_BuildModifyPdpCtxAccMsg(UINT8* out, const PdpCtx_t* ctx);
UINT16 sm_BuildDeactivatePdpCtxReqMsg(UINT8* out, const PdpCtx_t* ctx, UINT8 cause);
UINT16 sm_BuildDeactivatePdpCtxAccMsg(UINT8* out, const PdpCtx_t* ctx);
UINT16 sm_BuildStatusMsg(UINT8* out, const PdpCtx_t* ctx, UINT8 cause);
// REQUEST PDP CONTEXT ACTIVATION REJECT, for a TI of the network: ti holds the TI value in
// bits 0 to 6 and the TI flag in bit 7.
UINT16 sm_BuildActivatePdpCtxRejMsg(UINT8* out, UINT8 ti, UINT8 cause);

// ---- Messages the network sends -------------------------------------------------------------
// first: the first octet after the message type; last: the last octet of the message (first
// is last + 1 for an empty body). Each returns 0, or 96 (invalid mandatory information) for a
// missing or malformed mandatory element, a forbidden SAPI, a length below its bound or an
// unknown element 0x00 to 0x0F. A value longer than its array is cut to it; an optional element
// cut by the end has length 0. Nothing outside first..last is read.

UINT8 sm_ProcessActivatePdpCtxAccMsg(api_PdpCtxActivateCnf_t* body, PdpCtx_t* ctx, const UINT8* first,
                                     const UINT8* last);
UINT8 sm_ProcessActivatePdpCtxRejMsg(api_PdpCtxActivateRej_t* body, const UINT8* first, const UINT8* last);
UINT8 sm_ProcessModifyPdpCtxReqMsg(api_PdpCtxModifyInd_t* body, PdpCtx_t* ctx, const UINT8* first,
                                   const UINT8* last);
UINT8 sm_ProcessModifyPdpCtxAccMsg(api_PdpCtxModifyCnf_t* body, PdpCtx_t* ctx, const UINT8* first,
                                   const UINT8* last);
// These read the cause alone and never fail.
UINT8 sm_ProcessModifyPdpCtxRejMsg(api_PdpCtxModifyRej_t* body, const UINT8* first, const UINT8* last);
UINT8 sm_ProcessDeactivatePdpCtxReqMsg(api_PdpCtxDeactivateInd_t* body, const UINT8* first, const UINT8* last);
UINT8 sm_ProcessSmStatusMsg(UINT8* cause, const UINT8* first, const UINT8* last);

// ---- QoS ------------------------------------------------------------------------------------

// The LLC SAPI for the delay class of a QoS's first octet: class 0 and 1 SAPI 3, 2 SAPI 5,
// 3 SAPI 9, 4 to 7 SAPI 11.
UINT8 sm_SelectSapi(UINT8 qosOctet1);
// A 3-octet QoS (delay and reliability class, peak throughput, mean throughput) completed in
// place to the 11-octet form of a later release; callers set the length to 11.
void sm_ConvertR97R98QoSIntoR99QoS(UINT8* qos);
