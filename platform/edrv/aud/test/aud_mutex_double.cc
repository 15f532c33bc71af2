// The kernel's mutex for the driver's tests without the kernel: it counts the takes and the
// depth, so that a test sees every request inside it.
#include "aud_doubles.h"
#include "sxr_sbx.h"

using aud_doubles::g;

extern "C" {
u8 sxr_NewMutex(void) { return 3; }
u8 sxr_TakeMutex(u8)
{
    ++g.mutexTakes;
    ++g.mutexDepth;
    return 1;
}
void sxr_ReleaseMutex(u8, u8) { --g.mutexDepth; }
}
