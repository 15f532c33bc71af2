// What the USSD files share: the dialogue record, the message builders and the reports.
#pragma once

#include <cstring>

#include "cfw_aom.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_ss.h"
#include "cfw_stack_msgs.h"
#include "cfw_task.h"
#include "cos.h"
#include "ss_api.h"
#include "ss_rx_msg.h"
#include "sxs_io.h"

// The record of one dialogue: the user data of its procedure.
struct SS_SM_INFO {
    UINT8 nTI;
    UINT8 nIndex;
    UINT16 nUTI_Mmi;
    void* pMsg;   // the API_SS_ACTION_REQ body to send at the next start
    UINT8 nClass;
    UINT8 nUSSDFlag;
    UINT16 nApi_SS_Code;
    UINT16 nApi_SS_Operation;
};

extern "C" {
UINT32 CFW_SendFacilityMsg(CFW_SIM_ID nSimID, UINT8 nTI);
UINT32 CFW_SendRelComMsg(CFW_SIM_ID nSimID, UINT8 nTI);
HAO CFW_SsMtReg(CFW_EV* pEvent);
UINT32 CFW_SsAoProc(HAO hAo, CFW_EV* pEvent);
UINT32 CFW_SsMtAoProc(HAO hAo, CFW_EV* pEvent);
UINT32 ss_Api_Cnf_No_Retresult(HAO hAo, const api_SsActionCnf_t* pCnf, SS_SM_INFO* proc);
UINT32 ss_Api_Err_Ind(HAO hAo, const api_SsErrorInd_t* pErr, SS_SM_INFO* proc);
}

namespace cfw_ss {

constexpr UINT8 kNoTi = 0xFF;
constexpr UINT32 kStateOpen = 48;
constexpr UINT32 kTrace = SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(2);

inline SS_SM_INFO* RecordOf(HAO hAo) { return static_cast<SS_SM_INFO*>(CFW_GetAoUserData(hAo)); }

inline CFW_SIM_ID SimOf(HAO hAo)
{
    CFW_SIM_ID sim = 0;
    (void)CFW_GetSimID(hAo, &sim);
    return sim;
}

inline UINT32 TransOf(HAO hAo) { return CFW_GetAoEventTrans(hAo); }

inline bool IsUssd(UINT32 code) { return code == ss_USSD_V2 || code == ss_USSD_V1; }

// A zeroed API_SS_ACTION_REQ body; nullptr without memory.
api_SsActionReq_t* NewActionBody(UINT32 operation, UINT32 code, UINT32 messageType, UINT32 component, UINT8 ti);

// The string of a network message for the application: record and string in one block, the
// string cut at its field. nullptr without memory.
CFW_SS_USSD_IND_INFO* NewInfo(const UINT8* string, UINT32 length, UINT8 option, UINT8 dcs, UINT32 extra);

// The string a report carries (phase 2 with its coding scheme, phase 1 as IA5) as an info;
// nullptr without memory.
CFW_SS_USSD_IND_INFO* InfoOf(const api_SsActionCnf_t& cnf, UINT8 option, UINT32 extra = 0);

// Posts 612 with the info of the report, or 612 (operation | code << 16, 14, 0xFA) without
// memory; false then.
bool PostString(HAO hAo, const api_SsActionCnf_t& cnf, UINT8 option);

inline UINT32 OperationAndCode(UINT32 operation, UINT32 code) { return operation | code << 16; }

inline void End(HAO hAo) { (void)CFW_UnRegisterAO(CFW_SS_SRV_ID, hAo); }
inline void Claim(HAO hAo) { (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED); }
inline void Decline(HAO hAo) { (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED); }

template <typename T>
const T* Body(const CFW_EV* ev)
{
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(ev->nParam1));
}

// Sends the record's pending body; true when it was a RELEASE COMPLETE.
bool SendPending(HAO hAo, SS_SM_INFO* rec);

// The reports common to both kinds of dialogue (TI, errors, results) in the open state; false
// when the message is left to the next procedure.
bool OpenDialogue(HAO hAo, SS_SM_INFO* rec, const CFW_EV* ev, bool network);

}  // namespace cfw_ss
