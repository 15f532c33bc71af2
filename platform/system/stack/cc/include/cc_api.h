// The bodies of the call-control requests the framework sends (relayed by the stack interface
// task) and of the indications CC sends back. Lengths count the octets of an IE's contents (no
// IEI, no length octet) and are 0 for an IE that is absent. The layouts are shared with the
// framework, so their sizes are fixed here.
#pragma once

#include <cstddef>

#include "cs_types.h"
#include "ss_api.h"

extern "C" {

// Call-related supplementary-service operations beside the ones of ss_api.h.
constexpr UINT32 api_CrssCallDeflection = 117;
constexpr UINT32 api_CrssUserUserService = 118;

struct api_CrssDeflec_t {
    UINT8 DTNLen;
    UINT8 DTSALen;
    UINT8 DTN[20];    // deflected-to number (called party BCD number contents)
    UINT8 DTSA[21];   // deflected-to subaddress
};

struct api_CrssUUS_t {
    UINT8 ServiceNb;
    UINT8 Required;
};

// The facility part of a request: one call-related operation to invoke or answer.
struct api_CrssFacilityReqIE_t {
    bool StructValid;
    UINT8 InvokeId;
    api_SsOperation_t ss_Operation;
    api_SsCode_t ss_Code;
    api_CrssDeflec_t crss_Deflec;
    struct {
        UINT8 Status;      // 0 invoke, 11 return result, 12 return error
        UINT8 ErrorCode;
        UINT8 UUSNb;
        api_CrssUUS_t crss_UUS[3];
    } UUS;
};

struct api_CrssChargInfo_t {
    UINT16 e1, e2, e3, e4, e5, e6, e7;   // 0xFFFF: absent
};

struct api_CrssPartyAddr_t {
    UINT8 NumLen;
    UINT8 SubAddLen;
    UINT8 Num[20];
    UINT8 SubAdd[21];
};

struct api_CrssECTInd_t {
    bool ECTCallState;
    bool RdnPresent;
    union {
        bool PresentationRestricted;
        bool NberNotAvaiDueToInterworking;
        api_CrssPartyAddr_t PAA;   // presentation allowed address
        api_CrssPartyAddr_t PRA;   // presentation restricted address
    } Rdn;
};

struct api_CrssNameInd_t {
    bool PresentationRestricted;
    bool NameUnavailable;
    bool NamePresAllowedPresent;
    bool NamePresRestrictedPresent;
    struct {
        UINT32 LenInChar;
        UINT8 NameString[160];
    } Nameset;
};

struct api_CrssErrorInd_t {
    UINT8 Cause;   // 0xA3 return error, 0xA4 reject
    UINT8 Code;    // error code or problem code
    UINT8 ProblemCodeTag;
};

// The facility part of an indication; StructValid 0 when the network sent no Facility IE.
struct api_CrssFacilityIndIE_t {
    bool StructValid;
    UINT8 Status;
    UINT8 InvokeId;
    api_SsOperation_t ss_Operation;
    api_SsCode_t ss_Code;
    api_CrssChargInfo_t crss_ChargInfo;
    api_CrssECTInd_t crss_ECTIndicator;
    api_CrssNameInd_t crss_NameIndcator;
    api_CrssUUS_t crss_UUS;
    api_CrssErrorInd_t crss_ErrorInd;
};

// ---- Requests (TI: the call's TI octet, except in the setup request) ----

struct api_CcSetupReq_t {
    UINT8 CallType;   // 1 normal call, 2 emergency call
    UINT8 CLIRSuppression;
    UINT8 CLIRInvocation;
    UINT8 CPNLen;
    UINT8 CPSALen;
    UINT8 Bearer1Len;
    UINT8 Bearer2Len;
    UINT8 UserUserLen;
    UINT8 Bearer1[14];
    UINT8 Bearer2[14];
    UINT8 CalledPartyNb[41];
    UINT8 CalledPartySubAdd[21];
    UINT8 UserUser[33];
    api_CrssFacilityReqIE_t Facility;
};

struct api_CcCallConfReq_t {
    UINT8 TI;
    UINT8 Bearer1Len;
    UINT8 Bearer2Len;
    UINT8 CauseLen;
    UINT8 Bearer1[14];
    UINT8 Bearer2[14];
    UINT8 Cause[30];
};

struct api_CcAlertReq_t {
    UINT8 TI;
    UINT8 UserUserLen;
    UINT8 UserUser[129];
    api_CrssFacilityReqIE_t Facility;
};

struct api_CcConnectReq_t {
    UINT8 TI;
    UINT8 CSALen;
    UINT8 UserUserLen;
    UINT8 ConnectedSubAdd[21];
    UINT8 UserUser[129];
    api_CrssFacilityReqIE_t Facility;
};

struct api_CcDiscReq_t {
    UINT8 TI;
    UINT8 CauseLen;
    UINT8 UserUserLen;
    UINT8 Cause[30];
    UINT8 UserUser[129];
    api_CrssFacilityReqIE_t Facility;
};

struct api_CcReleaseReq_t {
    UINT8 TI;
    UINT8 Cause1Len;
    UINT8 Cause2Len;
    UINT8 UserUserLen;
    UINT8 Cause1[30];
    UINT8 Cause2[30];
    UINT8 UserUser[129];
};

struct api_CcReleaseCmpltReq_t {
    UINT8 TI;
    UINT8 CauseLen;
    UINT8 UserUserLen;
    UINT8 Cause[30];
    UINT8 UserUser[129];
};

struct api_CcModifyRejReq_t {
    UINT8 TI;
    UINT8 CauseLen;
    UINT8 Cause[30];
};

struct api_CcFacilityReq_t {
    UINT8 TI;
    api_CrssFacilityReqIE_t Facility;
};

struct api_CcUserInfoReq_t {
    UINT8 TI;
    UINT8 UserUserLen;
    UINT8 MoreData;
    UINT8 UserUser[129];
};

// ---- Indications ----

struct api_CcTIInd_t {
    UINT8 TI;
};

struct api_CcSetupInd_t {
    UINT8 TI;
    UINT8 CPNLen;
    UINT8 CPSALen;
    UINT8 RPNLen;
    UINT8 RPSALen;
    UINT8 Bearer1Len;
    UINT8 Bearer2Len;
    UINT8 Signal;         // 255 when absent
    UINT8 Alert;          // alerting pattern, 255 when absent
    UINT8 CauseOfNoCLI;   // 128 when absent
    UINT8 UserUserLen;
    UINT8 ProgressInd[2];
    UINT8 Bearer1[14];
    UINT8 Bearer2[14];
    UINT8 CallingPartyNb[12];
    UINT8 CallingPartySubAdd[21];
    UINT8 RedirectingPartyNb[12];
    UINT8 RedirectingPartySubAdd[21];
    UINT8 UserUser[33];
    api_CrssFacilityIndIE_t Facility;
};

struct api_CcCallProcInd_t {
    UINT8 TI;
    UINT8 Bearer1Len;
    UINT8 Bearer2Len;
    UINT8 NwkCcCap;       // 255 when absent
    UINT8 ProgressInd[2];
    UINT8 Bearer1[14];
    UINT8 Bearer2[14];
    api_CrssFacilityIndIE_t Facility;
};

struct api_CcProgressInd_t {
    UINT8 TI;
    UINT8 UserUserLen;
    UINT8 ProgressInd[2];
    UINT8 UserUser[129];
};

struct api_CcAlertInd_t {
    UINT8 TI;
    UINT8 UserUserLen;
    UINT8 ProgressInd[2];
    UINT8 UserUser[129];
    api_CrssFacilityIndIE_t Facility;
};

struct api_CcConnectInd_t {
    UINT8 TI;
    UINT8 CNLen;
    UINT8 CSALen;
    UINT8 UserUserLen;
    UINT8 ProgressInd[2];
    UINT8 ConnectedNb[12];
    UINT8 ConnectedSubAdd[21];
    UINT8 UserUser[129];
    api_CrssFacilityIndIE_t Facility;
};

struct api_CcDiscInd_t {
    UINT8 TI;
    UINT8 CauseLen;
    UINT8 UserUserLen;
    UINT8 ProgressInd[2];
    UINT8 Cause[30];
    UINT8 UserUser[129];
    api_CrssFacilityIndIE_t Facility;
};

struct api_CcReleaseInd_t {
    UINT8 TI;
    UINT8 Cause1Len;
    UINT8 Cause2Len;
    UINT8 UserUserLen;
    UINT8 Cause1[30];
    UINT8 Cause2[30];
    UINT8 UserUser[129];
    api_CrssFacilityIndIE_t Facility;
};

struct api_CcReleaseCmpltInd_t {
    UINT8 TI;
    UINT8 CauseLen;
    UINT8 UserUserLen;
    UINT8 Cause[30];
    UINT8 UserUser[129];
    api_CrssFacilityIndIE_t Facility;
};

// CC_ERROR_IND.Cause: why a call ended or a request was refused.
enum : UINT8 {
    CC_ERR_RELEASED = 0,        // RELEASE in U19, or T308 expired twice
    CC_ERR_MM_CONNECTION = 1,   // MM connection failed or lost, T303 in U0.1
    CC_ERR_NOT_ALLOWED = 2,     // no free TI; a request the state does not allow
    CC_ERR_HOLD_REJ = 5,
    CC_ERR_RTRV_REJ = 6,
    CC_ERR_TIMER = 7,           // cleared on a timer expiry
    CC_ERR_PROTOCOL = 8,        // protocol error; disconnect request in U0.1
    CC_ERR_DTMF_FULL = 10,
};

struct api_CcErrorInd_t {
    UINT8 TI;
    UINT8 Cause;
    UINT8 NwkCauseLen;
    UINT8 NwkCause[30];
};

struct api_CcModifyRejInd_t {
    UINT8 TI;
    UINT8 CauseLen;
    UINT8 Cause[30];
};

struct api_CcCongCtrlInd_t {
    UINT8 TI;
    UINT8 CongLevel;   // 0 receiver ready, 15 receiver not ready
    UINT8 CauseLen;
    UINT8 Cause[30];
};

struct api_CcFacilityInd_t {
    UINT8 TI;
    api_CrssFacilityIndIE_t Facility[2];
};

struct api_CcUserInfoInd_t {
    UINT8 TI;
    UINT8 UserUserLen;
    UINT8 MoreData;
    UINT8 UserUser[129];
};

}  // extern "C"

// Shared with the framework: sizes as it allocates them.
static_assert(sizeof(api_CrssFacilityReqIE_t) == 64 && offsetof(api_CrssFacilityReqIE_t, crss_Deflec) == 12);
static_assert(sizeof(api_CrssFacilityIndIE_t) == 248 && offsetof(api_CrssFacilityIndIE_t, crss_ChargInfo) == 12);
static_assert(sizeof(api_CcSetupReq_t) == 196 && offsetof(api_CcSetupReq_t, Facility) == 132);
static_assert(sizeof(api_CcConnectReq_t) == 220 && sizeof(api_CcFacilityReq_t) == 68);
static_assert(sizeof(api_CcSetupInd_t) == 388 && sizeof(api_CcCallProcInd_t) == 284);
static_assert(sizeof(api_CcProgressInd_t) == 133 && sizeof(api_CcAlertInd_t) == 384);
static_assert(sizeof(api_CcConnectInd_t) == 416 && sizeof(api_CcDiscInd_t) == 412);
static_assert(sizeof(api_CcReleaseInd_t) == 444 && sizeof(api_CcReleaseCmpltInd_t) == 412);
static_assert(sizeof(api_CcErrorInd_t) == 33 && sizeof(api_CcFacilityInd_t) == 500);
static_assert(sizeof(api_CcModifyRejReq_t) == 32 && sizeof(api_CcModifyRejInd_t) == 32);
static_assert(sizeof(api_CcUserInfoInd_t) == 132 && sizeof(api_CcCongCtrlInd_t) == 33);
