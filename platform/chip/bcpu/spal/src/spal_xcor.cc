#include "spal_xcor.h"

#include "bb_accel.h"
#include "spal_wait.h"

extern "C" UINT16 spal_XcorBiterror(UINT16 nbBits, const UINT8* softBits, const UINT32* ref)
{
    hwp_bbXcor->nbBits = nbBits;
    hwp_bbXcor->srcAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(softBits));
    hwp_bbXcor->refAddr = static_cast<UINT32>(reinterpret_cast<uintptr_t>(ref));
    hwp_bbXcor->command = BB_XCOR_CMD_BITERROR;
    spal_WaitIdle("correlator status: busy", [] { return (hwp_bbXcor->status & BB_XCOR_BUSY) == 0; });
    return static_cast<UINT16>(hwp_bbXcor->result);
}
