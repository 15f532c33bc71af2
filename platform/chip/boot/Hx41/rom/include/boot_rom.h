// The boot ROM at 0x81E00000: its reset entry, the entries the firmware calls, the words it
// shares with the firmware in internal SRAM, and its download monitor on the debug host.
#pragma once

#include "cs_types.h"
#include "hx41_map.h"

#ifdef __cplusplus
extern "C" {
#endif

// Words the ROM defines in internal SRAM.
#define g_bootResetCause      HX_FIXED_WORD(HX_BOOT_RESET_CAUSE_ADDR)   // reset-cause register & 0x1111
#define g_bootBootMode        HX_FIXED_WORD(HX_BOOT_BOOT_MODE_ADDR)     // its upper half
#define sxr_IrqStack_pointer  HX_FIXED_WORD(HX_SXR_IRQ_STACK_PTR_ADDR)
#define g_bootUartMonitorBrDetected HX_FIXED_WORD(HX_BOOT_UART_MON_BR_DETECTED_ADDR)
#define g_bootUartMonitorBaudRate   HX_FIXED_WORD(HX_BOOT_UART_MON_BAUD_RATE_ADDR)

#define BOOT_RESET_CAUSE_MASK       0x1111u
#define BOOT_MODE_CONTINUE_SPECIAL  (1u << 0)   // continue after a reset with cause bit 31
#define BOOT_MODE_FORCE_MONITOR     (1u << 1)
#define BOOT_MODE_UART_MONITOR      (1u << 2)
#define BOOT_MODE_NO_USB_MONITOR    (1u << 3)
#define BOOT_MODE_SECTOR_STRUCT_OK  (1u << 6)   // the boot-sector structure pointer is valid
#define BOOT_ROM_SAVE_AREA          HX_BB_SRAM_BASE   // 38 register words at reset
#define BOOT_ROM_SAVE_WORDS         38u
#define BOOT_ROM_STATUS             0x0040FF01u       // boot vectors, all lines, interrupts on
#define BOOT_MONITOR_STATUS         0xAAu             // debug-host status while in the monitor
#define BOOT_MONITOR_IDLE_TICKS     0x78000u          // 30 s without activity ends the monitor

// Debug-host commands (low byte of the command register).
typedef enum {
    BOOT_HST_NO_COMMAND = 0, BOOT_HST_CLK_REL = 0xC0, BOOT_HST_CLK_REQ = 0xC1, BOOT_HST_CALIB_ENTER = 0xED,
    BOOT_HST_MONITOR_ENTER = 0xEE, BOOT_HST_MONITOR_X_IRQ_CMD = 0xEF, BOOT_HST_MONITOR_X_EXT_CMD = 0xFC,
    BOOT_HST_MONITOR_START_CMD = 0xFD, BOOT_HST_MONITOR_END_CMD = 0xFE, BOOT_HST_MONITOR_X_CMD = 0xFF,
} BOOT_HST_CMD_T;

// What boot_HstCmdBasicHandler reports to the monitor loop.
#define BOOT_HST_ACTIVITY 2u
#define BOOT_HST_LEAVE    4u

// The call the host prepares for boot_HstMonitorX.
typedef struct {
    UINT32 command;          // BOOT_HST_MONITOR_X_CMD: call
    UINT32 function;         // UINT32 function(UINT32 param)
    UINT32 sp;               // stack to run on; 0 keeps the current one
    UINT32 param;
    UINT32 result;
} BOOT_HST_MONITOR_X_CTX_T;
typedef struct {
    BOOT_HST_MONITOR_X_CTX_T hstMonitorXCtx;
    UINT32 hstMonitorExtendedHandler;   // optional: void handler(void) for other commands
} BOOT_HST_EXECUTOR_T;
#ifdef __cplusplus
static_assert(sizeof(BOOT_HST_EXECUTOR_T) == 0x18, "the host writes it at a fixed address");
#endif
#define g_bootHstExecutor (*reinterpret_cast<volatile BOOT_HST_EXECUTOR_T*>(static_cast<uintptr_t>(HX_BOOT_HST_EXECUTOR_ADDR)))

// The ROM's USB device stack state: the configuration, transfer words and endpoint states.
typedef struct {
    UINT32 config;
    UINT32 transfer[8];
    UINT8 epState[8];
} BOOT_USB_VAR_T;
#define BOOT_USB_VAR_ADDR 0x81C00100u
#define g_BootUsbVar (*reinterpret_cast<BOOT_USB_VAR_T*>(static_cast<uintptr_t>(BOOT_USB_VAR_ADDR)))

// Reset entry: where the chip starts.
void boot_RomReset(void) __attribute__((noreturn));
// The download monitor, then the flash program.
void boot_Monitor(void) __attribute__((noreturn));
void boot_MonitorDoMonitoring(void);
// Runs the code at a flash address with one argument; a flash without code there halts.
void boot_RomCallFlash(UINT32 address, UINT32 param) __attribute__((noreturn));

void boot_HstMonitorX(void);
UINT32 boot_HstCmdBasicHandler(void);
void mon_Event(UINT32 ch);

// Caches (the simulated memories have none: these keep the order of operations only).
void boot_InvalidCache(void);
void boot_InvalidICache(void);
void boot_InvalidDCache(void);
void boot_FlushDCache(BOOL invalid);
void boot_DcacheFlushAddrRange(UINT32 start, UINT32 end, BOOL invalid);

// The internal SPI before the HAL runs.
void boot_IspiOpen(void);
void boot_IspiSendData(UINT32 cs, UINT32 data, BOOL read);
UINT32 boot_IspiTxFifoAvail(void);
BOOL boot_IspiTxFinished(void);
UINT32 boot_IspiGetData(void);

void boot_UsbInitVar(void);
void boot_IrqDispatch(void);
// A logic analyser triggers on this function's fetch; it does nothing.
void boot_DbgExlTrigFunction0(void);

#ifdef __cplusplus
}
#endif
