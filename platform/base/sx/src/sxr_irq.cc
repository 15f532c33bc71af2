// The processor's module-interrupt vector. The HAL's dispatcher serves the pending lines inside
// the scheduling lock, so a task a handler makes ready runs when the outermost dispatch ends.
#include "hal_irq.h"
#include "sxr_sched.h"
#include "sxr_tksd.h"

namespace sx {

u8 g_irqDepth;

namespace {
void IrqEntry()
{
    ++g_irqDepth;
    hal_IrqDispatch();
    --g_irqDepth;
}
}  // namespace

void InstallIrqEntry()
{
    hal_CpuSetIrqEntry(IrqEntry);
}

}  // namespace sx

extern "C" BOOL sxr_InInterrupt(void) { return sx::InIrq() ? TRUE : FALSE; }
