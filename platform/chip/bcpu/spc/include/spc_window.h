// The control layer's processing of one captured window of each kind the receive dispatch hands
// it: monitoring power, the SCH, a half of the FCCH search's capture.
#pragma once

#include "cs_types.h"

extern "C" {
// Power of monitoring capture `index` of the frame into the result slot's monRes[winIdx].
void spc_MonitoringProcess(UINT8 index, UINT8 winIdx);
// Decodes the SCH capture into the mailbox's SCH result and raises its interrupt.
void spc_SchProcess(void);
// One capture half of the FCCH search; the main processor polls its result.
void spc_FcchProcess(void);
}
