// Doubles of what the idle task's HAL calls (idle work, watchdog, memory clock) reach in
// components not built yet: the power and memory drivers agree to every request, the host link
// and the USB monitor have nothing to do, and the kernel's trace side keeps nothing.
#include "cs_types.h"

namespace {
struct BootRecord {
    u32 Pattern;
    u8 ExceptionCount, DwlReq, WDog, ExceptionExpected;
    u32 ExceptionCountChk, RmtBufferSaved, DbgBuffer, Lr, Sp, Spsr;
} g_bootRecord;
}

extern "C" {
BootRecord* sxs_Boot = &g_bootRecord;
void sxs_BackTrace(u32, u32*) {}
void sxs_SaveRmtBuffer(void) {}
void sxs_SetTraceEnabled(BOOL) {}

void boot_BootSectorSetCommand(UINT32) {}
void boot_FlushDCache(BOOL) {}
void boot_InvalidDCache(void) {}

BOOL pmd_IsOpen(void) { return TRUE; }
void pmd_Close(void) {}
void pmd_Deactive(void) {}
void memd_FlashRst(void) {}
BOOL memd_AdjustRamClk(UINT32, BOOL) { return TRUE; }
void hal_UsbReset(BOOL) {}

BOOL hal_TraceDualSetDdrEnabled(BOOL) { return TRUE; }
void hal_HstRamClientIdle(void) {}
BOOL hal_HostUsbRecv(void) { return FALSE; }
BOOL hal_HostUsbSend(void) { return FALSE; }
}
