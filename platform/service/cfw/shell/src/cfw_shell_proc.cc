// The power-on shell: the framework's default procedure. It follows each SIM's start as the SIM
// service reports it under UTI 0x100, starts the next step, and reports the milestones to the
// application as EV_CFW_INIT_IND.
#include <cstring>

#include "api_sim.h"
#include "cfw_aom.h"
#include "cfw_cc.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cos.h"
#include "cfw_nw.h"
#include "cfw_sat.h"
#include "cfw_sim.h"
#include "cfw_sim_core.h"
#include "cfw_sms.h"
#include "cfw_sms_sim.h"
#include "cfw_task.h"
#include "dm.h"
#include "sap_cust.h"
#include "shell_internal.h"
#include "sxs_io.h"

namespace shell {

// Progress of each SIM's start, indexed by the SIM number an event carries in nFlag.
SimState g_sim[CFW_SIM_COUNT];

}  // namespace shell

using namespace shell;

namespace {


// SIM service codes of EV_CFW_SIM_STATUS_IND.
enum SimCode : UINT32 {
    kPin1Required = 2,
    kPuk1Required = 3,
    kStage1NoMemory = 16,
    kNoCard = 17,
    kPinExhausted = 18,
    kReadyWithoutPin = 20,
    kResetAnswered = 21,
    kStage1Done = 22,
    kMandatoryFileMissing = 24,
    kCardUnusable = 25,
    kTestCardReady = 26,
    kNormalCardReady = 27,
    kCardRemoved = 28,
    kSimCode32 = 32,
};

// Flag words of the class-2, class-4 and class-8 reports.
constexpr UINT32 kPinExhaustedFlag = 4, kPin1Flag = 8, kPuk1Flag = 16, kNoPinFlag = 32;
// Raised in the class-4 word when the toolkit sends a command, and lowered again when its
// activation is refused.
constexpr UINT32 kSatCommandFlag = 0x2000;
constexpr UINT32 kCode32Flag = 0x80, kFileMissingFlag = 0x100, kUnusableFlag = 0x200,
                 kTestCardFlag = 0x400, kNormalCardFlag = 0x800, kCardChangedFlag = 0x1000;

// Report classes.
constexpr UINT8 kClassNoCard = 1, kClassPin = 2, kClassSat = 4, kClassFiles = 8, kClassSms = 16,
                kClassStartDone = 32, kClassNetwork = 64, kClassAutoCall = 128,
                kClassNoMemory = 129, kClassRemoved = 130;

constexpr UINT8 kFailure = 0xF0;
// An activation answer with this value is not reported to the application as a toolkit failure,
// but stage 3 is started all the same.
constexpr UINT32 kSatBusy = 51;
constexpr UINT32 kSwPinBlocked = 0x63C0, kSwPinExhausted = 0x9840;
constexpr UINT8 kRegStatusType = 2;
constexpr UINT8 kSmsMessagesCounted = 16, kSmsCountFailed = 17, kSmsStarted = 32, kSmsStartFailed = 33;

// A refusal is only traced: no caller learns of it, and the shell's step stays as it was.
void Stage3(CFW_SIM_ID sim)
{
    if (const UINT32 r = CFW_SimInitStage3(sim); r != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "Shell: stage 3 of SIM %u not started: 0x%x", sim, r);
    }
}

// A refused stage 1 does not end the start; the SIM goes straight to stage 3, without the toolkit
// activation that follows stage 1.
void Stage1Else3(CFW_SIM_ID sim)
{
    if (CFW_SimInitStage1(sim) != ERR_SUCCESS) { Stage3(sim); }
}

// Result of the SIM status part: CFW_SHELL_DONE, or with the error of an open that failed.
UINT32 OnSimStatus(const CFW_EV& ev, CFW_SIM_ID sim)
{
    SimState& st = g_sim[sim];
    switch (ev.nParam1) {
    case kPin1Required:
    case kPuk1Required:
        (void)DM_KeyboardInit();
        // The bits add up over successive requests: from an empty word, a PIN request reports 8
        // and a PUK request after it reports 24.
        g_SimInit1Status[sim] |= ev.nParam1 == kPin1Required ? kPin1Flag : kPuk1Flag;
        Report(sim, kClassPin, g_SimInit1Status[sim], ev.nParam2);
        break;
    case kStage1NoMemory:
        Report(sim, kClassNoMemory);
        break;
    case kNoCard: {
        (void)DM_KeyboardInit();
        Report(sim, kClassNoCard);
        // Cleared after the report, so a card that appears later does not inherit the flags of the
        // one before.
        g_SimInit1Status[sim] = g_SimInit2Status[sim] = g_SimInit3Status[sim] = 0;
        const UINT8 cmd = CFW_GetAutoCallCmd(sim);
        if (cmd == kAutoCallEmergency) { PM_ProLPMDisable(); }
        // The emergency call needs both a missing card and a usable network, and these can come in
        // either order. If the network is already usable, the timer is armed here; if not, noCard
        // remembers the missing card and OnRegistration arms the timer later.
        if (cmd == kAutoCallEmergency && st.emergencyPossible) {
            ArmAutoCall(sim);
        } else if (!st.emergencyPossible) {
            st.noCard = TRUE;
        }
        break;
    }
    case kPinExhausted:
        g_SimInit1Status[sim] |= kPinExhaustedFlag;
        Report(sim, kClassPin, g_SimInit1Status[sim], ev.nParam2);
        // Cleared once reported, so the next PIN report starts from an empty word: 20 after a PUK
        // request, then 32 alone for a card without a PIN.
        g_SimInit1Status[sim] = 0;
        break;
    case kReadyWithoutPin:
        g_SimInit1Status[sim] |= kNoPinFlag;
        Report(sim, kClassPin, g_SimInit1Status[sim], ev.nParam2);
        // No PIN answer will follow for this card, so stage 1 starts here. A card with a PIN gets
        // there through EV_CFW_SIM_ENTER_AUTH_RSP.
        Stage1Else3(sim);
        break;
    case kStage1Done:
        // When stage 2 returns true and the toolkit activation is accepted, stage 3 waits for the
        // toolkit's events in CFW_ShellProc. On the other two paths nothing later would start it,
        // so it is started here.
        if (CFW_SimInitStage2(sim)) {
            if (CFW_SatActivation(0, CFW_SHELL_UTI, sim) != ERR_SUCCESS) { Stage3(sim); }
        } else {
            Stage3(sim);
        }
        break;
    case kMandatoryFileMissing:
    case kCardUnusable:
        g_SimInit3Status[sim] |= ev.nParam1 == kMandatoryFileMissing ? kFileMissingFlag : kUnusableFlag;
        Report(sim, kClassFiles, g_SimInit3Status[sim]);
        break;
    case kTestCardReady: {
        g_SimInit3Status[sim] |= kTestCardFlag;
        // On failure the step is left unchanged, so the shell does not wait for a registration of
        // a card the stack was not told about.
        if (const UINT32 r = SimOpenInd(sim); r != ERR_SUCCESS) {
            sxs_fprintf(kErrorTrace, "Shell: test card of SIM %u not opened: 0x%x", sim, r);
            return CFW_SHELL_DONE | r;
        }
        // A test card skips the IMSI and message steps; the next registration report is its
        // milestone.
        st.step = Step::WaitFirstRegistration;
        st.testCard = TRUE;
        if (CFW_GetAutoCallCmd(sim) == kAutoCallAnswer) { PM_ProLPMDisable(); }
        break;
    }
    case kNormalCardReady: {
        // Drops bits 6 and 7, and with them an earlier kCode32Flag, before the card is marked
        // ready: 0x180 becomes 0x900.
        g_SimInit3Status[sim] = (g_SimInit3Status[sim] & ~0xC0u) | kNormalCardFlag;
        // Kept for the class-8 report, which goes out only when the IMSI answer arrives in
        // OnProviderId.
        st.init3Param2 = ev.nParam2;
        CFW_COMM_MODE mode = CFW_ENABLE_COMM;
        // An unreadable mode counts as enabled, whatever the failed call left in the variable, so
        // the card is still opened to the stack.
        if (CFW_GetComm(&mode, sim) != ERR_SUCCESS) { mode = CFW_ENABLE_COMM; }
        // In flight mode the stack is not told about the card, but the IMSI is still read.
        if (mode == CFW_ENABLE_COMM) {
            if (const UINT32 r = SimOpenInd(sim); r != ERR_SUCCESS) {
                sxs_fprintf(kErrorTrace, "Shell: SIM %u not opened to the stack: 0x%x", sim, r);
                // The step is set before the error is returned, because CFW_ShellProc still calls
                // TakeNextStep afterwards and the IMSI is read even though the open failed.
                st.step = Step::ReadImsi;
                return CFW_SHELL_DONE | r;
            }
        }
        st.step = Step::ReadImsi;
        break;
    }
    case kCardRemoved:
        Report(sim, kClassRemoved);
        CFW_SimUnRegisterAll(sim);
        break;
    case kSimCode32:
        g_SimInit3Status[sim] |= kCode32Flag;
        break;
    case kResetAnswered:
    default:
        break;
    }
    return CFW_SHELL_DONE;
}

// The class-8 report and the move to the SMS parameters happen on success and failure alike, so an
// unreadable IMSI does not stall the start. Only a successful answer carries a buffer in nParam1,
// which is freed here.
void OnProviderId(const CFW_EV& ev, CFW_SIM_ID sim)
{
    SimState& st = g_sim[sim];
    if (ev.nType == 0) {
        UINT8 imsi[10] = {};
        // The SIM service marks in byte 9 that the card's IMSI differs from the stored one.
        const bool changed = CFW_CfgGetIMSI(imsi, sim) == ERR_SUCCESS && imsi[9] != 0;
        st.smsParameters.bSimChange = changed ? 1 : 0;
        if (changed) { g_SimInit3Status[sim] |= kCardChangedFlag; }
        (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(ev.nParam1)));
    }
    Report(sim, kClassFiles, g_SimInit3Status[sim], st.init3Param2);
    st.step = Step::ReadSmsParameters;
}

void OnSmsParameters(const CFW_EV& ev, CFW_SIM_ID sim)
{
    SimState& st = g_sim[sim];
    // nParam1 is the address of a buffer that this handler must free; it has to hold at least as
    // many bytes as nNumber.
    if (ev.nType == 0 && ev.nParam1 != 0) {
        const auto* params = reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(ev.nParam1));
        std::memcpy(st.smsParameters.nNumber, params, sizeof st.smsParameters.nNumber);
        // A number starting with 0xFF counts as absent and becomes 0, and a number starting with 0
        // is not stored, so the configured default stays in place.
        if (st.smsParameters.nNumber[0] == 0xFF) { st.smsParameters.nNumber[0] = 0; }
        if (st.smsParameters.nNumber[0] != 0) { (void)CFW_CfgSetDefaultSmsParam(&st.smsParameters, sim); }
        (void)CSW_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(ev.nParam1)));
    }
    // Requested even when the parameters could not be read, because its answer is what starts the
    // counting of the messages.
    if (const UINT32 r = CFW_SimPatch(CFW_SHELL_UTI, sim); r != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "Shell: message record of SIM %u not patched: 0x%x", sim, r);
    }
    st.step = Step::Nothing;
}

UINT32 OnPatchEx(CFW_SIM_ID sim)
{
    // The high nibble 2 marks a refresh that still has to enable communication. The low nibble is
    // then set to 3 and the high one kept, so 0x21 becomes 0x23.
    if ((gSatFreshComm[sim] & 0xF0u) == 0x20u) {
        gSatFreshComm[sim] = static_cast<UINT8>((gSatFreshComm[sim] & 0xF0u) | 3u);
        UINT8 uti = 0;
        (void)CFW_GetFreeUTI(0, &uti);
        if (const UINT32 r = CFW_SetComm(CFW_ENABLE_COMM, 1, uti, sim); r != ERR_SUCCESS) {
            sxs_fprintf(kErrorTrace, "Shell: communication of SIM %u not enabled after refresh: 0x%x", sim, r);
        }
        return CFW_SHELL_DONE;
    }
    // Cleared before the status is read, so a failed read also ends the refresh.
    gSatFreshComm[sim] = 0;
    CFW_NW_STATUS_INFO status{};
    if (CFW_NwGetStatus(&status, sim) != ERR_SUCCESS) { return CFW_SHELL_NO_STATUS; }
    const bool registered = status.nStatus == 1 || status.nStatus == 5;
    (void)SendRefreshSclMsg(registered ? 0 : 6, sim);
    return CFW_SHELL_DONE;
}

// What the network status says about emergency calls: registered (1), denied (3), roaming (5).
bool EmergencyPossible(UINT32 status)
{
    return status == 1 || status == 3 || status == 5;
}

// Any status other than 1, 3 and 5 is reported as 4; a status of 2, for example, gives 4.
UINT8 NetworkClassParam(UINT32 status)
{
    switch (status) {
    case 1: return 2;   // registered home
    case 5: return 3;   // roaming
    case 3: return 5;   // denied
    default: return 4;
    }
}

void OnRegistration(const CFW_EV& ev, CFW_SIM_ID sim)
{
    SimState& st = g_sim[sim];
    (void)DM_KeyboardInit();
    // Updated on every report and before any early return, because the no-card case of OnSimStatus
    // relies on the latest value.
    st.emergencyPossible = EmergencyPossible(ev.nParam1) ? TRUE : FALSE;
    const UINT8 cmd = CFW_GetAutoCallCmd(sim);
    if (st.step == Step::WaitFirstRegistration) {
        Report(sim, kClassNetwork, NetworkClassParam(ev.nParam1));
        if (cmd == kAutoCallAnswer && st.testCard) {
            // While no emergency call is possible the step stays at WaitFirstRegistration, so
            // every further report is passed on as well: status 2 and then 1 give the application
            // 4 and then 2.
            if (st.emergencyPossible) {
                g_TestMode_AutoResponse[sim] = 1;
                st.step = Step::AutoAnswer;
            }
            return;
        }
        st.step = Step::Nothing;
        return;
    }
    // A normal card leaves the waiting step to read its IMSI and messages: its first report
    // after stage 3 is the network milestone, once.
    if ((g_SimInit3Status[sim] & kNormalCardFlag) != 0 && !st.nwReported) {
        st.nwReported = TRUE;
        Report(sim, kClassNetwork, NetworkClassParam(ev.nParam1));
    }
    // Second half of the no-card case in OnSimStatus. Clearing noCard keeps later registration
    // reports from arming the timer again.
    if (cmd == kAutoCallEmergency && st.noCard && st.emergencyPossible) {
        st.noCard = FALSE;
        ArmAutoCall(sim);
    }
}

// Runs at the end of each event that CFW_ShellProc accepts, so a step must be left as soon as it
// is acted on; otherwise the next event, whatever it is, would repeat the request or report.
void TakeNextStep(CFW_SIM_ID sim)
{
    SimState& st = g_sim[sim];
    switch (st.step) {
    case Step::ReadImsi:
        // A second card-ready event does not ask for the IMSI again while imsiRequested is set.
        if (!st.imsiRequested) {
            st.step = Step::Nothing;
            st.imsiRequested = TRUE;
            if (const UINT32 r = CFW_SimGetProviderId(CFW_SHELL_UTI, sim); r != ERR_SUCCESS) {
                sxs_fprintf(kErrorTrace, "Shell: IMSI of SIM %u not requested: 0x%x", sim, r);
            }
        }
        break;
    case Step::ReadSmsParameters:
        st.step = Step::Nothing;
        (void)CFW_CfgGetDefaultSmsParam(&st.smsParameters, sim);
        // The other defaults are kept but their number is dropped, so that only a number read from
        // the card can be stored by OnSmsParameters.
        std::memset(st.smsParameters.nNumber, 0, sizeof st.smsParameters.nNumber);
        // If the card read is refused, no answer will come to carry the start on, so the SMS
        // service is started directly.
        if (CFW_SimGetSmsParameters(0, CFW_SHELL_UTI, sim) != ERR_SUCCESS) {
            if (const UINT32 r = CFW_SmsMoInit(CFW_SHELL_UTI, sim); r != ERR_SUCCESS) {
                sxs_fprintf(kErrorTrace, "Shell: SMS service of SIM %u not started: 0x%x", sim, r);
            }
        }
        break;
    case Step::ReportStartDone:
        Report(sim, kClassStartDone);
        st.step = Step::Nothing;
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" void cfw_ShellForgetStart(void)
{
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        g_sim[sim] = SimState{};
        g_sim[sim].step = sim == CFW_SIM_0 ? Step::Nothing : Step{0};
    }
    ForgetTestMode();
}

// The switch handles the event and may set a new step; call acceptance and registration follow,
// and TakeNextStep comes last so that it acts on that step within the same call. An IMSI answer,
// for example, leads at once to the request for the SMS parameters. Only the SIM status and
// refresh handlers can change the result from CFW_SHELL_DONE.
extern "C" UINT32 CFW_ShellProc(CFW_EV* pEvent)
{
    // nFlag indexes the per-SIM arrays below, so an event with an unknown SIM number must stop
    // here.
    if (pEvent == nullptr || pEvent->nFlag >= CFW_SIM_COUNT) { return CFW_SHELL_DONE; }
    const CFW_EV& ev = *pEvent;
    const CFW_SIM_ID sim = ev.nFlag;
    SimState& st = g_sim[sim];
    UINT32 result = CFW_SHELL_DONE;
    switch (ev.nEventId) {
    case EV_CFW_SIM_STATUS_IND:
        result = OnSimStatus(ev, sim);
        break;
    case EV_CFW_SAT_ACTIVATION_RSP:
        if (ev.nParam1 == kSatBusy) {
            st.satIndicated = TRUE;
        } else if (ev.nParam1 != 0) {
            g_SimInit2Status[sim] &= ~kSatCommandFlag;
            Report(sim, kClassSat, g_SimInit2Status[sim]);
        }
        // After a successful activation stage 3 waits for the toolkit's command or response event
        // instead.
        if (ev.nParam1 != 0) { Stage3(sim); }
        break;
    case EV_CFW_SAT_CMDTYPE_IND:
        // The forwarded event carries the SIM number in its top byte, with UTI and type bits zero:
        // SIM 1 is sent as 0x01000000.
        g_SimInit2Status[sim] |= kSatCommandFlag;
        (void)CFW_PostNotifyEvent(EV_CFW_SAT_CMDTYPE_IND, ev.nParam1, ev.nParam2, static_cast<UINT32>(sim) << 24, ev.nType);
        Report(sim, kClassSat, g_SimInit2Status[sim], ev.nParam1);
        Stage3(sim);
        break;
    case EV_CFW_SAT_RESPONSE_RSP:
        // The first response always takes the other branch, which starts stage 3 and sets both
        // flags. From then on a response with 144 and type 0 is reported as a toolkit command,
        // without starting stage 3.
        if (st.satIndicated && st.satStartDone && ev.nParam2 == 144 && ev.nType == 0) {
            g_SimInit2Status[sim] |= kSatCommandFlag;
            Report(sim, kClassSat, g_SimInit2Status[sim], ev.nParam1);
        } else {
            st.satStartDone = TRUE;
            Stage3(sim);
            st.satIndicated = TRUE;
        }
        break;
    case EV_CFW_SIM_CHANGE_PWD_RSP:
    case EV_CFW_SIM_SET_FACILITY_LOCK_RSP: {
        const bool blocked = ev.nParam1 == kSwPinBlocked || ev.nParam1 == kSwPinExhausted;
        // A password change closes the SIM only when nParam2 is 1, whereas a facility lock answer
        // does so whatever nParam2 holds: 0x63C0 with nParam2 of 2 after a password change leaves
        // the SIM open.
        if (blocked && (ev.nEventId == EV_CFW_SIM_SET_FACILITY_LOCK_RSP || ev.nParam2 == 1)) {
            if (const UINT32 r = CFW_SendSclMessage(API_SIM_CLOSE_IND, nullptr, sim); r != ERR_SUCCESS) {
                sxs_fprintf(kErrorTrace, "Shell: SIM %u not closed to the stack: 0x%x", sim, r);
            }
        }
        break;
    }
    case EV_CFW_SIM_ENTER_AUTH_RSP:
        // After a refused PIN nothing is started, and the SIM stays where it was until another
        // answer arrives.
        if (ev.nParam1 == 0) {
            (void)SimRetryReq(sim);
            g_SimInit2Status[sim] &= ~0x18u;
            Stage1Else3(sim);
        }
        break;
    case EV_CFW_SIM_GET_PROVIDER_ID_RSP:
        OnProviderId(ev, sim);
        break;
    case EV_CFW_SIM_GET_SMS_PARAMETERS_RSP:
        OnSmsParameters(ev, sim);
        break;
    case EV_CFW_SIM_PATCH_RSP:
        // The patch's own result is not looked at, so the messages are counted even if the patch
        // failed.
        if (const UINT32 r = CFW_SimGetSmsTotalNum(CFW_SHELL_UTI, sim); r != ERR_SUCCESS) {
            sxs_fprintf(kErrorTrace, "Shell: messages of SIM %u not counted: 0x%x", sim, r);
        }
        st.step = Step::Nothing;
        break;
    case EV_CFW_SIM_PATCHEX_RSP:
        result = OnPatchEx(sim);
        break;
    case EV_CFW_NW_DEREGISTER_RSP:
        if (ev.nType == 0) {
            (void)CFW_PostNotifyEvent(EV_CFW_NW_DEREGISTER_IND, 1, 0, static_cast<UINT32>(sim) << 24, 0);
        } else {
            (void)CFW_PostNotifyEvent(EV_CFW_NW_DEREGISTER_IND, 1, ev.nParam1, static_cast<UINT32>(sim) << 24, kFailure);
        }
        break;
    case EV_CFW_SIM_GET_SMS_TOTAL_NUM_RSP:
        // Set before the result is checked, so a failed count also moves the SIM on to status 2.
        CFW_SetSimOpenStatus(2, sim);
        if (ev.nType == 0) {
            // The count fills the low 16 bits under a fixed upper part: 5 messages give 0x320005.
            // The mask keeps a larger value out of the upper part.
            Report(sim, kClassSms, 0, 0x320000u | (ev.nParam1 & 0xFFFFu));
        } else {
            Report(sim, kClassSms, 1, 0);
        }
        // TakeNextStep picks this up in the same call, so the class-32 report directly follows the
        // class-16 one.
        st.step = Step::ReportStartDone;
        break;
    case EV_CFW_SRV_STATUS_IND:
        if (ev.nType == kSmsMessagesCounted || ev.nType == kSmsCountFailed) {
            Report(sim, kClassSms, ev.nType == kSmsCountFailed ? 1 : 0);
            st.step = Step::ReportStartDone;
        } else if (ev.nType == kSmsStarted || ev.nType == kSmsStartFailed) {
            // The start is reported as done right here, so the step is cleared to keep
            // TakeNextStep from reporting it a second time.
            Report(sim, kClassStartDone, ev.nType == kSmsStartFailed ? 1 : 0);
            st.step = Step::Nothing;
        }
        break;
    case EV_CFW_CC_INITIATE_SPEECH_CALL_RSP:
        if (ev.nType == kFailure) { CFW_EMCDial(sim); }
        break;
    // Registration reports and incoming calls also pass through the default branch; they are
    // handled after the switch.
    case EV_CFW_SET_COMM_RSP:
    default:
        break;
    }
    // The step is not changed by accepting, so later incoming calls are accepted too while the
    // test mode lasts.
    if (st.step == Step::AutoAnswer && ev.nEventId == EV_CFW_CC_SPEECH_CALL_IND) {
        (void)CFW_CcAcceptSpeechCall(sim);
    }
    if (ev.nEventId == EV_CFW_NW_REG_STATUS_IND && ev.nType == kRegStatusType) { OnRegistration(ev, sim); }
    TakeNextStep(sim);
    sxs_fprintf(kTrace, "Shell: event %u (%u/%u) of SIM %u, step %u", ev.nEventId, ev.nParam1, ev.nType, sim,
                static_cast<UINT32>(st.step));
    return result;
}
