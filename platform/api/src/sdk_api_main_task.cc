// The "API Main Task": it receives every framework and system event for the application side,
// powers the framework on when the device manager reports the power-on, follows the framework's
// start until the system is ready, and turns events into the application's API_Event_t.
#include "cfw_cfg.h"
#include "cfw_events.h"
#include "cfw_shell.h"
#include "cfw_sms.h"
#include "cfw_types.h"
#include "ml.h"
#include "sdk_core.h"
#include "sdk_network_internal.h"

namespace {

// Start milestones: the end of the SIM start sequence and the SMS service status.
constexpr UINT8 kSimSequenceEnded = 2;
constexpr UINT8 kSmsStatusCame = 1;
constexpr UINT8 kAllMilestones = kSimSequenceEnded | kSmsStatusCame;

// EV_CFW_INIT_IND's report classes the start follows.
constexpr UINT8 kInitNoSim = 1;
constexpr UINT8 kInitSms = 16;
constexpr UINT8 kInitSimSequenceEnd = 32;
constexpr UINT8 kInitNetwork = 64;
constexpr UINT8 kInitSimRemoved = 130;

struct ApiState {
    HANDLE apiTask;           // "API Main Task"
    HANDLE mainTask;          // the application's main task, 0 until named
    UINT8 flagSIMInit;        // milestones so far
    bool initComplete;        // both milestones came
    bool readySent;           // API_EVENT_ID_SYSTEM_READY was sent
};
ApiState g_api;

void Send(API_Event_ID_t id, uint32_t param1 = 0)
{
    API_Event_t event{.id = id, .param1 = param1, .param2 = 0, .pParam1 = nullptr, .pParam2 = nullptr};
    (void)SendEventToAppMain(&event);
}

void NoteMilestone(UINT8 milestone)
{
    g_api.flagSIMInit |= milestone;
    if (g_api.flagSIMInit == kAllMilestones) { g_api.initComplete = true; }
}

// The SMS stage of the SIM's start: the card's record count and the module store's capacity as
// first storage counters, then the SMS service's start, whose status event completes it.
void StartSms(const CFW_EVENT& ev)
{
    constexpr UINT16 kModuleStoreRecords = 50;
    CFW_SMS_STORAGE_INFO info{};
    info.totalSlot = static_cast<UINT8>(ev.nParam2);
    (void)CFW_CfgSetSmsStorageInfo(&info, 2, ev.nFlag);
    (void)Trace0(2, "Sim SMS GetTotalNum Success Total sms %d", info.totalSlot);
    info.totalSlot = kModuleStoreRecords;
    (void)Trace0(2, "ME SMS GetTotalNum Success Total sms %d", info.totalSlot);
    (void)CFW_CfgSetSmsStorageInfo(&info, 1, ev.nFlag);
    if (const UINT32 r = CFW_SmsMoInit(ev.nUTI, static_cast<CFW_SIM_ID>(ev.nFlag)); r != 0) {
        (void)Trace0(2, "CFW_SmsMoInit failed 0x%x", static_cast<unsigned>(r));
    }
}

void OnInitInd(const CFW_EVENT& ev)
{
    switch (ev.nType) {
    case kInitNoSim:
        (void)Trace0(2, "No SIM card %d", ev.nFlag);
        if (ev.nFlag == CFW_SIM_0) { Send(API_EVENT_ID_NO_SIMCARD, 0); }
        break;
    case kInitSms:
        (void)Trace0(2, "CFW_INIT_STATUS_SMS,param2:%d", static_cast<int>(ev.nParam2));
        StartSms(ev);
        break;
    case kInitSimSequenceEnd:
        NoteMilestone(kSimSequenceEnded);
        break;
    case kInitNetwork:
        (void)Trace0(2, "CfwInit() case CFW_INIT_STATUS_NET,could attach network now");
        break;
    case kInitSimRemoved:
        (void)Trace0(2, "SIM %d drop", ev.nFlag);
        Send(API_EVENT_ID_SIMCARD_DROP, ev.nFlag);
        break;
    default:
        break;
    }
}

// The start state machine: sees every event until the framework's start is complete.
void CfwInit(const COS_EVENT& cos)
{
    if (cos.nEventId == EV_DM_POWER_ON_IND) {
        (void)CFW_ShellControl(CFW_CONTROL_CMD_POWER_ON);
        Send(API_EVENT_ID_POWER_ON, cos.nParam1);
    }
    CFW_EVENT ev{};
    CosEvent2CfwEvent(&cos, &ev);
    (void)Trace0(2, "CfwInit simID:%d", ev.nFlag);
    (void)Trace0(2, "CfwInit,pEvent->nEventId:%d, nType:0x%x ,nParam1:%d", static_cast<int>(ev.nEventId), ev.nType,
                 static_cast<int>(ev.nParam1));
    if (ev.nEventId == EV_CFW_INIT_IND) {
        OnInitInd(ev);
    } else if (ev.nEventId == EV_CFW_SRV_STATUS_IND) {
        (void)Trace0(2, "EV_CFW_SRV_STATUS_IND");
        if (ev.nType == 16) { (void)Trace0(2, "CFW SMS INIT success"); }
        if (ev.nType == 17) { (void)Trace0(2, "CFW SMS INIT Error"); }
        (void)CFW_SmsInitComplete(ev.nUTI, static_cast<CFW_SIM_ID>(ev.nFlag));
        NoteMilestone(kSmsStatusCame);
    }
}

bool DroppedHere(UINT32 id)
{
    return id == EV_DM_UART_RECEIVE_DATA_IND || id == EV_TIMER || id == 96 || id == 98 || id == 99;
}

void OnKey(const CFW_EVENT& ev)
{
    const bool down = ev.nEventId == EV_KEY_DOWN;
    (void)Trace0(2, down ? "0x%02x key down" : "0x%02x key up", static_cast<unsigned>(ev.nParam1));
    Send(down ? API_EVENT_ID_KEY_DOWN : API_EVENT_ID_KEY_UP, ev.nParam1);
}

// The families' event handlers, each called for its event numbers.
using FamilyHandler = void (*)(CFW_EVENT*);
struct Route {
    UINT32 first;
    UINT32 last;
    FamilyHandler handler;
};
constexpr Route kFamilies[] = {
    {501, 512, Network_AsyncEventProcess}, {731, 733, Network_AsyncEventProcess},
    {1151, 1151, Network_AsyncEventProcess}, {5003, 5003, Network_AsyncEventProcess},
    {5005, 5005, Network_AsyncEventProcess}, {5017, 5017, Network_AsyncEventProcess},
    {851, 855, GPRS_AsyncEventProcess}, {5018, 5021, GPRS_AsyncEventProcess},
    {551, 554, CC_AsyncEventProcess}, {5006, 5007, CC_AsyncEventProcess}, {5010, 5010, CC_AsyncEventProcess},
    {5013, 5014, CC_AsyncEventProcess}, {5038, 5038, CC_AsyncEventProcess},
    {612, 612, SS_AsyncEventProcess}, {5012, 5012, SS_AsyncEventProcess},
    {707, 707, ID_AsyncEventProcess},
    {708, 709, SIM_AsyncEventProcess}, {711, 713, SIM_AsyncEventProcess}, {715, 726, SIM_AsyncEventProcess},
    {734, 736, SIM_AsyncEventProcess}, {738, 738, SIM_AsyncEventProcess}, {741, 742, SIM_AsyncEventProcess},
    {746, 748, SIM_AsyncEventProcess},
    {761, 776, SMS_AsyncEventProcess}, {5008, 5009, SMS_AsyncEventProcess}, {5040, 5041, SMS_AsyncEventProcess},
    {1001, 1003, TCPIP_AsyncEventProcess}, {5025, 5027, TCPIP_AsyncEventProcess},
    {5029, 5031, TCPIP_AsyncEventProcess},
};

void Dispatch(CFW_EVENT& ev)
{
    switch (ev.nEventId) {
    case EV_DM_POWER_OFF_IND:
        (void)Trace0(2, "Power off event!");
        return;
    case EV_KEY_DOWN:
    case EV_KEY_UP:
        OnKey(ev);
        return;
    case EV_CFW_GPRS_DATA_IND:
        (void)Trace0(2, "GPRS DATA IND,length:%d", static_cast<int>(ev.nParam2 & 0xFFu));
        return;
    default:
        break;
    }
    for (const Route& r : kFamilies) {
        if (ev.nEventId >= r.first && ev.nEventId <= r.last) {
            if (r.handler == SMS_AsyncEventProcess) {
                (void)Trace0(2, "SMS event:%d, EV_CFW_NEW_SMS_IND:%d", static_cast<int>(ev.nEventId),
                             static_cast<int>(EV_CFW_NEW_SMS_IND));
            }
            r.handler(&ev);
            return;
        }
    }
}

// The settings the SDK's families rely on: registration reports for both SIMs, the character
// set, SIM 0's messages in text mode with their header fields, new messages passed on and kept
// in the module store, and the SMS parameters of a plain 7-bit message.
void StartConfiguration()
{
    constexpr UINT8 kPassOnNewMessages = 0x40;
    constexpr UINT8 kModuleStore = 1;
    (void)CFW_CfgSetNwStatus(1, CFW_SIM_1);
    (void)CFW_CfgSetNwStatus(1, CFW_SIM_0);
    (void)CFW_CfgSetCharacterSet(1);
    (void)CFW_CfgSetSmsShowTextModeParam(1, CFW_SIM_0);
    (void)CFW_CfgSetSmsOverflowInd(1, CFW_SIM_0);
    UINT8 option = 0;
    UINT8 storage = 0;
    (void)CFW_CfgGetNewSmsOption(&option, &storage, CFW_SIM_0);
    (void)CFW_CfgSetNewSmsOption(option | kPassOnNewMessages, kModuleStore, CFW_SIM_0);
    (void)ML_Init();
    if (!SMS_SetFormat(SMS_FORMAT_TEXT, SIM0)) {
        (void)Trace0(10, "sms set format error");
        return;
    }
    SMS_Parameter_t parameter{.fo = 17, .vp = 167, .pid = 0, .dcs = 0};
    if (!SMS_SetParameter(&parameter, SIM0)) { (void)Trace0(10, "sms set parameter error"); }
}

void ApiMainTask(void*)
{
    StartConfiguration();
    for (;;) {
        COS_EVENT ev{};
        (void)COS_WaitEvent(g_api.apiTask, &ev, COS_WAIT_FOREVER);
        (void)Trace0(3, "ApiMainTask() event id:%d, param1:0x%x, param2:0x%x, param3:0x%0x", static_cast<int>(ev.nEventId),
                     static_cast<unsigned>(ev.nParam1), static_cast<unsigned>(ev.nParam2), static_cast<unsigned>(ev.nParam3));
        if (!g_api.readySent) {
            if (g_api.initComplete) {
                Send(API_EVENT_ID_SYSTEM_READY);
                g_api.readySent = true;
            } else {
                CfwInit(ev);
            }
        }
        if (DroppedHere(ev.nEventId)) { continue; }
        if (ev.nEventId == EV_PM_BC_IND) {      // its voltage travels in the third parameter
            Battery_AsyncEventProcess(&ev);
            continue;
        }
        CFW_EVENT cfw{};
        CosEvent2CfwEvent(&ev, &cfw);
        Dispatch(cfw);
    }
}

}  // namespace

HANDLE sdk::MainTask() { return g_api.mainTask; }

extern "C" void CosEvent2CfwEvent(const COS_EVENT* in, CFW_EVENT* out)
{
    *out = CFW_EVENT{.nEventId = in->nEventId, .nParam1 = in->nParam1, .nParam2 = in->nParam2,
                     .nUTI = static_cast<UINT16>(in->nParam3 >> 16), .nType = static_cast<UINT8>(in->nParam3 >> 8),
                     .nFlag = static_cast<UINT8>(in->nParam3)};
}

// Each start of the firmware begins without an application and with the start to follow.
extern "C" void Platform_ApiMainTaskCreate(void)
{
    g_api = ApiState{};
    sdk::network::StartAfresh();
    sdk::StartAudioAfresh();
    sdk::StartSocketsAfresh();
    // Started once its handle is stored: the task waits on it.
    g_api.apiTask = COS_CreateTask(ApiMainTask, nullptr, nullptr, SDK_API_TASK_STACK, SDK_API_TASK_PRIORITY,
                                   COS_CREATE_SUSPENDED, 0, "API Main Task");
    COS_Assert(g_api.apiTask != 0, "API Main Task not created");
    g_hCosMmiTask = g_api.apiTask;
    COS_StartTask(reinterpret_cast<TASK_HANDLE*>(static_cast<uintptr_t>(g_api.apiTask)), nullptr);
}

extern "C" void OS_SetUserMainHandle(HANDLE* pHandle)
{
    if (pHandle != nullptr) { g_api.mainTask = *pHandle; }
}

extern "C" HANDLE OS_GetUserMainHandle(void) { return g_api.mainTask; }

extern "C" BOOL SendEventToAppMain(API_Event_t* event)
{
    const HANDLE main = g_api.mainTask;
    if (main == 0 || event == nullptr) { return FALSE; }
    auto* copy = static_cast<API_Event_t*>(OS_Malloc(sizeof(API_Event_t)));
    if (copy == nullptr) {
        (void)Trace0(1, "memory malloc fail in SendEventToAppMain");
        return FALSE;
    }
    *copy = *event;
    if (!OS_SendEvent(main, copy, OS_TIME_OUT_WAIT_FOREVER, OS_EVENT_PRI_NORMAL)) {
        (void)OS_Free(copy);
        return FALSE;
    }
    return TRUE;
}
