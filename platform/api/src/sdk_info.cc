// The IMEI and SIM family: the IMEI, the ICCID read at the card's start, and the IMSI, read from
// the card on request. The IMSI's read blocks its caller until the "API Main Task" hands over
// the answer, so that task itself may not ask for it.
#include "cfw_emod.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_sim.h"
#include "sdk_core.h"
#include "sul.h"

namespace {

constexpr CFW_SIM_ID kSim = CFW_SIM_0;
constexpr UINT16 kUti = 0;
constexpr UINT8 kTypeSuccess = 0;
constexpr UINT8 kTypeError = 0xF0;
constexpr UINT8 kIccidBytes = 10;

// The one outstanding IMSI read: its answer (a heap copy, or nullptr when none came) and the
// semaphore its caller waits on (0 when no read is outstanding).
struct ImsiExchange {
    uint8_t* imsi;
    uint8_t imsiLength;
    HANDLE imsiSem;
};
ImsiExchange g_imsi;

void EndImsiExchange()
{
    if (g_imsi.imsi != nullptr) { (void)OS_Free(g_imsi.imsi); }
    (void)OS_DeleteSemaphore(g_imsi.imsiSem);
    g_imsi = ImsiExchange{};
}

}  // namespace

extern "C" bool SIM_GetIMSI(uint8_t* pImsi)
{
    if (pImsi == nullptr) { return false; }
    if (COS_GetCurrentTaskHandle() == g_hCosMmiTask) {
        (void)Trace0(1, "SIM_GetIMSI: the answer comes through the API Main Task, which must not wait for it");
        return false;
    }
    if (g_imsi.imsiSem != 0) {
        (void)Trace0(1, "SIM_GetIMSI: another read is outstanding");
        return false;
    }
    g_imsi = ImsiExchange{.imsi = nullptr, .imsiLength = 0, .imsiSem = OS_CreateSemaphore(0)};
    if (g_imsi.imsiSem == 0) { return false; }
    if (CFW_SimGetProviderId(kUti, kSim) != ERR_SUCCESS) {
        EndImsiExchange();
        return false;
    }
    (void)OS_WaitForSemaphore(g_imsi.imsiSem, OS_TIME_OUT_WAIT_FOREVER);
    const bool got = g_imsi.imsi != nullptr;
    if (got) {
        std::memcpy(pImsi, g_imsi.imsi, g_imsi.imsiLength);
    } else {
        (void)Trace0(1, "get imsi fail");
    }
    EndImsiExchange();
    return got;
}

extern "C" bool SIM_GetICCID(uint8_t* iccid)
{
    const UINT8* bcd = CFW_GetICCID(kSim);
    if (iccid == nullptr || bcd == nullptr) { return false; }
    return SUL_gsmbcd2asciiEx(bcd, kIccidBytes, iccid) > 0;
}

extern "C" bool INFO_GetIMEI(uint8_t* pImei)
{
    if (pImei == nullptr) { return false; }
    UINT8 length = 0;
    CFW_EmodGetIMEI(pImei, &length, kSim);
    return true;
}

extern "C" void ID_AsyncEventProcess(CFW_EVENT* pEvent)
{
    if (pEvent == nullptr || pEvent->nEventId != EV_CFW_SIM_GET_PROVIDER_ID_RSP) { return; }
    const CFW_EVENT& ev = *pEvent;
    auto* digits = ev.nType == kTypeSuccess ? reinterpret_cast<UINT8*>(static_cast<uintptr_t>(ev.nParam1)) : nullptr;
    if (ev.nType == kTypeError) { (void)Trace0(1, "EV_CFW_SIM_GET_PROVIDER_ID_RSP: error!!!"); }
    // An answer nobody waits for any more is dropped.
    if (digits != nullptr && g_imsi.imsiSem != 0) {
        const auto length = static_cast<uint8_t>(ev.nParam2);
        g_imsi.imsi = static_cast<uint8_t*>(OS_Malloc(length));
        if (g_imsi.imsi == nullptr) {
            (void)Trace0(1, "malloc fail");
        } else {
            std::memcpy(g_imsi.imsi, digits, length);
            g_imsi.imsiLength = length;
        }
    }
    if (digits != nullptr) { (void)CSW_Free(digits); }
    if (g_imsi.imsiSem != 0) { (void)OS_ReleaseSemaphore(g_imsi.imsiSem); }
}

// The SIM service's answers to the application side need nothing of the SDK.
extern "C" void SIM_AsyncEventProcess(CFW_EVENT*) {}
