// The toolkit's per-SIM memory of the last fetched command, and the plainest terminal response:
// its command details, the device identities and a general result.
#include <cstring>

#include "cfw_sat.h"
#include "cfw_sim_core.h"
#include "sat_internal.h"

UINT8 CommandDetails[CFW_SIM_COUNT][5] = {{0x81, 0x03, 0x01, 0x01, 0x00}, {0x81, 0x03, 0x01, 0x01, 0x00}};
// Source the terminal (0x82), destination the card (0x81).
UINT8 DeviceIdentities[CFW_SIM_COUNT][4] = {{0x82, 0x02, 0x82, 0x81}, {0x82, 0x02, 0x82, 0x81}};
UINT8 nCommondNum[CFW_SAT_TYPE_ROWS][CFW_SIM_COUNT];
UINT32 gSatPollTimer = 0x78000;
UINT8 gSatFreshComm[CFW_SIM_COUNT];

extern "C" BOOL CFW_GetSATIndFormate(void) { return TRUE; }

extern "C" UINT8 CreateTerminalResponse(UINT8* TerminalResponse, UINT8 nResult, CFW_SIM_ID nSimID)
{
    if (TerminalResponse == nullptr || nSimID >= CFW_SIM_COUNT) { return 0; }
    std::memcpy(TerminalResponse, CommandDetails[nSimID], 5);
    std::memcpy(TerminalResponse + 5, DeviceIdentities[nSimID], 4);
    const UINT8 result[] = {0x83, 0x01, nResult};
    std::memcpy(TerminalResponse + 9, result, sizeof result);
    return sat::kCommonResponseLength;
}

UINT32 sat::AnswerCard(UINT8 nResult, CFW_SIM_ID nSimID)
{
    UINT8 response[kCommonResponseLength];
    const UINT8 n = CreateTerminalResponse(response, nResult, nSimID);
    return SimTerminalResponseReq(response, n, nSimID);
}
