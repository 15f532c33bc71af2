// The audio interface (AIF): the codec's sample port with its tone generator and side tone, and
// the two channels of the baseband interface controller that feed it, record (channel 0,
// line 24) and play (channel 1, line 25). A channel moves samples at the strobe rate system
// control's cfgClkAifStrobe divides from the codec PLL's clock, circularly over its buffer, with
// a half-buffer and an end-of-buffer cause.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

struct HWP_AIF_T {
    Reg32 data;           // 0x00 w: primes the output side
    Reg32 ctrl;           // 0x04 bit 0 enable, bit 4 output off
    Reg32 serialCtrl;     // 0x08
    Reg32 tone;           // 0x0C bit 0 on, bits 0-11 the tone's code, bits 12-13 attenuation
    Reg32 sideTone;       // 0x10 4 bits
    Reg32 bufferCfg;      // 0x14
    Reg32 fmRecPath;      // 0x18 bit 0: record the FM radio on the new path
};
static_assert(offsetof(HWP_AIF_T, fmRecPath) == 0x18);

struct HWP_BB_IFC_CH_T {
    Reg32 ctrl;           // 0x00 w: AIF_IFC_ENABLE starts, AIF_IFC_DISABLE stops
    Reg32 status;         // 0x04 r: bit 0 enabled, AIF_IFC_CAUSE_* raised
    Reg32 startAddr;      // 0x08 word aligned
    Reg32 size;           // 0x0C bytes, a multiple of 32
    Reg32 intMask;        // 0x10 AIF_IFC_CAUSE_* that raise the line
    Reg32 intClear;       // 0x14 w: ones clear causes
    Reg32 reserved18[2];
};

struct HWP_BB_IFC_T {
    HWP_BB_IFC_CH_T ch[2];   // 0 record, 1 play
};
static_assert(sizeof(HWP_BB_IFC_T) == 0x40);

// Addresses the chip map leaves free: the interface, and its channels on the next page.
constexpr uint32_t REG_AIF_BASE    = 0xA1A41000u;
constexpr uint32_t REG_BB_IFC_BASE = 0xA1A42000u;

#define hwp_aif HX_BLOCK(HWP_AIF_T, REG_AIF_BASE)
#define hwp_bbIfc HX_BLOCK(HWP_BB_IFC_T, REG_BB_IFC_BASE)

constexpr uint32_t AIF_CTRL_ENABLE     = 1u << 0;
constexpr uint32_t AIF_CTRL_OUTPUT_OFF = 1u << 4;
constexpr uint32_t AIF_TONE_ON         = 1u << 0;
constexpr uint32_t AIF_TONE_ATT_SHIFT  = 12;
constexpr uint32_t AIF_IFC_ENABLE      = 1u;
constexpr uint32_t AIF_IFC_DISABLE     = 2u;
constexpr uint32_t AIF_IFC_CAUSE_END   = 1u << 8;
constexpr uint32_t AIF_IFC_CAUSE_HALF  = 1u << 9;
constexpr uint32_t AIF_IFC_RECORD      = 0;
constexpr uint32_t AIF_IFC_PLAY        = 1;
constexpr uint32_t SYS_IRQ_LINE_AIF_RECORD = 24;
constexpr uint32_t SYS_IRQ_LINE_AIF_PLAY   = 25;
// System control: the strobe divider's run bit and field, the AIF's reset bit.
constexpr uint32_t SYS_CTRL_AIF_STROBE_RUN  = 0x10000u;
constexpr uint32_t SYS_CTRL_AIF_STROBE_MASK = 0x1FFFu;
constexpr uint32_t SYS_CTRL_RESET_AIF = 1u << 1;
// The bit clock's divider from a quarter of the audio PLL (cfgClkAifBclk).
constexpr uint32_t SYS_CTRL_AIF_BCK_MASK = 0x7FFu;
// Control: which side of the interface moves samples. The parallel sides are the internal codec,
// the serial sides an outside codec's link.
constexpr uint32_t AIF_CTRL_PARALLEL_OUT = 1u << 8;
constexpr uint32_t AIF_CTRL_SERIAL_OUT   = 1u << 9;
constexpr uint32_t AIF_CTRL_PARALLEL_IN  = 1u << 10;
constexpr uint32_t AIF_CTRL_SERIAL_IN    = 1u << 11;
constexpr uint32_t AIF_CTRL_STEREO       = 1u << 12;
// Serial word: the mode (0 I2S, 1 voice, 2 DAI), master and the ratio field (bits 16-20).
constexpr uint32_t AIF_SERIAL_MODE_MASK   = 3u;
constexpr uint32_t AIF_SERIAL_MASTER      = 1u << 4;
constexpr uint32_t AIF_SERIAL_RATIO_SHIFT = 16;
constexpr uint32_t AIF_SERIAL_RATIO_MASK  = 0x1Fu;
// The pads of the serial link (bit clock, frame clock, data in, data out) in the IO-mux: the
// chip map leaves them to us.
constexpr uint32_t IOMUX_AIF_SERIAL_PADS[4] = {0xE0, 0xE4, 0xE8, 0xEC};
