// Call control as the "CC" task (mailbox 6) for both SIMs: one context per call in the queue
// "CcCtxtQ", each keeping its own state of the one machine cc_Fsm, and the routing of the
// framework's requests, MM's indications, RR's channel mode, the network's CC messages and the
// calls' timers to the call each one concerns. Every call has its own instance of every timer:
// the identifier 0x40068000 + n with the SIM bits, and the call's TI octet as data.
#pragma once

#include "cs_types.h"
#include "sxs_task.h"

#define CC_MBX 6
#define CC_API_MBX 10

// Requests of the framework, relayed by the stack interface task; body octet 0 is the call's
// TI octet (bits 0-2 the value, bit 3 set for a call the network set up), except in the setup.
#define CC_SETUP_REQ         0x00060000u   // api_CcSetupReq_t
#define CC_CALLCONF_REQ      0x00060001u   // api_CcCallConfReq_t
#define CC_ALERT_REQ         0x00060002u   // api_CcAlertReq_t
#define CC_CONNECT_REQ       0x00060003u   // api_CcConnectReq_t
#define CC_DISC_REQ          0x00060004u   // api_CcDiscReq_t
#define CC_REL_REQ           0x00060005u   // api_CcReleaseReq_t
#define CC_RELCMPLT_REQ      0x00060006u   // api_CcReleaseCmpltReq_t
#define CC_STARTDTMF_REQ     0x00060007u
#define CC_STOPDTMF_REQ      0x00060008u
#define CC_CALLHOLD_REQ      0x00060009u
#define CC_CALLRTRV_REQ      0x0006000Au
#define CC_MODIFY_REQ        0x0006000Bu
#define CC_MODIFYCMPLT_REQ   0x0006000Cu
#define CC_MODIFYREJ_REQ     0x0006000Du
#define CC_NOTIFY_REQ        0x0006000Eu
#define CC_FACILITY_REQ      0x0006000Fu
#define CC_USER_INFO_REQ     0x00060010u

// Indications to the stack interface task.
#define CC_TI_IND            0x00060020u   // api_CcTIInd_t: TI of a new mobile-originated call
#define CC_SETUP_IND         0x00060021u
#define CC_CALLPROC_IND      0x00060022u
#define CC_PROG_IND          0x00060023u
#define CC_ALERT_IND         0x00060024u
#define CC_CONNECT_IND       0x00060025u
#define CC_CONNECTACK_IND    0x00060026u
#define CC_DISC_IND          0x00060027u
#define CC_REL_IND           0x00060028u
#define CC_RELCMPLT_IND      0x00060029u
#define CC_ERROR_IND         0x0006002Au
#define CC_CALLHOLD_CNF      0x0006002Bu
#define CC_CALLRTRV_CNF      0x0006002Cu
#define CC_MODIFY_IND        0x0006002Du
#define CC_MODIFYCMPLT_IND   0x0006002Eu
#define CC_MODIFYREJ_IND     0x0006002Fu
#define CC_NOTIFY_IND        0x00060030u
#define CC_AUDIOON_IND       0x00060031u
#define CC_FACILITY_IND      0x00060032u
#define CC_CONG_CTRL_IND     0x00060034u
#define CC_USER_INFO_IND     0x00060035u
#define CC_REESTAB_BEGIN_IND 0x00060036u
#define CC_REESTAB_CNF_IND   0x00060037u

// The calls' timers, in the order of their identifiers (0x40068001 ..).
enum : u32 {
    CC_T303_EXP = 0x40068001u,
    CC_T305_EXP,
    CC_T308_EXP,
    CC_T310_EXP,
    CC_T313_EXP,
    CC_T323_EXP,
    CC_T336_EXP,
    CC_T337_EXP,
    CC_TMPTY_EXP,
    CC_TECT_EXP,
    CC_TS10_EXP,
    CC_TRETRY_EXP,
    CC_TWAITLU_EXP,
};
static_assert(CC_TWAITLU_EXP == 0x4006800Du);

extern "C" {

extern const sxs_TaskParse_t cc_TaskParse;
void cc_Init(void);
void cc_MsgParse(void* Msg);
void cc_EvtParse(u32* Evt);

}
