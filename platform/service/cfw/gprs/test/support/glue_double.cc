/*
 * Downlink packets end here: their octets are copied into a list and the event is consumed. A
 * release is counted and triggers the sending of held packets, then travels on like the events
 * this code does not handle. The list and counter are shared by the whole test process until Clear
 * resets both.
 */
#include "glue_double.h"

#include "cfw_events.h"
#include "cfw_gprs.h"
#include "cos.h"

namespace glue_double {
void CountRelease();
namespace {
int g_releases;
}  // namespace

void CountRelease() { ++g_releases; }

std::vector<std::vector<u8>>& Downlink()
{
    static std::vector<std::vector<u8>> v;
    return v;
}

int Releases() { return g_releases; }

void Clear()
{
    Downlink().clear();
    g_releases = 0;
}

}  // namespace glue_double

extern "C" UINT32 __wrap_BAL_ApsTaskTcpipProc(COS_EVENT* pEvent)
{
    constexpr UINT32 kPassOn = 1, kConsumed = 0;
    if (pEvent == nullptr) { return kPassOn; }
    if (pEvent->nEventId == EV_CFW_GPRS_DATA_IND) {
        auto* packet = reinterpret_cast<CFW_GPRS_DATA*>(static_cast<uintptr_t>(pEvent->nParam2));
        if (packet != nullptr) {
            // The octets are copied out before the buffer is freed, so the list never points into
            // framework memory.
            glue_double::Downlink().emplace_back(packet->pData, packet->pData + packet->nDataLength);
            (void)CSW_Free(packet);
        }
        return kConsumed;
    }
    if (pEvent->nEventId == EV_CFW_GPRS_CTRL_RELEASE_IND) {
        glue_double::CountRelease();
        (void)do_send_stored_packet(static_cast<UINT8>(pEvent->nParam1), static_cast<CFW_SIM_ID>(pEvent->nParam3 & 0xFF));
    }
    return kPassOn;
}
