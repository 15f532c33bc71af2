// The USB 2.0 full-speed device controller: a core with one shared receive FIFO and a transmit
// FIFO per IN endpoint, each endpoint moving its packets by DMA from and to memory. Endpoint 0
// is the control endpoint; the hardware configuration word says how many endpoints exist.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

constexpr uint32_t REG_USBC_BASE = 0xA1A80000u;
constexpr uint32_t SYS_IRQ_LINE_USBC = 26;
constexpr uint32_t USBC_EP_QTY = 4;          // endpoint 0 and three more (IN 1-3, OUT 1-2 used)
constexpr uint32_t USBC_MPS = 64;            // every endpoint's packet size at full speed

struct HWP_USBC_EP_T {
    Reg32 ctl;            // +0x00 USBC_EP_CTL_*
    Reg32 reserved04;
    Reg32 irq;            // +0x08 USBC_EP_IRQ_*: 1s written clear
    Reg32 reserved0C;
    Reg32 size;           // +0x10 USBC_SIZE_*: bytes and packets still to move
    Reg32 dmaAddr;        // +0x14 physical address of the next byte
    Reg32 reserved18[2];
};
static_assert(sizeof(HWP_USBC_EP_T) == 32);

struct HWP_USBC_T {
    Reg32 reserved000[2];
    Reg32 ahbCfg;         // 0x008 USBC_AHB_*
    Reg32 usbCfg;         // 0x00C
    Reg32 resetCtl;       // 0x010 USBC_RESET_*
    Reg32 irqStatus;      // 0x014 USBC_IRQ_*: 1s written clear the event causes
    Reg32 irqMask;        // 0x018
    Reg32 reserved01C[2];
    Reg32 rxFifoSize;     // 0x024 words
    Reg32 txFifoSize0;    // 0x028 depth << 16 | start word of the non-periodic FIFO
    Reg32 reserved02C[6];
    Reg32 hwCfg1;         // 0x044 endpoint directions (2 bits per endpoint)
    Reg32 hwCfg2;         // 0x048 bits 10-13: number of endpoints - 1
    Reg32 reserved04C[46];
    Reg32 txFifoSize[15]; // 0x104 FIFO n (1-15): depth << 16 | start word
    Reg32 reserved140[432];
    Reg32 devCfg;         // 0x800 bits 0-1 speed, bits 4-10 address
    Reg32 devCtl;         // 0x804 USBC_DCTL_*
    Reg32 reserved808[2];
    Reg32 inEpMask;       // 0x810 IN endpoint causes passed on
    Reg32 outEpMask;      // 0x814 OUT endpoint causes passed on
    Reg32 epIrq;          // 0x818 r: bits 0-15 IN endpoints, 16-31 OUT endpoints with a cause
    Reg32 epIrqMask;      // 0x81C same layout
    Reg32 reserved820[56];
    HWP_USBC_EP_T inEp[16];   // 0x900
    HWP_USBC_EP_T outEp[16];  // 0xB00
};
static_assert(offsetof(HWP_USBC_T, irqStatus) == 0x14);
static_assert(offsetof(HWP_USBC_T, hwCfg2) == 0x48);
static_assert(offsetof(HWP_USBC_T, txFifoSize) == 0x104);
static_assert(offsetof(HWP_USBC_T, devCfg) == 0x800);
static_assert(offsetof(HWP_USBC_T, epIrqMask) == 0x81C);
static_assert(offsetof(HWP_USBC_T, inEp) == 0x900);
static_assert(offsetof(HWP_USBC_T, outEp) == 0xB00);

#define hwp_usbc HX_BLOCK(HWP_USBC_T, REG_USBC_BASE)

constexpr uint32_t USBC_AHB_GLOBAL_IRQ = 1u << 0;
constexpr uint32_t USBC_AHB_DMA_ENABLE = 1u << 5;

constexpr uint32_t USBC_RESET_CORE      = 1u << 0;    // self-clearing core reset
constexpr uint32_t USBC_RESET_RX_FLUSH  = 1u << 4;    // self-clearing
constexpr uint32_t USBC_RESET_TX_FLUSH  = 1u << 5;    // self-clearing, FIFO in bits 6-10
constexpr uint32_t USBC_RESET_TX_ALL    = 0x10u << 6; // FIFO number 16: every transmit FIFO
constexpr uint32_t USBC_RESET_AHB_IDLE  = 1u << 31;

constexpr uint32_t USBC_IRQ_IN_NAK_EFF   = 1u << 6;   // global IN NAK in effect
constexpr uint32_t USBC_IRQ_OUT_NAK_EFF  = 1u << 7;   // global OUT NAK in effect
constexpr uint32_t USBC_IRQ_EARLY_SUSPEND = 1u << 10;
constexpr uint32_t USBC_IRQ_SUSPEND      = 1u << 11;
constexpr uint32_t USBC_IRQ_BUS_RESET    = 1u << 12;
constexpr uint32_t USBC_IRQ_ENUM_DONE    = 1u << 13;
constexpr uint32_t USBC_IRQ_IN_EP        = 1u << 18;  // read-only: some IN endpoint has a cause
constexpr uint32_t USBC_IRQ_OUT_EP       = 1u << 19;  // read-only: some OUT endpoint has a cause

constexpr uint32_t USBC_HWCFG2_EP_SHIFT = 10;
constexpr uint32_t USBC_HWCFG2_EP_MASK  = 0xFu << 10;

constexpr uint32_t USBC_DCFG_SPEED_FULL = 3u;
constexpr uint32_t USBC_DCFG_ADDR_SHIFT = 4;
constexpr uint32_t USBC_DCFG_ADDR_MASK  = 0x7Fu << 4;

constexpr uint32_t USBC_DCTL_SOFT_DISCONNECT = 1u << 1;
constexpr uint32_t USBC_DCTL_IN_NAK_STATUS   = 1u << 2;
constexpr uint32_t USBC_DCTL_OUT_NAK_STATUS  = 1u << 3;
constexpr uint32_t USBC_DCTL_SET_IN_NAK      = 1u << 7;
constexpr uint32_t USBC_DCTL_CLR_IN_NAK      = 1u << 8;
constexpr uint32_t USBC_DCTL_SET_OUT_NAK     = 1u << 9;
constexpr uint32_t USBC_DCTL_CLR_OUT_NAK     = 1u << 10;

constexpr uint32_t USBC_EP_CTL_MPS_MASK   = 0x7FFu;
constexpr uint32_t USBC_EP_CTL_ACTIVE     = 1u << 15;
constexpr uint32_t USBC_EP_CTL_NAK_STATUS = 1u << 17;
constexpr uint32_t USBC_EP_CTL_TYPE_SHIFT = 18;
constexpr uint32_t USBC_EP_CTL_STALL      = 1u << 21;
constexpr uint32_t USBC_EP_CTL_FIFO_SHIFT = 22;
constexpr uint32_t USBC_EP_CTL_CLEAR_NAK  = 1u << 26;
constexpr uint32_t USBC_EP_CTL_SET_NAK    = 1u << 27;
constexpr uint32_t USBC_EP_CTL_DATA0      = 1u << 28;
constexpr uint32_t USBC_EP_CTL_DISABLE    = 1u << 30;
constexpr uint32_t USBC_EP_CTL_ENABLE     = 1u << 31;

constexpr uint32_t USBC_EP_IRQ_DONE       = 1u << 0;  // transfer complete
constexpr uint32_t USBC_EP_IRQ_DISABLED   = 1u << 1;
constexpr uint32_t USBC_EP_IRQ_TIMEOUT    = 1u << 3;  // IN: no token in time
constexpr uint32_t USBC_EP_IRQ_SETUP      = 1u << 3;  // OUT 0: a setup stage ended
constexpr uint32_t USBC_EP_IRQ_NAK_EFF    = 1u << 6;  // IN: NAK in effect

constexpr uint32_t USBC_SIZE_BYTES_MASK   = 0x7FFFFu;
constexpr uint32_t USBC_SIZE_PKT_SHIFT    = 19;
constexpr uint32_t USBC_SIZE_PKT_MASK     = 0x3FFu << 19;
constexpr uint32_t USBC_SIZE_SETUP_SHIFT  = 29;       // OUT 0: setup packets it may take
constexpr uint32_t USBC_SIZE_SETUP_MASK   = 3u << 29;
