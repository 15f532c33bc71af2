// Where start-up places the kernel's two heaps in the chip's memories. On the chip heap 0
// begins where the zero-initialised data ends; in the host build the firmware's data live in
// the host process, so the heaps start at fixed addresses of their own:
//
//   PSRAM (4 MB at 0x82000000)
//     0x82000000  heap 0, 2,421,872 bytes: stacks, cluster pools, and the framework's and the
//                 OS layer's heaps carved from it
//     0x8224F470  free for the other users of PSRAM (trace and profiling buffers, ...)
//     0x823FF000  the backup region kept across a reset (hx41_map.h)
//   Internal SRAM (64 KB at 0x81C00000)
//     0x81C00000  the fixed words of the boot ROM, the boot loader and the HAL (hx41_map.h)
//     0x81C00400  heap 1, 4,844 bytes
//     0x81C014EC  free up to the interrupt stack at the top
#pragma once

#include <stdint.h>

#include "hx41_map.h"

constexpr uint32_t SAP_HEAP0_BASE = HX_PSRAM_BASE;
constexpr uint32_t SAP_HEAP0_SIZE = 2421872;
constexpr uint32_t SAP_FIXED_WORDS_END = HX_INT_SRAM_BASE + 0x400;   // 1 KB kept for the fixed words
constexpr uint32_t SAP_HEAP1_BASE = SAP_FIXED_WORDS_END;
constexpr uint32_t SAP_HEAP1_SIZE = 4844;

static_assert(SAP_HEAP0_BASE + SAP_HEAP0_SIZE <= (HX_PSRAM_BACKUP_BASE & ~HX_UNCACHED_BIT));
static_assert((HX_HAL_SHUTDOWN_FLAG_ADDR & ~HX_UNCACHED_BIT) < SAP_FIXED_WORDS_END);
static_assert(HX_HAL_FIXED_POINTER_ADDR < SAP_FIXED_WORDS_END && HX_BOOT_SECTOR_STRUCT_ADDR < SAP_FIXED_WORDS_END);
static_assert(SAP_HEAP1_BASE + SAP_HEAP1_SIZE <= HX_INT_SRAM_BASE + HX_INT_SRAM_SIZE);
static_assert(SAP_HEAP0_SIZE % 4 == 0 && SAP_HEAP1_SIZE % 4 == 0 && SAP_HEAP1_BASE % 4 == 0);
