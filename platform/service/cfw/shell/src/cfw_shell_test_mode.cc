// The shell's production test modes. A host tool arms them in the stack's auto-call record before
// a restart: an automatic emergency call (the module has no card) or an automatic answer (a test
// card). Afterwards the record's flag word is the mailbox through which the tool hands over the
// call's result and learns that the calibration data were stored.
#include "calib_m.h"
#include "cfw_cc.h"
#include "cfw_errors.h"
#include "cfw_nw.h"
#include "cos.h"
#include "sap_map.h"
#include "shell_internal.h"
#include "sxs_io.h"

namespace shell {

UINT32 g_TestMode_AutoResponse[CFW_SIM_COUNT];
UINT32 g_TestMode_AutoEMCDial[CFW_SIM_COUNT];
UINT32 g_TestMode_AutoEMCDialNum[CFW_SIM_COUNT];

}  // namespace shell

using namespace shell;

namespace {

constexpr UINT8 kClassAutoCall = 128;
constexpr UINT32 kResultPollMs = 1500;
constexpr UINT32 kRedialWaitMs = 500;
constexpr UINT32 kResultStored = 0x80000000u;
constexpr UINT32 kTicksPerSecond = 16384;
// A call without a number is refused by the call service every time: dial 112.
constexpr UINT8 kEmergencyNumber[2] = {0x11, 0xF2};

struct AutoCallCopy {
    bool taken;          // the record was read (and cleared) once
    bool valid;
    UINT32 flag;
    bool timerStarted;   // the first timer clears the mailbox
};
AutoCallCopy g_copy;

UINT32 Ticks(UINT32 ms)
{
    return static_cast<UINT32>(static_cast<UINT64>(ms) * kTicksPerSecond / 1000u);
}

}  // namespace

namespace shell {

void ForgetTestMode()
{
    g_copy = AutoCallCopy{};
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        g_TestMode_AutoResponse[sim] = g_TestMode_AutoEMCDial[sim] = g_TestMode_AutoEMCDialNum[sim] = 0;
    }
}

void ArmAutoCall(CFW_SIM_ID sim)
{
    Report(sim, kClassAutoCall);
    _SetAutoCallTimer(kResultPollMs, sim);
}

}  // namespace shell

extern "C" BOOL CFW_GetAutoCallFlagFromRam(UINT32* flag_p)
{
    if (!g_copy.taken) {
        STACK_AUTO_CALL_T* rec = stack_GetAutoCallStruct();
        g_copy.taken = true;
        g_copy.valid = rec->validity == CFW_AUTO_CALL_VALID;
        g_copy.flag = rec->flag;
        rec->validity = 0;
        rec->flag = 0;
    }
    if (g_copy.valid && flag_p != nullptr) { *flag_p = g_copy.flag; }
    return g_copy.valid ? TRUE : FALSE;
}

extern "C" UINT8 CFW_GetAutoCallCmd(CFW_SIM_ID /*nSimID*/)
{
    UINT32 flag = 0;
    if (!CFW_GetAutoCallFlagFromRam(&flag)) { return kAutoCallNone; }
    const UINT32 cmd = (flag >> 16) & 0x3u;
    return cmd == kAutoCallEmergency || cmd == kAutoCallAnswer ? static_cast<UINT8>(cmd) : 0;
}

extern "C" BOOL CFW_GetAutoCallFreqBand(UINT8* pBand)
{
    UINT32 flag = 0;
    if (pBand == nullptr || !CFW_GetAutoCallFlagFromRam(&flag)) { return FALSE; }
    const UINT32 bands = (flag >> 18) & 0xFu;
    if (bands == 0) { return FALSE; }
    UINT8 mask = 0;
    if ((bands & 1u) != 0) { mask = 0x20; }        // GSM 850
    if ((bands & 2u) != 0) { mask |= 0x0C; }       // GSM 900 primary and extended
    if ((bands & 4u) != 0) { mask |= 0x40; }       // DCS 1800
    if ((bands & 8u) != 0) { mask |= 0x80; }       // PCS 1900
    *pBand = mask;
    return TRUE;
}

extern "C" void CFW_SetAutoCallResultSavingStatus(UINT32 status)
{
    stack_GetAutoCallStruct()->flag = status | kResultStored;
}

extern "C" BOOL CFW_AutoCallResultAvail(void)
{
    return stack_GetAutoCallStruct()->flag == 1 ? TRUE : FALSE;
}

extern "C" void _SetAutoCallTimer(UINT32 nElapse, CFW_SIM_ID nSimID)
{
    if (nSimID >= CFW_SIM_COUNT) { return; }
    if (!g_copy.timerStarted) {
        g_copy.timerStarted = true;
        stack_GetAutoCallStruct()->flag = 0;
    }
    if (!COS_SetTimerEX(COS_FRAMEWORK_TASK, static_cast<UINT16>(CFW_NW_TIMER_AUTO_CALL + nSimID), 0, Ticks(nElapse))) {
        sxs_fprintf(kErrorTrace, "Shell: auto-call timer of SIM %u not set", nSimID);
    }
}

extern "C" void _AutoCallTimerProc(CFW_SIM_ID nSimID)
{
    if (!CFW_AutoCallResultAvail()) {
        _SetAutoCallTimer(kResultPollMs, nSimID);
        return;
    }
    CFW_SetAutoCallResultSavingStatus(calib_DaemonUsrDataProcess() ? 1u : 0u);
}

extern "C" void CFW_EMCDial(CFW_SIM_ID nSimID)
{
    if (nSimID >= CFW_SIM_COUNT) { return; }
    g_TestMode_AutoEMCDial[nSimID] = 1;
    // A call service that keeps refusing would hold the framework task here for good: the
    // attempts counter bounds every retry, including those that a failed call starts again.
    while (g_TestMode_AutoEMCDialNum[nSimID] < CFW_SHELL_EMC_ATTEMPTS) {
        ++g_TestMode_AutoEMCDialNum[nSimID];
        (void)COS_Sleep(kRedialWaitMs);
        UINT8 number[sizeof kEmergencyNumber] = {kEmergencyNumber[0], kEmergencyNumber[1]};
        const UINT32 r = CFW_CcEmcDial(number, sizeof number, nSimID);
        if (r == ERR_SUCCESS) {
            sxs_fprintf(kTrace, "Shell: test-mode emergency call %u of SIM %u started", g_TestMode_AutoEMCDialNum[nSimID], nSimID);
            return;
        }
    }
    sxs_fprintf(kErrorTrace, "Shell: test-mode emergency call of SIM %u given up after %u attempts", nSimID,
                CFW_SHELL_EMC_ATTEMPTS);
}
