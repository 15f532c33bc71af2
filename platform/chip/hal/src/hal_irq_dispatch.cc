#include "hal_irq.h"

#include "hal_dbg_pxts.h"
#include "hal_neighbours.h"
#include "hal_os_port.h"
#include "hal_handlers.h"
#include "hal_timers.h"
#include "sys_irq.h"

namespace {
// Lines that may preempt the handler of each line. 0x0380002D is lines 0, 2, 3, 5, 23, 24
// and 25: TCU event 0, frame interrupt, BCPU line 0, VoC, LPS and audio interface.
constexpr UINT32 kTimeCritical = 0x0380002Du;
constexpr UINT32 kLps = 1u << 23;
}

extern "C" const UINT32 g_halIrqPriorityMask[HAL_IRQ_LINE_QTY] = {
    kLps,                              //  0 TCU event 0: only the LPS
    kTimeCritical,                     //  1 TCU event 1
    kLps | 0x9u,                       //  2 frame interrupt: TCU0, BCPU line 0, LPS
    kLps | 0x1u,                       //  3 BCPU line 0: TCU0, LPS
    kTimeCritical,                     //  4 BCPU line 1
    kLps | 0xDu,                       //  5 VoC: TCU0, FINT, BCPU line 0, LPS
    kTimeCritical, kTimeCritical, kTimeCritical, kTimeCritical,   //  6-9
    kTimeCritical, kTimeCritical, kTimeCritical, kTimeCritical,   // 10-13
    kTimeCritical, kTimeCritical, kTimeCritical, kTimeCritical,   // 14-17
    kTimeCritical, kTimeCritical, kTimeCritical, kTimeCritical,   // 18-21
    kTimeCritical,                     // 22 RF SPI
    0,                                 // 23 LPS: never preempted
    kLps | 0xDu, kLps | 0xDu,          // 24, 25 audio interface
    kTimeCritical, kTimeCritical, kTimeCritical, kTimeCritical,   // 26-29
    kTimeCritical, kTimeCritical,      // 30, 31
};
static_assert(0x00800009u == (kLps | 0x9u) && 0x0080000Du == (kLps | 0xDu));

extern "C" const HAL_MODULE_IRQ_HANDLER_T g_halHwModuleIrqHandler[HAL_IRQ_LINE_QTY] = {
    hal_TcuIrqHandler, hal_TcuIrqHandler, hal_FintIrqHandler, hal_ComregsIrqHandler,
    hal_ComregsIrqHandler, hal_VocIrqHandler, hal_DmaIrqHandler, hal_GpioIrqHandler,
    hal_KeyIrqHandler, hal_TimTimersIrqHandler, hal_TimTickIrqHandler, hal_TimRtcIrqHandler,
    hal_SpiIrqHandler, hal_SpiIrqHandler, hal_SpiIrqHandler, nullptr,
    hal_UartIrqHandler, hal_UartIrqHandler, nullptr, nullptr,
    nullptr, hal_SimIrqHandler, hal_RfspiIrqHandler, hal_LpsIrqHandler,
    hal_AifIrqHandler, hal_AifIrqHandler, hal_UsbIrqHandler, hal_GoudaIrqHandler,
    hal_SdioIrqHandler, hal_CameraIrqHandler, pmd_IrqHandler, nullptr,
};

// Serves every line pending at entry, in line order, in one pass. While line i's handler runs,
// exactly the lines of its priority mask are unmasked and the processor interrupt is on, so
// those lines come as nested interrupts; they are taken out of this pass.
extern "C" void hal_IrqDispatch(void)
{
    UINT32 pending = hwp_sysIrq->cause;
    hal_OsSchedLock();
    const UINT32 savedMask = hwp_sysIrq->maskSet;
    hwp_sysIrq->maskClr = SYS_IRQ_ALL_LINES;
    hwp_sysIrq->sc = SYS_IRQ_SC_ENABLED;

    for (UINT32 line = 0; line < HAL_IRQ_LINE_QTY; ++line) {
        if ((pending & (1u << line)) == 0) { continue; }
        if (hal_DbgPxtsIsRecording()) { hal_DbgPxtsRecordWord((hal_TimGetUpTime() << 16) | 0x3F20u | line); }
        pending &= ~g_halIrqPriorityMask[line];
        hwp_sysIrq->maskSet = g_halIrqPriorityMask[line];
        if (g_halHwModuleIrqHandler[line] != nullptr) {
            g_halHwModuleIrqHandler[line](static_cast<UINT8>(line));
        }
        hwp_sysIrq->maskClr = SYS_IRQ_ALL_LINES;
        if (hal_DbgPxtsIsRecording()) { hal_DbgPxtsRecordWord((hal_TimGetUpTime() << 16) | 0xBF20u | line); }
    }

    (void)static_cast<UINT32>(hwp_sysIrq->sc);   // processor interrupt off again
    hwp_sysIrq->maskSet = savedMask;
    hal_OsSchedUnlock();
}
