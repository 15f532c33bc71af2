// Call-independent supplementary services as the "SS" task for both SIMs: one context per
// transaction, the framework's SS_ACTION_REQ turned into REGISTER, FACILITY and RELEASE
// COMPLETE on an MM connection, and the network's answers reported to the stack interface task.
#pragma once

#include "cs_types.h"
#include "ss_api.h"
#include "sxs_task.h"

#define SS_MBX 7
#define SS_API_MBX 10
#define SS_NB_SIM 2

// From the stack interface task, and the reports to it.
#define SS_ACTION_REQ 0x00070000u   // api_SsActionReq_t
#define SS_ACTION_CNF 0x00070010u   // api_SsActionCnf_t
#define SS_TI_IND     0x00070011u   // api_SsTIInd_t
#define SS_ERROR_IND  0x00070012u   // api_SsErrorInd_t
#define SS_ACTION_IND 0x00070013u   // api_SsActionInd_t

// The transaction timer, one per transaction: the TI is the timer's data word, the SIM index
// is in bits 29 and 31 of the identifier.
#define SS_TIMER0_EXP    0x40078001u
#define SS_TIMER0_PERIOD (30u * 16384u)

extern "C" {
extern const sxs_TaskParse_t ss_TaskParse;
void ss_Init(void);
void ss_MsgParse(void* Msg);
void ss_EvtParse(u32* Evt);
}
