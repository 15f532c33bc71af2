// What the network service's files share: the procedure record, the per-SIM state, the static
// procedure's lookup and the helpers that register, end and answer procedures.
#pragma once

#include "cfw_aom.h"
#include "cfw_errors.h"
#include "cfw_nw.h"
#include "api_stop.h"
#include "cfw_stack_msgs.h"
#include "rr_api_reports.h"
#include "sxs_io.h"

#pragma pack(push, 1)
typedef struct { u8 Band; u8 Plmn[3]; u8 bLockArf; } api_StartReq_t;
typedef struct { u8 PowerOff; } api_StopReq_t;
typedef struct { u8 Rssi; u8 RxQual; } api_QualReportCnf_t;
typedef struct { u8 PlmnId[3]; } api_NwSelReq_t;
#pragma pack(pop)

// A procedure's record: the static procedure's (one per SIM, bStaticAO set) or a request's.
struct NW_SM_INFO {
    UINT32 nMsgId;              // request records: the API_ request to send
    UINT8 nNetMode;             // 0 automatic, 1 manual, 4 manual then the preferred list
    UINT8 nNetModeEx;           // the mode last sent to the stack; 0 after every stop
    UINT8 Rssi;                 // 0-31, 99 unknown
    UINT8 Ber;                  // 0-7, 99 unknown
    CFW_NW_STATUS_INFO sStatusInfo;
    CFW_NW_STATUS_INFO sGprsStatusInfo;
    UINT8 nOperatorId[6];       // the registered operator
    UINT8 nAttOperatorId[6];    // the operator of the last manual selection
    BOOL bStaticAO;
    BOOL bReselNW;              // a registration request waits for its result
    UINT32 nCOPSUTI;            // transaction word of the last selection sent (504)
    UINT32 nBandUTI;            // transaction word of the band request (501)
    UINT32 nAttachUTI;          // transaction word of the last attach request (852)
    UINT8 nBand;                // band set of the stack start
    BOOL bDetached;             // the stack was stopped, or is restarted for a registration
    BOOL bChangeBand;
    BOOL bNetAvailable;         // the last CS report said registered
    UINT16 nReselUTI;           // UTI of the last CFW_NwSetRegistration
    BOOL bRoaming;
    UINT8 nGprsAttState;        // 1 attached (or attach sent), 0 detached
    UINT8 nAttach;              // pending packet request: 1 attach, 0 detach, 255 none
    UINT8 nCsStatusIndCount;    // after a restart for a registration: 0 until one report was skipped
    UINT8 DetachType;           // request records: the detach request's body
    UINT8 AttachType;           // request records: the attach request's body
    BOOL bPowerOffReq;          // request records: the stop's PowerOff
    BOOL bTimerneed;            // the preferred-list timer runs
    BOOL bTimeDeleted;          // list records: that timer was stopped for this list
    BOOL bPowerOff;             // a power-off stop was confirmed
    api_StopCnf_t StopDetach;   // what the last stop's confirmation said of the detaches
    BOOL bStopDetachKnown;      // it said something (a confirmation without a body does not)
    UINT8 nStpCause;            // why the stack is stopped: 0 none, 1 deregistration, 2 band, 3 power off
    UINT8 nAppStatus;           // the CS status the application last heard of; 0 none since the last stop
    UINT8 nAppCause;            // and the refusal's cause with it
    COS_CALLBACK_FUNC_T func;   // the packet-data path's callback of the next attach result
};

// The hold-back of CS reports of status 0 while packet data is active.
struct NW_CS_DELAY_INFO {
    BOOL nFrstNCvFlag;          // no report is held
    BOOL nTimeFlag;             // clear while a held report is on its way back
    UINT32 nDelayTime;          // ticks; 0 switches the hold-back off
    api_NwCsRegStatusInd_t nCSInfo;   // the last report of status 0 or 2
};

namespace nw {

constexpr UINT32 kTrace = SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(1);
constexpr UINT32 kErrorTrace = SXS_TRC_MODULE(25) | SXS_TRC_FORCE;
constexpr UINT32 kNoStaticProc = 0xFFFFFFFFu;
constexpr UINT8 kNoPacketRequest = 255;
constexpr UINT8 kNoMeasure = 99;

enum StopCause : UINT8 { kStopNone = 0, kStopDeregister = 1, kStopBand = 2, kStopPowerOff = 3 };

extern NW_CS_DELAY_INFO gCSDelayInfo[CFW_SIM_COUNT];
extern BOOL gNWTimerOutFlag[CFW_SIM_COUNT];

// Whether the SIM's communication is on: the stored mode, and never for the second SIM, which
// the board has no slot for.
bool CommunicationOn(CFW_SIM_ID sim);

// The SIM's static procedure and its record; 0 / nullptr before CFW_NwInit.
HAO StaticHandle(CFW_SIM_ID sim);
NW_SM_INFO* StaticRecord(CFW_SIM_ID sim);
// The static procedure's state (a static procedure not started yet counts as stopped).
UINT32 StaticState(CFW_SIM_ID sim);
void SetStaticState(CFW_SIM_ID sim, UINT32 state);

// Registers a request procedure of the service for the SIM with a copy of `init` (filled before
// the procedure can start), the UTI (mode 0), set to start; false without memory.
bool NewRequest(const NW_SM_INFO& init, UINT16 uti, CFW_SIM_ID sim);
// A zeroed request record for the API_ request.
NW_SM_INFO RequestFor(UINT32 msgId);
// The procedure's transaction word with the SIM in bits 24-31.
UINT32 TransOf(HAO hAo, CFW_SIM_ID sim);
void Remove(HAO hAo);
void Post(UINT32 id, UINT32 p1, UINT32 p2, UINT32 trans, UINT8 type);
// A heap copy of the six-digit operator id (the receiver frees it); 0 without memory.
UINT32 OperatorCopy(const UINT8* id);
// Sends an API_ request with a body of `size` bytes copied from `body` (or none).
UINT32 SendRequest(UINT32 msgId, const void* body, UINT16 size, CFW_SIM_ID sim);

// The start of a request procedure and the messages of the static or a request procedure.
void StartRequest(HAO hAo, NW_SM_INFO& req, CFW_SIM_ID sim);
void StaticMessage(HAO hAo, NW_SM_INFO& st, const CFW_EV& ev, UINT32 bodyLen, CFW_SIM_ID sim);
void RequestMessage(HAO hAo, NW_SM_INFO& req, const CFW_EV& ev, UINT32 bodyLen, CFW_SIM_ID sim);
void ListResult(HAO hAo, NW_SM_INFO& req, const UINT8* body, UINT32 bodyLen, CFW_SIM_ID sim);
void ListAbort(HAO hAo, const UINT8* body, UINT32 bodyLen, CFW_SIM_ID sim);

// Registration reports.
UINT32 CFW_NWDelay(HAO hAo, const CFW_EV* pEvent, UINT32 bodyLen);
UINT32 CFW_NwCsStatusConf(api_NwCsRegStatusInd_t* pCsRegStatus, NW_SM_INFO* pSmInfo, CFW_SIM_ID nSimID);
UINT32 CFW_ChangeRoamByPLMNName(api_NwCsRegStatusInd_t* pCsRegStatus, const UINT8* nOperatorId, CFW_SIM_ID nSimID);
UINT32 CFW_NwPsStatusConf(const api_NwPsRegStatusInd_t* pPsRegStatus, NW_SM_INFO* pSmInfo, UINT32 nUTI, CFW_SIM_ID nSimID);
UINT32 CFW_NwQualReportConf(const api_QualReportCnf_t* pQualReport, NW_SM_INFO* pSmInfo, CFW_SIM_ID nSimID);
UINT32 _SendNetWorkInfo2Uplayer(const CFW_NW_NETWORK_INFO* nEvParam, CFW_SIM_ID nSimID);
UINT8 NetStatusApi2At(UINT8 nStatusApi, BOOL bRoaming);
UINT8 GprsStatusApi2At(UINT8 nStatusApi, BOOL bRoaming);
// Level 0-31 from the stack's Rssi (a positive dBm magnitude).
UINT8 LevelOfRssi(UINT8 rssi);

// What the last stop of the SIM did about its detaches, by its confirmation: each owed detach
// sent, one owed and not sent, nothing registered to detach, or not told.
enum class StopDetaches : UINT8 { kSent, kNotSent, kNothingOwed, kUnknown };
StopDetaches StopDetachesOf(const NW_SM_INFO& st);

}  // namespace nw
