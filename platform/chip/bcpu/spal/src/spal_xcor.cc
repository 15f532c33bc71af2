#include "spal_xcor.h"

#include "bb_accel.h"

extern "C" UINT16 spal_XcorBiterror(UINT16 nbBits, const UINT8* softBits, const UINT32* ref)
{
    hwp_bbXcor->nbBits = nbBits;
    hwp_bbXcor->srcAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(softBits));
    hwp_bbXcor->refAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(ref));
    hwp_bbXcor->command = BB_XCOR_CMD_BITERROR;
    while (hwp_bbXcor->status & BB_XCOR_BUSY) {}
    return static_cast<UINT16>(hwp_bbXcor->result);
}
