// The "SMS" task (mailbox 8): point-to-point short messages between the stack interface task and
// mobility management, per SIM a relay layer (SMR MO, SMR MT) over a connection sublayer (SMC MO,
// SMC MT), on a circuit-switched MM connection or over GPRS (MMP_DATA_REQ, LLC SAPI 7). The
// primitives it exchanges with the stack interface task are named in api_msg.h, those with MM
// in itf_mm.h.
#pragma once

#include "cs_types.h"
#include "sxs_task.h"

#define SMS_MBX 8

extern "C" {

extern const sxs_TaskParse_t sms_TaskParse;

void sms_Init(void);
void sms_ParseMsg(void* Msg);
void sms_ParseSignal(u32* Evt);

}
