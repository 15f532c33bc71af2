/*
 * Passes the point (i, q) to the CORDIC unit, waits, and returns the angle as 16 signed bits; a
 * null magnitude skips that result.
 */
#include "spal_cordic.h"

#include "bb_dsp.h"
#include "spal_wait.h"

extern "C" INT16 spal_CordicAngle(INT32 i, INT32 q, UINT32* magnitude)
{
    hwp_bbCordic->x = static_cast<UINT32>(i);
    hwp_bbCordic->y = static_cast<UINT32>(q);
    hwp_bbCordic->command = BB_CORDIC_CMD_ANGLE;
    spal_WaitIdle("CORDIC status: busy", [] { return (hwp_bbCordic->status & BB_CORDIC_BUSY) == 0; });
    if (magnitude != nullptr) { *magnitude = hwp_bbCordic->magnitude; }
    return static_cast<INT16>(hwp_bbCordic->angle);
}
