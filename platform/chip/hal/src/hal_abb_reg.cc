// Register writes to the analog baseband die.
#include "hal_abb.h"
#include "hal_critical_section.h"
#include "hal_ispi.h"

extern "C" BOOL hal_AbbRegWrite(UINT32 addr, UINT32 data)
{
    CriticalSection cs;
    hal_IspiRegWrite(HAL_ISPI_CS_ABB, addr & 0xFFFFu, data & 0xFFFFu);
    return TRUE;
}
