// The framework's power-on and power-off, and the services' start in their order.
#include "cfw_aom.h"
#include "cfw_cb.h"
#include "cfw_cc.h"
#include "cfw_ss.h"
#include "cfw_aom_internal.h"
#include "cfw_gprs.h"
#include "cfw_notify.h"
#include "cfw_nw.h"
#include "cfw_task.h"
#include "cfw_shell.h"
#include "cfw_sim.h"
#include "cfw_sms.h"
#include "dm_audio.h"
#include "hal_assert.h"
#include "sim_pin_keep.h"

namespace {

constexpr UINT32 kServicesStartEvent = 0xB0070000u;   // host debug word, no meaning for the system

CFW_PFN_AUD_CBS g_audioCallbacks;

}  // namespace

extern "C" UINT32 CFW_BaseInit(void)
{
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_Init(void)
{
    (void)CFW_BaseInit();
    CFW_EventQueueInit();
    (void)CFW_AoInit();
    (void)CFW_RegSysDefaultProc(CFW_ShellProc);
    (void)CFW_ServicesInit();
    return ERR_SUCCESS;
}

// Each service takes its step here, in this order, as it is built.
extern "C" UINT32 CFW_ServicesInit(void)
{
    if (CFW_NwInit() != ERR_SUCCESS) { sxs_fprintf(aom::kErrorTrace, "CFW: the network service could not start"); }
    (void)hal_HstSendEvent(kServicesStartEvent);
    if (CFW_SimInit(TRUE, CFW_SIM_0) != ERR_SUCCESS) { sxs_fprintf(aom::kErrorTrace, "CFW: the SIM start could not begin"); }
    if (CFW_SmsMtInit() != ERR_SUCCESS) { sxs_fprintf(aom::kErrorTrace, "CFW: the SMS receive side could not register"); }
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        if (CFW_CbInit(sim) != ERR_SUCCESS) { sxs_fprintf(aom::kErrorTrace, "CFW: the cell-broadcast files of SIM %u are not read", sim); }
    }
    if (CFW_SsInit() != ERR_SUCCESS) { sxs_fprintf(aom::kErrorTrace, "CFW: the supplementary services could not start"); }
    if (CFW_CcInit() != ERR_SUCCESS) { sxs_fprintf(aom::kErrorTrace, "CFW: the call service could not start"); }
    if (CFW_GprsInit() != ERR_SUCCESS) { sxs_fprintf(aom::kErrorTrace, "CFW: the packet-data service could not register"); }
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_Exit(void)
{
    // Deregistration with power-off: SIM 0 with UTI 255, SIM 1 with UTI 254.
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        const UINT32 r = CFW_NwDeRegister(static_cast<UINT16>(255 - sim), TRUE, sim);
        if (r != ERR_SUCCESS) { sxs_fprintf(aom::kErrorTrace, "CFW: SIM %u not deregistered: 0x%x", sim, r); }
    }
    // The PIN a card accepted lives only while the framework is on.
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) { CFW_SimForgetKeptPin(sim); }
    return ERR_SUCCESS;
}

extern "C" BOOL CFW_ServicesExit(void)
{
    g_audioCallbacks = CFW_PFN_AUD_CBS{};
    return TRUE;
}

extern "C" BOOL CFW_BalSetupHwCbs(CFW_PFN_AUD_CBS* pHwFun)
{
    if (pHwFun != nullptr && reinterpret_cast<uintptr_t>(pHwFun) != 0xFFFFFFFFu) { g_audioCallbacks = *pHwFun; }
    return TRUE;
}

namespace {

using AudioSwitch = BOOL (*)(void);

// The application's replacement when it set one, else the device manager's request, which the
// device-monitor task carries out; FALSE when that request could not be posted.
BOOL SwitchCallAudio(AudioSwitch replacement, AudioSwitch deviceManager)
{
    if (reinterpret_cast<uintptr_t>(replacement) == 0xFFFFFFFFu) { return FALSE; }
    if (replacement != nullptr) {
        (void)replacement();
        return TRUE;
    }
    return deviceManager();
}

}  // namespace

extern "C" BOOL CFW_BalAudCallStart(void)
{
    return SwitchCallAudio(g_audioCallbacks.m_pfnAudStartSpkMic, DM_StartAudio);
}

extern "C" BOOL CFW_BalAudCallStop(void)
{
    return SwitchCallAudio(g_audioCallbacks.m_pfnAudStopSpkMic, DM_StopAudio);
}
