/*
 * Sets up the BCPU's interrupts and passes each source to one registered handler. spal_Open
 * prepares the debugger record, the entry and the handler before it unmasks the sources. The
 * handler runs through Call, which first gives the debugger a chance to stop at its address.
 */
#include "spal_irq.h"

#include "bcpu_ctrl.h"
#include "spal_cpu.h"
#include "spal_gdb.h"

extern "C" {
SPAL_IRQ_HANDLER_T g_spalIrqRegistry = nullptr;
}

// Reading sc returns the enable state and disables interrupts in one access. Sections can nest: an
// inner one saves the disabled state and puts it back.
SpalCriticalSection::SpalCriticalSection() : saved_(hwp_bcpuIrq->sc) {}
SpalCriticalSection::~SpalCriticalSection() { hwp_bcpuIrq->sc = saved_; }

extern "C" void spal_IrqInit(BOOL debug)
{
    spal_CpuSetIrqEntry(&spal_IrqHandler);
    hwp_bcpuIrq->status = debug ? SPAL_STATUS_WITH_DEBUG : SPAL_STATUS_WITHOUT_DEBUG;
}

extern "C" void spal_IrqSetMask(void)
{
    hwp_bcpuIrq->maskSet = BCPU_IRQ_RFIN_DMA | BCPU_IRQ_FRAME | BCPU_IRQ_TCU0 | BCPU_IRQ_TCU1;
}

namespace {

void Call(UINT32 source)
{
    if (g_spalIrqRegistry == nullptr) { return; }
    spal_GdbBreaks(static_cast<UINT32>(reinterpret_cast<uintptr_t>(g_spalIrqRegistry)));
    g_spalIrqRegistry(source);
}

}  // namespace

extern "C" void spal_IrqHandler(void)
{
    // The cause is read once, and one entry can serve several sources, in the fixed order below.
    const UINT32 cause = hwp_bcpuIrq->cause;
    if (cause & BCPU_IRQ_RFIN_DMA) {
        // One completion per call: a second one still pending raises the interrupt again.
        const UINT32 status = hwp_bbRfinDma->status;
        const bool half = (status & BB_RFIN_STATUS_HALF) != 0;
        // With both bits set the half completion goes first and DONE stays set, which keeps the
        // two in order for the handler.
        hwp_bbRfinDma->status = half ? BB_RFIN_STATUS_HALF : BB_RFIN_STATUS_DONE;
        Call(half ? SPAL_IRQ_SRC_RFIN_HALF : SPAL_IRQ_SRC_RFIN_DONE);
    }
    if (cause & BCPU_IRQ_FRAME) {
        // The pulse is cleared before the handler runs, so that clearing can't wipe out one that
        // arrives during it.
        hwp_bcpuIrq->pulseClear = BCPU_IRQ_FRAME;
        Call(SPAL_IRQ_SRC_FRAME);
    }
    if (cause & BCPU_IRQ_TCU0) {
        hwp_bcpuIrq->pulseClear = BCPU_IRQ_TCU0;
        Call(SPAL_IRQ_SRC_TCU0);
    }
    if (cause & BCPU_IRQ_TCU1) {
        hwp_bcpuIrq->pulseClear = BCPU_IRQ_TCU1;
        Call(SPAL_IRQ_SRC_TCU1);
    }
    if ((cause & (BCPU_IRQ_RFIN_DMA | BCPU_IRQ_PULSES)) == 0) { Call(SPAL_IRQ_SRC_OTHER); }
}

extern "C" void spal_IrqSleep(void) { hwp_bcpuIrq->sleep = 1; }

extern "C" void spal_Halt(void)
{
    hwp_bcpuIrq->maskClr = ~0u;
    const UINT32 wasEnabled = hwp_bcpuIrq->sc;   // the read disables the interrupt
    (void)wasEnabled;
    // Nothing can be pending any more: the BCPU never wakes.
    for (;;) { spal_IrqSleep(); }
}

extern "C" void spal_Open(const SPAL_OPEN_CFG_T* cfg)
{
    spal_GdbOpen();
    spal_IrqInit(cfg->debug);
    g_spalIrqRegistry = cfg->irqHandler;
    spal_IrqSetMask();
}
