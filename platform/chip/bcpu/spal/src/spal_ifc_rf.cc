/*
 * Programs the receive DMA for one or more parts, or for two parts of different sizes. Both setups
 * write 0 to the control register, fill in the addresses and sizes, and write the mode last, so
 * that a transfer never starts on half-changed settings.
 */
#include "bcpu_ctrl.h"
#include "spal_ifc.h"

namespace {
UINT32 Address(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }
}

extern "C" void spal_IfcParamRf(UINT32 parts, const void* buf, const void* buf2, UINT32 size, UINT32 mode)
{
    hwp_bbRfinDma->ctrl = 0;
    hwp_bbRfinDma->addr = Address(buf);
    hwp_bbRfinDma->addr2 = Address(buf2);
    hwp_bbRfinDma->size = size;
    hwp_bbRfinDma->parts = parts;
    hwp_bbRfinDma->lastSize = 0;
    hwp_bbRfinDma->ctrl = mode;
}

extern "C" void spal_IfcParamRfHalves(const void* buf, UINT32 firstSize, UINT32 secondSize, UINT32 mode)
{
    hwp_bbRfinDma->ctrl = 0;
    hwp_bbRfinDma->addr = Address(buf);
    hwp_bbRfinDma->addr2 = 0;
    hwp_bbRfinDma->size = firstSize;
    hwp_bbRfinDma->parts = 2;
    hwp_bbRfinDma->lastSize = secondSize;
    hwp_bbRfinDma->ctrl = mode;
}

extern "C" void spal_IfcDisableRf(void) { hwp_bbRfinDma->ctrl = 0; }
