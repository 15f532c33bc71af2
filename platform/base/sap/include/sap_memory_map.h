// Where start-up places the kernel's two heaps in the chip's memories. On the chip heap 0
// begins where the zero-initialised data ends; in the host build most firmware data live in the
// host process, and the heaps start right after the data that must sit at chip addresses
// (hx41_ram_layout.h, the one layout of the memories):
//
//   PSRAM (4 MB at 0x82000000)
//     0x82000000  the boot code's words, then the uncached PSRAM data
//     0x82010100  heap 0, 2,421,872 bytes: stacks, cluster pools, and the framework's and the
//                 OS layer's heaps carved from it
//     0x82300000  the host trace link's PSRAM buffer; 0x823FF000 the backup region
//   Internal SRAM (64 KB at 0x81C00000)
//     0x81C00000  the fixed words of the boot ROM, the boot loader and the HAL
//     0x81C00400  the uncached SRAM data (the HAL's map table first)
//     0x81C00800  heap 1, 4,844 bytes, up to 0x81C01AEC
#pragma once

#include <stdint.h>

#include "hx41_map.h"
#include "hx41_ram_layout.h"

constexpr uint32_t SAP_HEAP0_BASE = HX_PSRAM_DATA_BASE + HX_PSRAM_UNCACHED_DATA_SIZE;
constexpr uint32_t SAP_HEAP0_SIZE = 2421872;
constexpr uint32_t SAP_HEAP1_BASE = HX_SRAM_DATA_BASE + HX_SRAM_UNCACHED_DATA_SIZE;
constexpr uint32_t SAP_HEAP1_SIZE = 4844;

static_assert(SAP_HEAP0_BASE + SAP_HEAP0_SIZE <= (HX_HAL_TRACE_PSRAM_BUFFER & ~HX_UNCACHED_BIT));
static_assert(SAP_HEAP1_BASE + SAP_HEAP1_SIZE <= (HX_HAL_TRACE_ISRAM_BUFFER & ~HX_UNCACHED_BIT));
static_assert(SAP_HEAP0_SIZE % 4 == 0 && SAP_HEAP1_SIZE % 4 == 0 && SAP_HEAP1_BASE % 4 == 0);
