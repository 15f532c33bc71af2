// The system family: the chip's critical section for the application. Sections nest by saving
// and restoring the register's value; no task switch or interrupt happens inside one.
#include "hal_critical_section.h"
#include "sdk_core.h"

extern "C" uint32_t SYS_EnterCriticalSection(void) { return hal_SysEnterCriticalSection(); }
extern "C" void SYS_ExitCriticalSection(uint32_t status) { hal_SysExitCriticalSection(status); }
