// The frame interrupt: the TCU's wrap, once per TDMA frame.
#include "hal_tcu.h"
#include "sys_irq.h"

namespace {
// Routes the frame interrupt to the one registered handler; with none registered the interrupt is
// just cleared.
HAL_FINT_IRQ_HANDLER_T g_fintRegistry = nullptr;
}

extern "C" void hal_FintIrqSetHandler(HAL_FINT_IRQ_HANDLER_T handler) { g_fintRegistry = handler; }

extern "C" void hal_FintIrqSetMask(BOOL enable)
{
    if (enable) { hwp_sysIrq->pulseMaskSet = SYS_IRQ_PULSE_FINT; }
    else { hwp_sysIrq->pulseMaskClr = SYS_IRQ_PULSE_FINT; }
}

extern "C" BOOL hal_FintIrqGetStatus(void)
{
    return (hwp_sysIrq->pulseStatus & SYS_IRQ_PULSE_FINT) != 0;
}

extern "C" void hal_FintUserHandler(void)
{
    if (g_fintRegistry != nullptr) { g_fintRegistry(); }
}

extern "C" void hal_FintIrqHandler(UINT8 interruptId)
{
    // Cleared before the handler runs, and read back so the write has landed, so a frame arriving
    // meanwhile raises a new interrupt.
    hwp_sysIrq->pulseClear = 1u << interruptId;
    (void)static_cast<UINT32>(hwp_sysIrq->pulseClear);
    hal_FintUserHandler();
}
