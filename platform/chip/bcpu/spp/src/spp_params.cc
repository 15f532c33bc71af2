// The signal processing's parameter record and the half-burst hand-over.
#include <cstring>

#include "spal_irq.h"
#include "spp_equalize.h"

namespace {
SPP_GLOBAL_PARAMS_T MakeStartParams()
{
    SPP_GLOBAL_PARAMS_T p{};
    p.DcEstimationOff = 1;
    p.FireCorrection = 1;
    p.MetricUpperClamp = 2047;
    p.MetricLowerClamp = -2048;
    p.FofWindowLength = 32;
    p.FofFirstWindow = 0;
    p.FofSecondWindow = 109;
    p.FofWindowDistance = 109;
    p.MonSize = 32;
    p.SoftShiftBase = 1;
    p.FcchKernel = spp_FcchDetectAsm;
    p.FcchHalfSize = 142;
    p.FcchLayout[0] = 1;
    p.FcchLayout[1] = 1;
    p.FixedEstimationPosition = 1;
    p.AgcExponent = 23;
    p.FullEqualisationFlow = 1;
    p.ChannelTracking = 1;
    p.SaicSecondStep = 1;
    p.SaicLoading1 = 64;
    p.SaicLoading2 = 100;
    p.SaicSolverSetting = 17;
    p.PrefilterLoading = 25600;
    p.BestWindowSelection = 1;
    p.ShorteningShift = 5;
    return p;
}

// Captures whose second half has arrived, raised by the RF-input interrupt and consumed by the
// equaliser; read-modify-write only with interrupts masked.
volatile UINT8 g_sppFullBurstReady = 0;
}  // namespace

extern "C" {
const SPP_GLOBAL_PARAMS_T g_sppStartParams = MakeStartParams();
SPP_GLOBAL_PARAMS_T g_sppGlobalParams = MakeStartParams();
}

extern "C" void spp_Open(const SPP_GLOBAL_PARAMS_T* record)
{
    std::memcpy(&g_sppGlobalParams, record, sizeof g_sppGlobalParams);
}

extern "C" BOOL spp_FullBurstReady(void) { return g_sppFullBurstReady != 0 ? TRUE : FALSE; }
extern "C" void spp_ResetFullBurstReady(void) { g_sppFullBurstReady = 0; }
extern "C" void spp_OneFullBurstReady(void)
{
    SpalCriticalSection cs;
    g_sppFullBurstReady = static_cast<UINT8>(g_sppFullBurstReady + 1);
}
extern "C" void spp_OneFullBurstDone(void)
{
    SpalCriticalSection cs;
    if (g_sppFullBurstReady != 0) { g_sppFullBurstReady = static_cast<UINT8>(g_sppFullBurstReady - 1); }
}
extern "C" void spp_WaitFullBurstReady(void)
{
    for (;;) {
        // Asleep inside the critical section, so that the completion cannot come between the
        // test and the sleep; its interrupt is taken as the section ends.
        SpalCriticalSection cs;
        if (g_sppFullBurstReady != 0) { return; }
        spal_IrqSleep();
    }
}
