// Neighbours the framework calls that are not on the tests' board: the device manager's keypad,
// opened once a SIM's PIN state is known, and the calibration daemon's store of a host tool's
// data after a production test call. Both succeed. The firmware image links the real ones.
#include "cfw_types.h"

extern "C" BOOL DM_KeyboardInit(void)
{
    return TRUE;
}

extern "C" BOOL calib_DaemonUsrDataProcess(void)
{
    return TRUE;
}
