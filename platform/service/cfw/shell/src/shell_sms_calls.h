// The SMS service's calls that the shell makes while a SIM starts: read the SMS parameters,
// patch the SIM's first message record, count the SIM's messages, or start the SMS service when
// the parameters cannot be read. The SMS service on the SIM defines them.
#pragma once

#include "cfw_types.h"

extern "C" {
UINT32 CFW_SimGetSmsParameters(UINT8 nIndex, UINT16 nUTI, CFW_SIM_ID nSimID);
UINT32 CFW_SimPatch(UINT16 nUTI, CFW_SIM_ID nSimID);
UINT32 CFW_SimGetSmsTotalNum(UINT16 nUTI, CFW_SIM_ID nSimID);
UINT32 CFW_SmsMoInit(UINT16 nUti, CFW_SIM_ID nSimID);
}
