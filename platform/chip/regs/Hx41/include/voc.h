// The VoC, the voice co-processor: its control block on the main processor's side (interrupt
// causes, the code-load DMA, the halt), and its RAM window, where VoC word address w shows at
// the window's base + 2 x w. The window's last 4 KB (VoC words F800-FFFF) are the VoC's own
// control page: word pairs reached as 32-bit registers, the even word in the low half. Program
// data lives below word F800, in memory the main processor reads and writes directly.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

// Addresses the chip map leaves free: the control block, and the RAM window, uncached (cached
// view at 0x81B40000), whose plain memory ends where the control page begins.
constexpr uint32_t REG_VOC_CTRL_BASE      = 0xA1A40000u;
constexpr uint32_t HX_VOC_RAM_BASE        = 0xA1B40000u;
constexpr uint32_t HX_VOC_RAM_WORDS       = 0x10000u;      // 16-bit words
constexpr uint32_t HX_VOC_CTRL_PAGE_WORD  = 0xF800u;       // first word of the control page
constexpr uint32_t HX_VOC_DATA_SIZE       = HX_VOC_CTRL_PAGE_WORD * 2u;   // bytes of plain memory
constexpr uint32_t REG_VOC_CTRL_PAGE_BASE = HX_VOC_RAM_BASE + HX_VOC_DATA_SIZE;

struct HWP_VOC_CTRL_T {
    Reg32 cause;          // 0x00 r: causes 0-3, load status 16-19; w: ones acknowledge causes,
                          //      VOC_LOAD_STATUS_CLEAR clears the load status
    Reg32 mask;           // 0x04 causes that raise the interrupt
    Reg32 causeClear;     // 0x08 w: ones clear causes
    Reg32 loadSize;       // 0x0C bytes of the code load, VOC_LOAD_RUN starts it
    Reg32 loadCfg;        // 0x10
    Reg32 loadSource;     // 0x14 physical address of the code image
    Reg32 loadBusy;       // 0x18 bit 0 while the load runs
    Reg32 halt;           // 0x1C r: non-zero while the core is halted and loadable; w: 1 halts
};
static_assert(offsetof(HWP_VOC_CTRL_T, halt) == 0x1C);

#define hwp_vocCtrl HX_BLOCK(HWP_VOC_CTRL_T, REG_VOC_CTRL_BASE)

constexpr uint32_t VOC_CAUSE_PROGRAM     = 1u << 0;   // the program's event
constexpr uint32_t VOC_CAUSE_LOAD_DONE   = 1u << 1;
constexpr uint32_t VOC_CAUSE_DMA         = 1u << 2;   // the VoC's own DMA finished
constexpr uint32_t VOC_CAUSE_ALL         = 0xFu;
constexpr uint32_t VOC_LOAD_FINISHED     = 1u << 17;
constexpr uint32_t VOC_LOAD_STATUS_CLEAR = 0xF0000u;
constexpr uint32_t VOC_LOAD_RUN          = 1u << 16;
constexpr uint32_t VOC_LOAD_CFG          = 0x10000u;
constexpr uint32_t VOC_LOAD_BUSY         = 1u << 0;

// The VoC's control words (VoC word addresses).
constexpr uint32_t VOC_WORD_CONTROL      = 0xFFC0u;   // r: bit 0 running
constexpr uint32_t VOC_WORD_EVENT_MASK   = 0xFFD2u;
constexpr uint32_t VOC_WORD_EVENT_CLEAR  = 0xFFD4u;
constexpr uint32_t VOC_WORD_CLOSE        = 0xFFD6u;
constexpr uint32_t VOC_WORD_START_PC     = 0xFFF0u;
constexpr uint32_t VOC_WORD_STACKS       = 0xFFF2u;   // with 0xFFF3 in the upper half
constexpr uint32_t VOC_CONTROL_RUNNING   = 1u << 0;
constexpr uint32_t VOC_CONTROL_EVENT0    = 1u;
constexpr uint32_t VOC_CONTROL_EVENT1    = 3u;
constexpr uint32_t VOC_CONTROL_STOP      = 4u;
constexpr uint32_t VOC_CONTROL_START     = 5u;

// The 32-bit register of the control page that holds VoC word w (w even) and w + 1.
inline Reg32& VOC_CtrlWordPair(uint32_t w)
{
    return *HX_BLOCK(Reg32, HX_VOC_RAM_BASE + 2u * (w & ~1u));
}

// Flags of a VoC DMA address word: the VoC writes into the buffer; single transfers.
constexpr uint32_t VOC_DMA_WRITE  = 0x40000000u;
constexpr uint32_t VOC_DMA_SINGLE = 0x80000000u;
constexpr uint32_t VOC_DMA_ADDRESS_MASK = 0x0FFFFFFCu;
constexpr uint32_t VOC_FLASH_BIT  = 1u << 27;

// System control: the VoC's bit in the reset registers; its interrupt line.
constexpr uint32_t SYS_CTRL_RESET_VOC = 1u << 0;
constexpr uint32_t SYS_IRQ_LINE_VOC = 5;
