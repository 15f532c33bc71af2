// The BCPU's signal-processing units: the correlator's vector operations on received samples,
// the Viterbi unit's channel equaliser, the CORDIC unit and the Cholesky/conjugate-gradient
// unit. Like the other accelerators (bb_accel.h) each unit takes its parameters and buffer addresses in registers, starts on its
// command write and is polled on its busy bit; buffers are 32-bit addresses in the BCPU's view.
//
// Formats shared with the units:
// - a sample or a tap: one word, I (int16) in the low half-word, Q (int16) in the high one;
// - a symbol from a bit: bit 0 -> +1, bit 1 -> -1 (the burst after derotation, one sample per
//   symbol); packed bits as in bb_accel.h, the first bit in bit 0 of the first word;
// - soft bits: one byte each, bit 7 the hard decision (1 = bit 1), bits 0-6 the confidence.
#pragma once

#include <stddef.h>

#include "hx41_map.h"
#include "reg32.h"

constexpr uint32_t REG_BB_XCOR_SP_BASE = 0xA1910000u;   // correlator, sample operations
constexpr uint32_t REG_BB_VITEQ_BASE   = 0xA1911000u;   // Viterbi unit, channel equaliser
constexpr uint32_t REG_BB_CORDIC_BASE  = 0xA1912000u;
constexpr uint32_t REG_BB_CHOLK_BASE   = 0xA1913000u;   // Cholesky/conjugate-gradient solver

// ---- Correlator, sample operations. What each command reads and writes:
// DCOC      src samples, count n, shift bit 0 = estimate the DC; result0/1 = DC I/Q (the mean of
//           symbols 4..n-5, then the midpoint between the means of the samples above and below
//           it, per component; 0 when not estimated), result2/3 = energy of the samples less
//           the DC (64 bits, low word first).
// DC_REMOVE src samples in place, count n, length = DC (I low half-word, Q high).
// TSCXC     src samples, ref packed bits of a code of `length` bits, count positions: dst[2j],
//           dst[2j+1] = real, imaginary sum over k of symbol(k) * sample[j + k], >> shift (int32).
// CHEST     src samples, ref table int16[count][length] (tap-major, scaled by 2^shift): tap t =
//           sum over k of table[t][k] * sample[k] >> shift, rounded, saturated to int16 -> dst.
// SREC      src taps (count of them), ref packed bits: dst[n] = sum over t of tap[t] *
//           symbol(bit n + count - 1 - t), saturated, for n < length.
// ERRCALC   src, ref samples, count n: result0/1 = sum of |src - ref|^2 (64 bits).
// ICOR      src samples, ref samples, count n: result0/1 = sum of Im(src * conj(ref)) (64 bits,
//           signed).
// BMSUM     src 4 taps: dst[s] for the 16 states s = sum over t of tap[t] * symbol(bit t of s),
//           clamped per component to [int16(length >> 16), int16(length & 0xFFFF)].
// HVEXTRACT src soft bits, count n: dst packed hard decisions (the words holding n bits).
// IQSHIFT   src samples in place, count n, shift signed (int32): left shift when positive,
//           arithmetic right shift when negative, saturated.
// FCHXC     src samples, count n, ref the `length` samples before src (a window of 16 plus the
//           delay), shift = delay d: for each symbol k, sums over the 16 symbols ending at k
//           of sample[i] * conj(sample[i - d]) (real, imaginary) and of |sample[i]|^2, unscaled:
//           dst[3k], dst[3k+1], dst[3k+2] (int32, saturated). A carrier at the level the gain
//           was set for (mean |s|^2 of 50 dB) sums to 62 dB, clear of the FCCH kernel's
//           power floor of 0x1FFFF (51 dB); a mean would sit just below it.
// FCHFILTER src samples, count n, ref and length as for FCHXC: for each symbol k, over the 4
//           symbols ending at k, the power l = sum |s|^2 and the power of the sum scaled alike,
//           h = |sum s|^2 / 4 (a tone within about 20 kHz keeps h near l, random symbols give
//           about l / 4): dst[2k] = l, dst[2k+1] = h (int32, saturated).
// POWER     src samples, count n: result0/1 = sum of |s|^2 (64 bits).
// DEROTATE  src samples, dst, count n, shift = the phase index p of the first: dst[k] =
//           src[k] * (-j)^(p + k) (the GMSK derotation by a quarter turn per symbol).
// DCIQ      src samples in place, count n, length = DC (as DC_REMOVE), shift = gain (int16, low
//           half-word) | phase (int16, high half-word), both scaled by 2^14: with i, q the
//           samples less the DC, I = i, Q = (q * gain + i * phase) >> 14, rounded, saturated.
// CONV      src a (count of them), ref b (length of them): dst[m] = sum over k of a[k] * b[m - k]
//           (complex), rounded >> shift, saturated, for m < count + length - 1.
// MATMUL    src A (count rows of `inner` samples), ref B (`inner` rows of `cols` samples),
//           length = inner | cols << 16: dst = A x B (complex), rounded >> shift, saturated,
//           row-major.
// FAST_CONV, FAST_MATMUL: as CONV and MATMUL with b (or B), its length (or inner | cols << 16)
//           and the shift from the fast registers, which keep them across the other operations.
// FAST_MATMUL_SUMS as FAST_MATMUL with the sums kept: dst holds I, Q as two int32 per element,
//           saturated.
// PSK8_ROTATE src samples, dst, count n, shift = the phase index p of the first: dst[k] = src[k]
//           * e^(-j 3 pi / 8 (p + k)) (the 8-PSK derotation), rounded, saturated.
// IR_COMBINE src soft bits in place, ref soft bits, count n: each pair added as signed
//           confidences (bit 7 set: negative), saturated at 127, back to a soft bit.
struct HWP_BB_XCOR_SP_T {
    Reg32 command;        // 0x00 w: BB_XCOR_SP_CMD_* starts
    Reg32 status;         // 0x04 r: BB_XCOR_SP_BUSY
    Reg32 count;          // 0x08
    Reg32 length;         // 0x0C
    Reg32 shift;          // 0x10
    Reg32 srcAddr;        // 0x14
    Reg32 refAddr;        // 0x18
    Reg32 dstAddr;        // 0x1C
    Reg32 result[4];      // 0x20 r
    Reg32 fastRefAddr;    // 0x30 the fixed operand of the FAST_* operations
    Reg32 fastLength;     // 0x34
    Reg32 fastShift;      // 0x38
};
static_assert(offsetof(HWP_BB_XCOR_SP_T, result) == 0x20);
static_assert(offsetof(HWP_BB_XCOR_SP_T, fastShift) == 0x38);
#define hwp_bbXcorSp HX_BLOCK(HWP_BB_XCOR_SP_T, REG_BB_XCOR_SP_BASE)
constexpr uint32_t BB_XCOR_SP_BUSY = 1u << 0;
enum : uint32_t {
    BB_XCOR_SP_CMD_DCOC = 1, BB_XCOR_SP_CMD_DC_REMOVE, BB_XCOR_SP_CMD_TSCXC, BB_XCOR_SP_CMD_CHEST,
    BB_XCOR_SP_CMD_SREC, BB_XCOR_SP_CMD_ERRCALC, BB_XCOR_SP_CMD_ICOR, BB_XCOR_SP_CMD_BMSUM,
    BB_XCOR_SP_CMD_HVEXTRACT, BB_XCOR_SP_CMD_IQSHIFT, BB_XCOR_SP_CMD_FCHXC, BB_XCOR_SP_CMD_FCHFILTER,
    BB_XCOR_SP_CMD_POWER, BB_XCOR_SP_CMD_DEROTATE, BB_XCOR_SP_CMD_DCIQ, BB_XCOR_SP_CMD_CONV, BB_XCOR_SP_CMD_MATMUL,
    BB_XCOR_SP_CMD_FAST_CONV, BB_XCOR_SP_CMD_FAST_MATMUL, BB_XCOR_SP_CMD_FAST_MATMUL_SUMS,
    BB_XCOR_SP_CMD_PSK8_ROTATE, BB_XCOR_SP_CMD_IR_COMBINE,
};
constexpr uint32_t BB_XCOR_SP_FCH_FILTER_LEN = 4;   // symbols of the FCHFILTER sums
constexpr uint32_t BB_XCOR_SP_FCH_WINDOW = 16;   // symbols of the FCHXC sums

// ---- Viterbi unit, channel equaliser: one pass over a half burst with a 5-tap channel, 16
// states (state bit t = the symbol t + 1 places before the new one, in pass order). For each
// symbol k the expected sample of the transition from state s with new symbol b is
// tap0 * symbol(b) + bmSum[s]; the branch metric is |sample - expected|^2 >> (17 - shiftField)
// (shiftField = cfg bits 11-14, so (17 - shift) << 11 selects a shift of 4 to 17). Writes per
// symbol 16 decision bytes (one per new state: bit 7 = the oldest bit of the surviving
// predecessor, bits 0-6 = the two candidates' metric difference >> softShift, saturated at 127)
// and, at the end, the 16 path metrics (uint32, the best one 0).
struct HWP_BB_VITEQ_T {
    Reg32 command;        // 0x00 w: BB_VITEQ_CMD_EQUALIZE starts
    Reg32 status;         // 0x04 r: BB_VITEQ_BUSY
    Reg32 cfg;            // 0x08 symbols (0-7) | metric shift field (11-14) | soft shift (16-19)
                          //      | start state (20-23) | BB_VITEQ_BACKWARD
    Reg32 tap0;           // 0x0C the new symbol's tap
    Reg32 sampleAddr;     // 0x10 the sample of the first symbol; backward passes step down
    Reg32 bmSumAddr;      // 0x14 16 branch-metric sums (BMSUM)
    Reg32 decisionAddr;   // 0x18 16 bytes per symbol
    Reg32 metricAddr;     // 0x1C 16 final path metrics
};
static_assert(offsetof(HWP_BB_VITEQ_T, metricAddr) == 0x1C);
#define hwp_bbViteq HX_BLOCK(HWP_BB_VITEQ_T, REG_BB_VITEQ_BASE)
constexpr uint32_t BB_VITEQ_CMD_EQUALIZE  = 1u;
constexpr uint32_t BB_VITEQ_BUSY          = 1u << 0;
constexpr uint32_t BB_VITEQ_SYMBOLS_MASK  = 0xFFu;
constexpr uint32_t BB_VITEQ_SHIFT_SHIFT   = 11;
constexpr uint32_t BB_VITEQ_SHIFT_MASK    = 0xFu;
constexpr uint32_t BB_VITEQ_SOFT_SHIFT    = 16;
constexpr uint32_t BB_VITEQ_START_SHIFT   = 20;
constexpr uint32_t BB_VITEQ_BACKWARD      = 1u << 24;
constexpr uint32_t BB_VITEQ_STATES        = 16;

// ---- CORDIC: angle and magnitude of a complex value (16 vectoring iterations).
struct HWP_BB_CORDIC_T {
    Reg32 command;        // 0x00 w: BB_CORDIC_CMD_ANGLE starts
    Reg32 status;         // 0x04 r: BB_CORDIC_BUSY
    Reg32 x;              // 0x08 real part (int32)
    Reg32 y;              // 0x0C imaginary part (int32)
    Reg32 angle;          // 0x10 r: int16, a full circle = 65536
    Reg32 magnitude;      // 0x14 r: uint32
};
static_assert(offsetof(HWP_BB_CORDIC_T, magnitude) == 0x14);
#define hwp_bbCordic HX_BLOCK(HWP_BB_CORDIC_T, REG_BB_CORDIC_BASE)
constexpr uint32_t BB_CORDIC_CMD_ANGLE = 1u;
constexpr uint32_t BB_CORDIC_BUSY      = 1u << 0;

// ---- Cholesky/conjugate-gradient unit: solves A x = b for a symmetric matrix A of order n
// (int16, n x n row-major, at most BB_CHOLK_ORDER_MAX) and a right-hand side b (int32). With an
// iteration count of 0 it factorises A (Cholesky) and solves exactly; otherwise it runs that many
// conjugate-gradient iterations, from x = 0 (SOLVE) or from the solution buffer's content
// (REFINE, the same scaling). The solution is written as int32 scaled by 2^fraction, saturated.
// A matrix that is not positive definite leaves the solution at 0 and sets BB_CHOLK_NOT_PD.
struct HWP_BB_CHOLK_T {
    Reg32 command;        // 0x00 w: BB_CHOLK_CMD_* starts
    Reg32 status;         // 0x04 r: BB_CHOLK_BUSY | BB_CHOLK_NOT_PD (of the last command)
    Reg32 cfg;            // 0x08 order (0-7) | iterations (8-15) | fraction bits (16-20)
    Reg32 matrixAddr;     // 0x0C int16[order][order]
    Reg32 rhsAddr;        // 0x10 int32[order]
    Reg32 solutionAddr;   // 0x14 int32[order]: the start of REFINE, the result of both
};
static_assert(offsetof(HWP_BB_CHOLK_T, solutionAddr) == 0x14);
#define hwp_bbCholk HX_BLOCK(HWP_BB_CHOLK_T, REG_BB_CHOLK_BASE)
constexpr uint32_t BB_CHOLK_CMD_SOLVE       = 1u;
constexpr uint32_t BB_CHOLK_CMD_REFINE      = 2u;
constexpr uint32_t BB_CHOLK_BUSY            = 1u << 0;
constexpr uint32_t BB_CHOLK_NOT_PD          = 1u << 1;
constexpr uint32_t BB_CHOLK_ORDER_MAX       = 32;
constexpr uint32_t BB_CHOLK_ITER_SHIFT      = 8;
constexpr uint32_t BB_CHOLK_FRACTION_SHIFT  = 16;
