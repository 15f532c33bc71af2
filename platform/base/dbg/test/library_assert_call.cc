// Calls the firmware's C-library assertion hook from a file that does not include the host's
// <assert.h>, whose hook of the same name takes other parameters.
#include "dbg_assert.h"

void CallLibraryAssert(const char* text)
{
    __assert(text);
}
