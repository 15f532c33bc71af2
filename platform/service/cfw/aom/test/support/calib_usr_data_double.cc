// The calibration daemon's store of a host tool's data, which the shell's test mode calls once a
// production call's result is in: the framework's tests run without the daemon, and the store
// succeeds.
#include "calib_m.h"

extern "C" BOOL calib_DaemonUsrDataProcess(void)
{
    return TRUE;
}
