// Headset detection on the board's detect pin: every edge tells the handler the state is unsure
// and restarts a one-second wait; only a pin that has stayed put that long is reported as a
// headset in (low) or out (high). An edge that leaves the pin high while the loudspeaker's stage
// is on switches the stage off at once.
#include "chip_cfg.h"
#include "hal_gpio.h"
#include "pmd_neighbours.h"
#include "pmd_state.h"

namespace {
constexpr UINT32 kSettleTicks = 16384;   // 1 s
constexpr UINT32 kSpeakerOn = 1u << 4;   // analog audio: loudspeaker output stage

PMD_EAR_HANDLER_T g_earHandler = nullptr;

bool HasPin() { return g_pmd.cfg != nullptr && g_pmd.cfg->earpieceDetectGpio.type == HAL_GPIO_TYPE_IO; }

HAL_GPIO_GPIO_ID_T Pin() { return g_pmd.cfg->earpieceDetectGpio; }

void Report(PMD_EAR_STATUS_T status)
{
    if (g_earHandler != nullptr) { g_earHandler(status); }
}

void Delay(void*) { pmd_EarDetectDelay(); }
}  // namespace

void pmd_OpenEarDetect()
{
    if (!HasPin()) { return; }
    const HAL_GPIO_CFG_T cfg = {.direction = HAL_GPIO_DIRECTION_INPUT, .value = FALSE,
                                .irqMask = {.rising = TRUE, .falling = TRUE, .debounce = TRUE, .level = FALSE},
                                .irqHandler = [](UINT32) { pmd_EarDetectHandler(); }, .irqParam = 0};
    hal_GpioOpen(Pin(), &cfg);
}

extern "C" void pmd_SetEarDetectHandler(PMD_EAR_HANDLER_T handler) { g_earHandler = handler; }

extern "C" void pmd_EarDetectHandler(void)
{
    if (!HasPin()) { return; }
    Report(PMD_EAR_STATUS_UNKNOWN);
    if (hal_GpioGet(Pin()) && (hwp_chipCfg->spkCfg & kSpeakerOn) != 0) {
        hwp_chipCfg->spkCfg = hwp_chipCfg->spkCfg & ~kSpeakerOn;
    }
    const HAL_GPIO_IRQ_MASK_T off = {};
    hal_GpioIrqSetMask(Pin(), &off);
    hal_GpioResetIrq(Pin());
    (void)_sxr_StopFunctionTimer(Delay, 0);
    _sxr_StartFunctionTimer(kSettleTicks, Delay, nullptr, 0, 0);
}

extern "C" void pmd_EarDetectDelay(void)
{
    if (!HasPin()) { return; }
    Report(hal_GpioGet(Pin()) ? PMD_EAR_STATUS_OUT : PMD_EAR_STATUS_IN);
    const HAL_GPIO_IRQ_MASK_T edges = {.rising = TRUE, .falling = TRUE, .debounce = TRUE, .level = FALSE};
    hal_GpioResetIrq(Pin());
    hal_GpioIrqSetMask(Pin(), &edges);
}
