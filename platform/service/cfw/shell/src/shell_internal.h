// The power-on shell's per-SIM state, shared by its event procedure and its test mode.
#pragma once

#include "cfw_cfg.h"
#include "cfw_shell.h"
#include "sxs_io.h"

namespace shell {

constexpr UINT32 kTrace = SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(1);
constexpr UINT32 kErrorTrace = SXS_TRC_MODULE(25) | SXS_TRC_FORCE;

// The shell's next step for a SIM.
enum class Step : UINT8 {
    ReadSmsParameters = 1,
    ReportStartDone = 2,
    ReadImsi = 4,
    WaitFirstRegistration = 6,
    AutoAnswer = 7,
    Nothing = 255,
};

struct SimState {
    Step step;
    BOOL nwReported;        // network seen once after a normal stage 3
    BOOL imsiRequested;
    BOOL satIndicated;      // a toolkit indication was seen
    BOOL satStartDone;
    BOOL emergencyPossible; // registered, roaming or denied
    BOOL noCard;            // test mode: no card, waiting for emergency service
    BOOL testCard;
    UINT32 init3Param2;     // second parameter of the last stage-3 report
    CFW_SMS_PARAMETER smsParameters;   // the default set while the SIM completes it
};

extern SimState g_sim[CFW_SIM_COUNT];

// EV_CFW_INIT_IND of `reportClass` for the application (UTI 0).
void Report(CFW_SIM_ID sim, UINT8 reportClass, UINT32 p1 = 0, UINT32 p2 = 0);

// Test mode: the command of the auto-call record, read once.
constexpr UINT8 kAutoCallEmergency = 1;
constexpr UINT8 kAutoCallAnswer = 2;
constexpr UINT8 kAutoCallNone = 255;
// Test-mode flags of each SIM: automatic answer armed, emergency dial started, its attempts.
extern UINT32 g_TestMode_AutoResponse[CFW_SIM_COUNT];
extern UINT32 g_TestMode_AutoEMCDial[CFW_SIM_COUNT];
extern UINT32 g_TestMode_AutoEMCDialNum[CFW_SIM_COUNT];
// Forgets the test mode (the framework task's start after a chip reset).
void ForgetTestMode();

// Arms the class-128 report and the result timer of the automatic emergency call.
void ArmAutoCall(CFW_SIM_ID sim);

}  // namespace shell
