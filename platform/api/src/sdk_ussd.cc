// The USSD family: a string sent on SIM 0, and the network's strings and answers handed to the
// application as heap records it frees (the record and its string).
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_ss.h"
#include "sdk_core.h"

namespace {

constexpr CFW_SIM_ID kSim = CFW_SIM_0;
constexpr UINT16 kUti = 0;
constexpr UINT8 kTypeSuccess = 0;

void Send(API_Event_ID_t id, uint32_t param1, uint32_t param2, USSD_Type_t* record = nullptr)
{
    API_Event_t event{.id = id, .param1 = param1, .param2 = param2, .pParam1 = reinterpret_cast<uint8_t*>(record),
                      .pParam2 = nullptr};
    if (!SendEventToAppMain(&event) && record != nullptr) {
        (void)OS_Free(record->usdString);
        (void)OS_Free(record);
    }
}

// The application's copy of the framework's string (terminated, for text), or nullptr when the
// heap has no room: the application then hears that an answer was lost.
USSD_Type_t* CopyOf(const CFW_SS_USSD_IND_INFO& info)
{
    auto* record = static_cast<USSD_Type_t*>(OS_Malloc(sizeof(USSD_Type_t)));
    auto* string = record != nullptr ? static_cast<uint8_t*>(OS_Malloc(info.nStingSize + 1u)) : nullptr;
    if (string == nullptr) {
        (void)Trace0(1, "ussd malloc fail");
        if (record != nullptr) { (void)OS_Free(record); }
        Send(API_EVENT_ID_MALLOC_FAILED, 0, 0);
        return nullptr;
    }
    if (info.nStingSize != 0) { std::memcpy(string, info.pUsdString, info.nStingSize); }
    string[info.nStingSize] = 0;
    *record = USSD_Type_t{.usdString = string, .usdStringSize = info.nStingSize, .option = info.nOption, .dcs = info.nDcs};
    return record;
}

// The string the framework posted (one block, the receiver's) as `id`.
void Deliver(API_Event_ID_t id, UINT32 param)
{
    auto* info = reinterpret_cast<CFW_SS_USSD_IND_INFO*>(static_cast<uintptr_t>(param));
    if (info == nullptr) { return; }
    if (USSD_Type_t* record = CopyOf(*info); record != nullptr) { Send(id, 0, 0, record); }
    (void)CSW_Free(info);
}

}  // namespace

extern "C" uint32_t SS_SendUSSD(USSD_Type_t usd)
{
    return CFW_SsSendUSSD(usd.usdString, usd.usdStringSize, usd.option, usd.dcs, kUti, kSim);
}

extern "C" void SS_AsyncEventProcess(CFW_EVENT* pEvent)
{
    if (pEvent == nullptr) {
        (void)Trace0(1, "event == NULL");
        return;
    }
    const CFW_EVENT& ev = *pEvent;
    if (ev.nEventId == EV_CFW_SS_USSD_IND) {
        Deliver(API_EVENT_ID_USSD_IND, ev.nParam1);
    } else if (ev.nEventId == EV_CFW_SS_SEND_USSD_RSP) {
        if (ev.nType == kTypeSuccess) {
            Deliver(API_EVENT_ID_USSD_SEND_SUCCESS, ev.nParam1);
            return;
        }
        (void)Trace0(1, "ussd error SS func: %s nType = %x", "SS_AsyncEventProcess", ev.nType);
        Send(API_EVENT_ID_USSD_SEND_FAIL, ev.nType, ev.nParam2);
    }
}
