// Milliseconds and ticks (16384 per second, 16.384 per millisecond).
#include <algorithm>

#include "cos_internal.h"
#include "hal_timers.h"

extern "C" BOOL COS_Sleep(UINT32 nMillisecondes)
{
    // In 64 bits: a 32-bit product would wrap above 262 s and sleep for a fraction of that.
    sxr_Sleep(COS_Msec2Tick(nMillisecondes));
    return TRUE;
}

// Exactly ms x 16.384, rounded down: the fraction 0.384 as 1649267441 / 2^32 falls short by a
// tick on every whole second.
extern "C" UINT32 COS_Msec2Tick(UINT32 ms)
{
    return static_cast<u32>(std::min<u64>(u64{ms} * HAL_TICK1S / 1000, 0xFFFFFFFFu));
}

// tick x 1000 / 16384 = the high word of tick x 1000 x 2^18.
extern "C" UINT32 COS_Tick2Msec(UINT32 tick)
{
    return static_cast<u32>((u64{tick} * 0x0FA00000u) >> 32);
}

extern "C" UINT32 COS_GetTickCount(void)
{
    return hal_TimGetUpTime();
}
