// The BCPU's baseband accelerators: correlator, interleaver, Viterbi unit, channel coder and the
// RF interface's transmit side. Each unit takes its parameters and buffer addresses in
// registers and starts on its command write; the BCPU polls the busy bit. Buffers are in the
// BCPU's view of memory, passed as 32-bit addresses.
//
// Bit formats shared with the units:
// - packed bits: 32-bit words, the first bit in bit 0 of the first word;
// - soft bits: one byte each, bit 7 the hard decision (1 = bit 1), bits 0-6 the confidence;
// - a convolutional code: constraint length K (4 to 7), n outputs per input bit (1-6), each
//   output one of the unit's eight polynomial registers (selector j at bits 3j-3j+2 of
//   polySel); a polynomial holds the coefficient of D^k in bit k, and the value 0 stands for the
//   systematic output (the input bit itself). A recursive code feeds the register back through
//   the polynomial named by the feedback selector. Every code is terminated by K - 1 tail bits
//   that return the register to 0;
// - a puncturing table: one bit per coded bit before puncturing (packed), 1 = not sent.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

constexpr uint32_t BB_POLY_QTY = 8;

// Code description as written to codeCfg.
constexpr uint32_t BB_CODE_K_MASK         = 0xFu;         // bits 0-3 constraint length
constexpr uint32_t BB_CODE_N_SHIFT        = 4;            // bits 4-6 outputs per input bit
constexpr uint32_t BB_CODE_N_MASK         = 0x7u;
constexpr uint32_t BB_CODE_RECURSIVE      = 1u << 7;
constexpr uint32_t BB_CODE_FEEDBACK_SHIFT = 8;            // bits 8-10 feedback polynomial
constexpr uint32_t BB_CODE_MAX_N          = 6;

// ---- Correlator: bit-error count between soft bits and packed reference bits.
struct HWP_BB_XCOR_T {
    Reg32 command;        // 0x00 w: BB_XCOR_CMD_BITERROR starts
    Reg32 status;         // 0x04 r: BB_XCOR_BUSY
    Reg32 nbBits;         // 0x08 bits to compare
    Reg32 srcAddr;        // 0x0C soft bits
    Reg32 refAddr;        // 0x10 packed bits
    Reg32 result;         // 0x14 r: differing hard decisions
};
static_assert(offsetof(HWP_BB_XCOR_T, result) == 0x14);
#define hwp_bbXcor HX_BLOCK(HWP_BB_XCOR_T, REG_BB_XCOR_BASE)
constexpr uint32_t BB_XCOR_CMD_BITERROR = 1u;
constexpr uint32_t BB_XCOR_BUSY         = 1u << 0;

// ---- Interleaver: moves one block between its coded order and the burst positions of an
// interleaving buffer. Receive positions are 128 bytes of soft bits (114 data bits, then the
// two stealing flags); transmit positions are 4 words of packed bits (114 data bits). A
// position index wraps at the buffer depth of the kind (BB_ITLV_KIND_*).
struct HWP_BB_ITLV_T {
    Reg32 command;        // 0x00 w: op (bit 0) | kind << 4 | burst offset << 8 | bits << 16
    Reg32 status;         // 0x04 r: BB_ITLV_BUSY, BB_ITLV_DONE (until cleared)
    Reg32 srcAddr;        // 0x08
    Reg32 dstAddr;        // 0x0C
    Reg32 irqClr;         // 0x10 w: BB_ITLV_DONE clears the done flag
};
static_assert(offsetof(HWP_BB_ITLV_T, irqClr) == 0x10);
#define hwp_bbItlv HX_BLOCK(HWP_BB_ITLV_T, REG_BB_ITLV_BASE)
constexpr uint32_t BB_ITLV_OP_ITLV      = 0;    // coded block (packed) -> transmit positions
constexpr uint32_t BB_ITLV_OP_DITLV     = 1;    // receive positions (soft) -> coded block (soft)
constexpr uint32_t BB_ITLV_KIND_SHIFT   = 4;
constexpr uint32_t BB_ITLV_OFFSET_SHIFT = 8;
constexpr uint32_t BB_ITLV_BITS_SHIFT   = 16;
constexpr uint32_t BB_ITLV_BUSY         = 1u << 0;
constexpr uint32_t BB_ITLV_DONE         = 1u << 1;
constexpr uint32_t BB_ITLV_RX_POS_BYTES = 128;
constexpr uint32_t BB_ITLV_TX_POS_WORDS = 4;
// Interleaving kinds (TS 45.003): depth in burst positions in brackets.
constexpr uint32_t BB_ITLV_KIND_BLOCK   = 0;    // xCCH, PDTCH: 456 bits over 4 bursts [4]
constexpr uint32_t BB_ITLV_KIND_TCH_F   = 1;    // TCH/F speech, FACCH/F: 456 over 8, diagonal [8]
constexpr uint32_t BB_ITLV_KIND_FACCH_H = 2;    // FACCH/H: 456 over 6 [6]
constexpr uint32_t BB_ITLV_KIND_TCH_H   = 3;    // TCH/H speech: 228 over 4 [6]
constexpr uint32_t BB_ITLV_KIND_DATA    = 4;    // TCH/F9.6, F4.8, F14.4, TCH/H4.8, H2.4: 456 over 22 [24]
constexpr uint32_t BB_ITLV_MAX_BURSTS   = 22;   // bursts of one block, at most

// ---- Viterbi unit: full decoding of a terminated convolutional code.
struct HWP_BB_VITAC_T {
    Reg32 command;        // 0x00 w: BB_VITAC_CMD_DECODE starts
    Reg32 status;         // 0x04 r: BB_VITAC_BUSY
    Reg32 codeCfg;        // 0x08 code description (BB_CODE_*)
    Reg32 polySel;        // 0x0C output polynomial selectors
    Reg32 nbBits;         // 0x10 decoded bits, tail not included
    Reg32 punctAddr;      // 0x14 puncturing table, 0 for none
    Reg32 srcAddr;        // 0x18 soft bits as received (punctured bits absent)
    Reg32 dstAddr;        // 0x1C decoded bits, packed
    Reg32 reserved20[8];  // 0x20
    Reg32 poly[BB_POLY_QTY];   // 0x40 polynomial registers
};
static_assert(offsetof(HWP_BB_VITAC_T, poly) == 0x40);
#define hwp_bbVitac HX_BLOCK(HWP_BB_VITAC_T, REG_BB_VITAC_BASE)
constexpr uint32_t BB_VITAC_CMD_DECODE = 1u;
constexpr uint32_t BB_VITAC_BUSY       = 1u << 0;

// ---- Channel coder: CRC and parity generation and check, convolutional encoding, the source
// step that places parity bits between the bits they protect and the others, and the fire-code
// corrector. A CRC of L bits (L <= 40) with generator g: the remainder register holds the
// coefficient of D^(L-1) in bit L-1; the parity bits follow the data with p(0) the remainder's
// bit L-1 (TS 45.003 4.1.2).
struct HWP_BB_CAP_T {
    Reg32 command;        // 0x00 w: BB_CAP_CMD_* starts
    Reg32 status;         // 0x04 r: BB_CAP_BUSY
    Reg32 crcLen;         // 0x08 CRC length L
    Reg32 crcPolyLow;     // 0x0C generator without its D^L term, bits 31-0
    Reg32 crcPolyHigh;    // 0x10 bits 39-32
    Reg32 nbBits;         // 0x14 data bits (CRC, fire), input bits without tail (CONV)
    Reg32 srcAddr;        // 0x18 packed bits
    Reg32 dstAddr;        // 0x1C packed bits
    Reg32 codeCfg;        // 0x20 code description (BB_CODE_*)
    Reg32 polySel;        // 0x24 output polynomial selectors
    Reg32 punctAddr;      // 0x28 puncturing table, 0 for none
    Reg32 resultLow;      // 0x2C r: CRC_ENC parity / CRC_DEC remainder, bits 31-0; FIRE: 1 corrected
    Reg32 resultHigh;     // 0x30 r: bits 39-32
    Reg32 srcCfg;         // 0x34 source step: protected bits (0-9) | parity bits << 10 | total << 16
    Reg32 parityAddr;     // 0x38 source step: the parity bits (packed)
    Reg32 reserved3C;     // 0x3C
    Reg32 poly[BB_POLY_QTY];   // 0x40 polynomial registers
};
static_assert(offsetof(HWP_BB_CAP_T, poly) == 0x40);
#define hwp_bbCap HX_BLOCK(HWP_BB_CAP_T, REG_BB_CAP_BASE)
constexpr uint32_t BB_CAP_CMD_CRC_ENC  = 1u;   // parity of nbBits data bits -> result
constexpr uint32_t BB_CAP_CMD_CRC_DEC  = 2u;   // CRC of the data XOR the L bits after it -> result
constexpr uint32_t BB_CAP_CMD_CONV     = 3u;   // encode nbBits + tail, puncture -> dst
constexpr uint32_t BB_CAP_CMD_CONV_SRC = 4u;   // src[0..p) + parity + src[p..total) -> dst
constexpr uint32_t BB_CAP_CMD_FIRE     = 5u;   // correct one error burst of data + parity in dst
constexpr uint32_t BB_CAP_BUSY         = 1u << 0;
constexpr uint32_t BB_CAP_SRC_PROT_MASK   = 0x3FFu;
constexpr uint32_t BB_CAP_SRC_PARITY_SHIFT = 10;
constexpr uint32_t BB_CAP_SRC_PARITY_MASK = 0x3Fu;
constexpr uint32_t BB_CAP_SRC_TOTAL_SHIFT = 16;

// ---- RF interface, transmit side: control register and the transmit FIFO's DMA.
struct HWP_BB_RF_IF_T {
    Reg32 ctrl;           // 0x00 RF interface control: BB_RF_IF_MOD_ENABLE bits, capture bits
    Reg32 txFifoCtrl;     // 0x04 w: BB_RF_IF_TX_FIFO_RESET, BB_RF_IF_TX_FIFO_START
    Reg32 txFifoAddr;     // 0x08 first FIFO word
    Reg32 txFifoCount;    // 0x0C words to send
};
static_assert(offsetof(HWP_BB_RF_IF_T, txFifoCount) == 0x0C);
#define hwp_bbRfIf HX_BLOCK(HWP_BB_RF_IF_T, REG_BB_RF_IF_BASE)
constexpr uint32_t BB_RF_IF_MOD_ENABLE     = (1u << 0) | (1u << 23);
constexpr uint32_t BB_RF_IF_TX_FIFO_RESET  = 1u << 0;
constexpr uint32_t BB_RF_IF_TX_FIFO_START  = 1u << 1;
