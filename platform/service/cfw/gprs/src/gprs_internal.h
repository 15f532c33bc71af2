// What the packet-data service's files share: the per-SIM tables, the procedure record, the
// held-packet store and the helpers that find a context's procedure.
#pragma once

#include "cfw_aom.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_gprs.h"
#include "sxs_io.h"

namespace gprs {

constexpr UINT32 kTrace = SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(3);
constexpr UINT32 kErrorTrace = SXS_TRC_MODULE(25) | SXS_TRC_FORCE;
constexpr UINT8 kCids = CFW_GPRS_CID_MAX;
constexpr UINT8 kNsapiOffset = 4;              // CIDs 1..7 use NSAPIs 5..11
constexpr UINT8 kDeactivateCause = 0x24;       // regular deactivation
constexpr UINT8 kFailedCid = 0xFF;             // nCid of a procedure that ended after a failure
constexpr UINT8 kFailedActivation = 0xF1;      // nType of 853 for a refused activation

// The procedure's states (its procedure-manager state word).
constexpr UINT32 kIdle = 0, kActivating = 2, kDeactivating = 3, kActive = 4;

struct CID2INDEX {
    UINT8 nCid;
    UINT8 nNsapi;
    UINT8 nSmIndex;     // the stack's transaction index, 0 until known
    UINT8 nLinkedEbi;
};

// The user data of a context's procedure.
struct GPRS_SM_INFO {
    UINT32 nMsgId;      // the request to send when next started; 0 for a network offer
    void* pMsgBody;
    CID2INDEX Cid2Index;
    CFW_GPRS_QOS ModifyQos;
    UINT8 nModifyCid;
    UINT8 nActState;    // 1 while the context is active
    UINT8 nPDPAddrSize; // the address kept when the definition could not take it
    UINT8 nPDPAddr[4];
    BOOL bOwnAddr;      // the activation asked for the definition's own address, not a dynamic one
    BOOL bAttManualAcc;
    CFW_GPRS_QOS Qos;
    UINT8 nFlowCtr;
    COS_CALLBACK_FUNC_T func;
};

struct Tables {
    CFW_GPRS_PDPCONT_INFO* PdpContList[CFW_SIM_COUNT][kCids];
    CFW_GPRS_QOS pQosList[CFW_SIM_COUNT][kCids];
    UINT32 storecid[CFW_SIM_COUNT];
    UINT8 GprsCidSavedInApp[CFW_SIM_COUNT];
    UINT32 DnsServerIP[CFW_SIM_COUNT][kCids][2];
    UINT8 flowCtrl[CFW_SIM_COUNT];
    INT32 upSum[CFW_SIM_COUNT];
    INT32 downSum[CFW_SIM_COUNT];
    BOOL detachTimerStarted[CFW_SIM_COUNT];
};
extern Tables g;

inline bool ValidCid(UINT8 cid) { return cid >= CFW_GPRS_CID_MIN && cid <= CFW_GPRS_CID_MAX; }
inline UINT32 CidBit(UINT8 cid) { return 1u << (cid - 1); }

// The SIM's procedure of the CID (nCid of its record), 0 when there is none.
HAO FindProc(UINT8 cid, CFW_SIM_ID sim, GPRS_SM_INFO** info = nullptr);

// A definition read into buffers of the largest sizes, to be changed and stored again.
struct LocalDefinition {
    CFW_GPRS_PDPCONT_INFO info;
    UINT8 apn[CFW_GPRS_APN_MAX];
    UINT8 address[CFW_GPRS_PDP_ADDR_MAX];
    UINT8 user[CFW_GPRS_USER_MAX];
    UINT8 password[CFW_GPRS_PASSWORD_MAX];
    LocalDefinition();
};
// CFW_GprsGetPdpCxt into the local buffers; its result.
UINT32 ReadDefinition(UINT8 cid, CFW_SIM_ID sim, LocalDefinition& def);

// Air-interface forms.
// The dotted APN as TS 23.003 labels; the octets written (at most size + 1, and at most `room`),
// 0 for an APN that does not fit.
UINT8 ApnToLabels(const UINT8* apn, UINT8 size, UINT8* out, UINT8 room);
// The PCO value of an activation request: PAP when both user name and password are given,
// then the IPCP request for the DNS servers. Its length.
UINT8 BuildPco(const CFW_GPRS_PDPCONT_INFO& def, UINT8* out, UINT8 room);
// The DNS servers an IPCP container of the PCO names (options 0x81 and 0x83 of length 6); the
// pair keeps what the PCO does not carry, and all of it when the PCO ends inside a container.
void ReadDnsServers(const UINT8* pco, UINT32 length, UINT32 (&pair)[2]);

// The end of a procedure: state 0, the CID given back unless the application keeps it, the
// event posted, the procedure removed.
void EndProcedure(HAO hAo, GPRS_SM_INFO& info, CFW_SIM_ID sim, UINT32 event, UINT32 param2, UINT8 type);
// Posts one packet-data event with the procedure's UTI and callback.
void PostFromProc(HAO hAo, const GPRS_SM_INFO& info, CFW_SIM_ID sim, UINT32 event, UINT32 param1, UINT32 param2,
                  UINT8 type);

// The held-packet store.
UINT8 HeldCount();
UINT32 DroppedCount();
// Counts and traces an uplink packet that is lost.
void CountDropped(UINT16 length, UINT8 cid, CFW_SIM_ID sim, const char* why);

}  // namespace gprs

namespace gprs {
// An API_PSDATA_IND for the procedure's context: the packet goes to the TCP/IP glue as 5022.
void TakeDownlink(HAO hAo, const GPRS_SM_INFO& info, CFW_SIM_ID sim, const CFW_EV& ev);
}  // namespace gprs
