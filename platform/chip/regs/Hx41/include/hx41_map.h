// The chip's memory map: memories, register blocks and fixed locations.
#pragma once

#include <stdint.h>

// Every memory shows at its cached address and at the uncached alias (address | 0x20000000).
// Both views lie in the memory segment: addresses with bit 31 set and bit 30 clear.
constexpr uint32_t HX_UNCACHED_BIT        = 0x20000000u;
constexpr uint32_t HX_MEMORY_SEGMENT      = 0x80000000u;
constexpr uint32_t HX_SEGMENT_MASK        = 0xC0000000u;
constexpr uint32_t HX_PHYSICAL_MASK       = 0x0FFFFFFFu;   // what a bus master (DMA, the host) sees
constexpr uint32_t HX_INT_SRAM_BASE       = 0x81C00000u;   // 64 KB
constexpr uint32_t HX_INT_SRAM_SIZE       = 0x10000u;
constexpr uint32_t HX_BOOT_ROM_BASE       = 0x81E00000u;
constexpr uint32_t HX_BOOT_ROM_SIZE       = 0x10000u;
constexpr uint32_t HX_PSRAM_BASE          = 0x82000000u;   // 4 MB
constexpr uint32_t HX_PSRAM_SIZE          = 0x400000u;
constexpr uint32_t HX_FLASH_BASE          = 0x88000000u;   // 4 MB SPI NOR, read through the map
constexpr uint32_t HX_FLASH_SIZE          = 0x400000u;
constexpr uint32_t HX_BB_SRAM_BASE        = 0xA1980000u;   // baseband SRAM (uncached)
constexpr uint32_t HX_BB_SRAM_SIZE        = 0x10000u;
constexpr uint32_t HX_BCPU_DUALPORT_BASE  = 0xA1B00000u;
constexpr uint32_t HX_BCPU_DUALPORT_SIZE  = 0x10000u;
// The end of the PSRAM's address window: the memory controller decodes up to here, though only
// the first HX_PSRAM_SIZE bytes hold memory.
constexpr uint32_t HX_PSRAM_WINDOW_END    = 0x84000000u;
// The low 4 MB of the cached segment hold nothing: a null pointer plus an offset lands there.
constexpr uint32_t HX_NULL_GUARD_SIZE     = 0x400000u;

// Register spaces: the main processor's blocks and the BCPU's (uncached space only).
constexpr uint32_t HX_REG_SPACE_BASE      = 0xA1A00000u;
constexpr uint32_t HX_REG_SPACE_SIZE      = 0x100000u;
constexpr uint32_t HX_BCPU_REG_SPACE_BASE = 0xA1900000u;
constexpr uint32_t HX_BCPU_REG_SPACE_SIZE = 0x80000u;

// Register blocks (uncached space only).
constexpr uint32_t REG_SYS_CTRL_BASE      = 0xA1A00000u;
constexpr uint32_t REG_SYS_IRQ_BASE       = 0xA1A01000u;
constexpr uint32_t REG_TIMER_BASE         = 0xA1A02000u;
constexpr uint32_t REG_TCU_BASE           = 0xA1A0F000u;
constexpr uint32_t REG_DEBUG_HOST_BASE    = 0xA1A3F000u;
constexpr uint32_t REG_CHIP_CFG_BASE      = 0xA1A24000u;
constexpr uint32_t REG_GPIO_BASE          = 0xA1A03000u;
constexpr uint32_t REG_MEM_CTRL_BASE      = 0xA1A04000u;
constexpr uint32_t REG_KEYPAD_BASE        = 0xA1A05000u;
constexpr uint32_t REG_PWM_BASE           = 0xA1A06000u;   // PWM lights, buzzer and the GPADC's data
constexpr uint32_t REG_DMA_BASE           = 0xA1A08000u;
constexpr uint32_t REG_IFC_BASE           = 0xA1A09000u;
constexpr uint32_t REG_RTC_BASE           = 0xA1A0A000u;
constexpr uint32_t REG_PAGE_SPY_BASE      = 0xA1A0C000u;
constexpr uint32_t REG_RF_SPI_BASE        = 0xA1A0E000u;
constexpr uint32_t REG_SIM_IF_BASE        = 0xA1A10000u;
constexpr uint32_t REG_ISPI_BASE          = 0xA1A13000u;
constexpr uint32_t REG_SDMMC_BASE         = 0xA1A17000u;   // the SD/MMC host (sdmmc.h)
constexpr uint32_t REG_DEBUG_UART_BASE    = 0xA1A14000u;   // the host trace link (debug_uart.h)
constexpr uint32_t REG_UART1_BASE         = 0xA1A15000u;   // the general UARTs (uart.h)
constexpr uint32_t REG_UART2_BASE         = 0xA1A16000u;
constexpr uint32_t REG_COMREGS_BASE       = 0xA1A0B000u;
constexpr uint32_t REG_BCPU_DEBUG_BASE    = 0xA1902000u;   // the BCPU's debug-interrupt trigger
constexpr uint32_t REG_A5_CIPHER_BASE     = 0xA1905000u;
// The BCPU's accelerators, reached by the BCPU program only (bb_accel.h).
constexpr uint32_t REG_BB_XCOR_BASE       = 0xA1900000u;
constexpr uint32_t REG_BB_ITLV_BASE       = 0xA1901000u;
constexpr uint32_t REG_BB_VITAC_BASE      = 0xA1903000u;
constexpr uint32_t REG_BB_CAP_BASE        = 0xA1904000u;
constexpr uint32_t REG_BB_RF_IF_BASE      = 0xA1907000u;
constexpr uint32_t REG_SPI_FLASH_IF_BASE  = 0xA1A25000u;
constexpr uint32_t REG_IOMUX_BASE         = 0xA1A2A000u;
constexpr uint32_t REG_GOUDA_BASE         = 0xA1A21000u;   // the LCD controller
constexpr uint32_t REG_CAMERA_BASE        = 0xA1A18000u;   // the camera sensor interface
// The general-purpose serial masters (i2c.h, spi.h), one block per bus, high in the register
// space where no other block sits.
constexpr uint32_t REG_I2C_MASTER_BASE    = 0xA1AC0000u;   // bus n at + n * REG_I2C_MASTER_STRIDE
constexpr uint32_t REG_I2C_MASTER_STRIDE  = 0x1000u;
constexpr uint32_t REG_SPI1_BASE          = 0xA1AC4000u;
constexpr uint32_t REG_SPI2_BASE          = 0xA1AC5000u;

// Number of module interrupt lines of the main processor.
constexpr uint32_t HX_IRQ_LINE_QTY        = 32;

constexpr uint32_t HX_Uncached(uint32_t address) { return address | HX_UNCACHED_BIT; }
constexpr uint32_t HX_Cached(uint32_t address) { return address & ~HX_UNCACHED_BIT; }
// The cached CPU address of a physical address that a bus master or the host gives.
constexpr uint32_t HX_FromPhysical(uint32_t physical) { return (physical & HX_PHYSICAL_MASK) | HX_MEMORY_SEGMENT; }
constexpr bool HX_InMemorySegment(uint32_t address) { return (address & HX_SEGMENT_MASK) == HX_MEMORY_SEGMENT; }

// Fixed words in internal SRAM that the boot ROM, the boot loader and the HAL share. The boot
// loader never clears them, so they carry state across a reset.
constexpr uint32_t HX_XCPU_ERROR_CODE_ADDR     = 0x81C00194u;
constexpr uint32_t HX_XCPU_ERROR_STATUS_ADDR   = 0x81C00198u;
constexpr uint32_t HX_XCPU_SP_CONTEXT_ADDR     = 0x81C0019Cu;
constexpr uint32_t HX_SXR_IRQ_STACK_PTR_ADDR   = 0x81C001A0u;
constexpr uint32_t HX_BOOT_RESET_CAUSE_ADDR    = 0x81C001A4u;   // reset cause & 0x1111
constexpr uint32_t HX_BOOT_BOOT_MODE_ADDR      = 0x81C001A8u;
constexpr uint32_t HX_BOOT_UART_MON_BR_DETECTED_ADDR = 0x81C001ACu;
constexpr uint32_t HX_BOOT_UART_MON_BAUD_RATE_ADDR   = 0x81C001B0u;
constexpr uint32_t HX_BOOT_SECTOR_STRUCT_ADDR  = 0x81C00220u;   // 28 bytes, command word first
constexpr uint32_t HX_BOOT_SECTOR_RELOAD_PTR_ADDR = 0x81C00274u;
constexpr uint32_t HX_BOOT_SECTOR_STRUCT_PTR_ADDR = 0x81C00278u;
// The boot ROM's version word and the debug host's executor context (uncached SRAM).
constexpr uint32_t HX_BOOT_ROM_VERSION_ADDR    = 0x81E05FF8u;
constexpr uint32_t HX_BOOT_HST_EXECUTOR_ADDR   = 0xA1C000A0u;
constexpr uint32_t HX_HAL_FIXED_POINTER_ADDR   = 0x81C0027Cu;
// Backup words of the HAL, in the uncached view so that they reach memory before a reset.
constexpr uint32_t HX_HAL_SHUTDOWN_FLAG_ADDR   = 0xA1C00280u;
// The stack's auto-call record {validity, flag}: a host tool arms a production test call there
// before a restart, and the restarted framework reads it.
constexpr uint32_t HX_STACK_AUTO_CALL_ADDR     = 0xA1C00284u;

#define HX_FIXED_WORD(address) (*reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(address)))

// The BCPU globals at a fixed place in the baseband SRAM: its error words and saved context
// pointer (its debug stub's), then the two words its ROM start code reads: its stack top and its
// entry (on the host, the entry function's address), written by the main processor before it
// releases the BCPU.
constexpr uint32_t HX_BCPU_ERROR_CODE_ADDR     = 0xA1986640u;
constexpr uint32_t HX_BCPU_ERROR_STATUS_ADDR   = 0xA1986644u;
constexpr uint32_t HX_BCPU_SP_CONTEXT_ADDR     = 0xA1986648u;
constexpr uint32_t HX_BCPU_STACK_WORD_ADDR     = 0xA198664Cu;
constexpr uint32_t HX_BCPU_ENTRY_WORD_ADDR     = 0xA1986650u;
// The record the BCPU's debug stub saves its context into when it stops (the pointer word above
// then holds its address) and reads the host's commands from.
constexpr uint32_t HX_BCPU_GDB_CONTEXT_ADDR    = 0xA1986660u;

// The PSRAM backup region: never cleared at start, so a watchdog reset keeps what the previous
// run left there (the watchdog context).
constexpr uint32_t HX_PSRAM_BACKUP_BASE        = 0xA23FF000u;
constexpr uint32_t HX_HAL_WATCHDOG_CTX_ADDR    = HX_PSRAM_BACKUP_BASE;
// The kernel's boot record and the trace output a fatal error kept, for the next run.
constexpr uint32_t HX_SXS_BOOT_RECORD_ADDR     = HX_PSRAM_BACKUP_BASE + 0x100u;
constexpr uint32_t HX_SXS_KEPT_TRACE_ADDR      = HX_PSRAM_BACKUP_BASE + 0x200u;
constexpr uint32_t HX_SXS_KEPT_TRACE_SIZE      = 0xE00u;    // to the end of the backup region
