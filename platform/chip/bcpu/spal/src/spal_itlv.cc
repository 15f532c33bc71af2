/*
 * Runs the interleaver unit in either direction and waits for it to finish. Interleaving takes and
 * gives packed words, while deinterleaving works on soft bits of one byte each. Kind, offset and
 * bit count travel in the command word itself.
 */
#include "spal_itlv.h"

#include "bb_accel.h"
#include "spal_wait.h"

namespace {

UINT32 Addr(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }

void Run(UINT32 op, UINT8 kind, UINT8 offset, UINT16 bits, const void* in, void* out)
{
    hwp_bbItlv->srcAddr = Addr(in);
    hwp_bbItlv->dstAddr = Addr(out);
    // This write starts the pass, so both addresses have to be in place before it.
    hwp_bbItlv->command = op | (UINT32{kind} << BB_ITLV_KIND_SHIFT) | (UINT32{offset} << BB_ITLV_OFFSET_SHIFT) |
                          (UINT32{bits} << BB_ITLV_BITS_SHIFT);
    spal_WaitIdle("interleaver status: busy", [] { return (hwp_bbItlv->status & BB_ITLV_BUSY) == 0; });
}

}  // namespace

extern "C" void spal_ItlvItlv(UINT8 kind, UINT8 offset, UINT16 bits, const UINT32* in, UINT32* out)
{
    Run(BB_ITLV_OP_ITLV, kind, offset, bits, in, out);
}

extern "C" void spal_ItlvDitlv(UINT8 kind, UINT8 offset, UINT16 bits, const UINT8* in, UINT8* out)
{
    Run(BB_ITLV_OP_DITLV, kind, offset, bits, in, out);
}

extern "C" BOOL spal_ItlvBusy(void)
{
    return (hwp_bbItlv->status & BB_ITLV_BUSY) ? TRUE : FALSE;
}

extern "C" void spal_ItlvIntClear(void)
{
    hwp_bbItlv->irqClr = BB_ITLV_DONE;
}
