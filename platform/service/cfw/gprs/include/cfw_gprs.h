// The framework's packet-data service: per SIM up to seven PDP contexts (CIDs 1 to 7) with their
// definitions and requested QoS, the procedure that activates and deactivates each through
// session management, the IP packets of active contexts in both directions, the uplink flow
// control and the detach timer. Requests run in the caller's task; the procedures, the uplink
// and the flow control run in "CFW".
#pragma once

#include <stddef.h>

#include "cfw_types.h"
#include "cos.h"

#define CFW_GPRS_CID_MIN        1u
#define CFW_GPRS_CID_MAX        7u
#define CFW_GPRS_APN_MAX        100u
#define CFW_GPRS_USER_MAX       20u
#define CFW_GPRS_PASSWORD_MAX   20u
#define CFW_GPRS_PDP_ADDR_MAX   18u
#define CFW_GPRS_HELD_MAX       51u      // held uplink packets, both SIMs together
#define CFW_GPRS_FLOW_STOPPED   1u
#define CFW_GPRS_FLOW_RELEASED  2u
#define CFW_GPRS_DETACH_TIMER   1043u    // + SIM index
#define CFW_GPRS_DETACH_TICKS   0x1E0000u  // 120 s
#define CFW_GPRS_NO_DEFINITION  23u      // the CID has no stored definition
#define CFW_GPRS_HOLD_REFUSED   0xFFu    // do_store_packet: full or no memory

// A context definition. Stored copies own their buffers; the APN is dotted text without a
// terminator; the PDP address is the bare address (4 bytes for IPv4).
typedef struct {
    UINT8 nPdpType;
    UINT8 nDComp;
    UINT8 nHComp;
    UINT8 nApnSize;
    UINT8 nPdpAddrSize;
    UINT8 nApnUserSize;
    UINT8 nApnPwdSize;
    UINT8* pApnUser;
    UINT8* pApnPwd;
    UINT8* pApn;
    UINT8* pPdpAddr;
} CFW_GPRS_PDPCONT_INFO;

// QoS classes of a context (precedence, delay, reliability, peak and mean throughput).
typedef struct {
    UINT8 nPrecedence;
    UINT8 nDelay;
    UINT8 nReliability;
    UINT8 nPeak;
    UINT8 nMean;
} CFW_GPRS_QOS;

// An IP packet in either direction: length, one padding byte, the packet from byte 3.
typedef struct {
    UINT16 nDataLength;
    UINT8 padding;
    UINT8 pData[];
} CFW_GPRS_DATA;

#ifdef __cplusplus
static_assert(offsetof(CFW_GPRS_DATA, pData) == 3);
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Definitions and QoS (synchronous).
UINT32 CFW_GprsSetPdpCxt(UINT8 nCid, CFW_GPRS_PDPCONT_INFO* pPdpCont, CFW_SIM_ID nSimID);
// The caller's buffers: APN 100, user 20, password 20 (or NULL), address 18 bytes.
UINT32 CFW_GprsGetPdpCxt(UINT8 nCid, CFW_GPRS_PDPCONT_INFO* pPdpCont, CFW_SIM_ID nSimID);
UINT32 CFW_GprsRemovePdpCxt(UINT8 nCid, CFW_SIM_ID nSimID);
UINT32 CFW_GprsSetReqQos(UINT8 nCid, CFW_GPRS_QOS* pQos, CFW_SIM_ID nSimID);
UINT32 CFW_GprsGetReqQos(UINT8 nCid, CFW_GPRS_QOS* pQos, CFW_SIM_ID nSimID);

// CIDs.
UINT32 CFW_GetFreeCID(UINT8* pCID, CFW_SIM_ID nSimID);
UINT32 CFW_SetCID(UINT8 nCID, CFW_SIM_ID nSimID);
UINT32 CFW_ReleaseCID(UINT8 nCID, CFW_SIM_ID nSimID);
BOOL IsCidSavedInApp(UINT8 Cid, UINT8 nSimID);
// TRUE when a CID is in use on the other SIM.
BOOL ispdpactive(CFW_SIM_ID nSimID);

// Activation (1) and deactivation (0); the result is 853 or 5019. 1 or 2 when the context
// already is in that state (no event follows).
UINT32 CFW_GprsActEX(UINT8 nState, UINT8 nCid, UINT16 nUTI, CFW_SIM_ID nSimID, BOOL SavedInApp,
                     COS_CALLBACK_FUNC_T func);
UINT32 CFW_GprsAct(UINT8 nState, UINT8 nCid, UINT16 nUTI, CFW_SIM_ID nSimID);
UINT32 CFW_GetGprsActState(UINT8 nCid, UINT8* pState, CFW_SIM_ID nSimID);
UINT32 CFW_GprsGetPdpAddr(UINT8 nCid, UINT8* nLength, UINT8* pPdpAdd, CFW_SIM_ID nSimID);
// {primary, secondary}, each the four octets in memory order; NULL for a bad CID or SIM.
UINT32* getDNSServer(UINT8 nCid, UINT8 nSimID);
UINT32 CFW_GprsCtxModifyAcc(UINT16 nUTI, UINT8 nCid, CFW_SIM_ID nSimID);
UINT32 CFW_GprsAoProc(HAO hAo, CFW_EV* pEvent);
HAO GprsMTAoProc(CFW_EV* pEvent);
UINT32 CFW_GprsInit(void);

// Conversions between the service's records and the air-interface element values.
UINT32 CFW_GprsPdpAddr2Api(const CFW_GPRS_PDPCONT_INFO* pPdpCont, UINT8* pLength, UINT8* pAddress);
UINT32 CFW_GprsPdpApi2Addr(CFW_GPRS_PDPCONT_INFO* pPdpCont, UINT8 nLength, const UINT8* pAddress);
UINT32 CFW_GprsApi2Qos(CFW_GPRS_QOS* pQos, const UINT8* ApiQos, UINT8 QosLength);
UINT32 CFW_GprsQos2Api(CFW_GPRS_QOS sQos, UINT8* ApiQos, UINT8* pQosLength);

// Packets and flow control (in "CFW"). The caller keeps the buffer.
UINT32 CFW_GprsSendData(UINT8 nCid, CFW_GPRS_DATA* pGprsData, CFW_SIM_ID nSimID);
UINT32 do_store_packet(UINT16 len, UINT8* pData, UINT8 cid, CFW_SIM_ID simid);
UINT32 do_send_stored_packet(UINT8 nCID, CFW_SIM_ID nSimID);
// API_SYS_CTR_IND and API_PS_ULCONGEST_IND, handed on by the network procedure.
void processFlowControl(HAO hAo, CFW_EV* pEvent, CFW_SIM_ID nSimID);
UINT32 CFW_StartDetachTimer(CFW_SIM_ID nSimID);
UINT32 CFW_StopDetachTimer(CFW_SIM_ID nSimID);

#ifdef __cplusplus
}
#endif
