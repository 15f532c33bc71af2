/*
 * Gives the signal-processing code its correlator operations: DC handling, correlations, channel
 * estimates, power, convolution and matrix products. Apart from the bit-error count, which has a
 * register block of its own, they go through Run, which loads one shared set of registers, starts
 * a command and waits. Results land in the caller's buffer or in the result registers, which are
 * read right after Run, before another operation can replace them. The fast variants keep their
 * second operand in separate registers, so one set call can serve many runs.
 */
#include "spal_xcor.h"

#include "bb_accel.h"
#include "bb_dsp.h"
#include "spal_wait.h"

namespace {

UINT32 Addr(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }
// Packs i into the low half and q into the high half. The cast to 16 bits stops a negative i from
// filling the upper half: i = 1, q = -1 gives 0xFFFF0001.
UINT32 Word(SPP_COMPLEX_T c) { return static_cast<UINT16>(c.i) | (UINT32{static_cast<UINT16>(c.q)} << 16); }

// Starts one sample operation and waits for the unit.
void Run(UINT32 command, UINT32 count, UINT32 length, UINT32 shift, const void* src, const void* ref, void* dst)
{
    // The meaning of count, length and shift depends on the command: some callers pack two values
    // into one of them or pass a DC value there. The command is written last, as it starts the
    // unit on what the others hold.
    hwp_bbXcorSp->count = count;
    hwp_bbXcorSp->length = length;
    hwp_bbXcorSp->shift = shift;
    hwp_bbXcorSp->srcAddr = Addr(src);
    hwp_bbXcorSp->refAddr = Addr(ref);
    hwp_bbXcorSp->dstAddr = Addr(dst);
    hwp_bbXcorSp->command = command;
    spal_WaitIdle("correlator sample status: busy", [] { return (hwp_bbXcorSp->status & BB_XCOR_SP_BUSY) == 0; });
}

// The unit gives 64-bit results as two words, the low one first.
UINT64 Result64() { return UINT64{hwp_bbXcorSp->result[0]} | (UINT64{hwp_bbXcorSp->result[1]} << 32); }

}  // namespace

extern "C" UINT16 spal_XcorBiterror(UINT16 nbBits, const UINT8* softBits, const UINT32* ref)
{
    hwp_bbXcor->nbBits = nbBits;
    hwp_bbXcor->srcAddr = Addr(softBits);
    hwp_bbXcor->refAddr = Addr(ref);
    hwp_bbXcor->command = BB_XCOR_CMD_BITERROR;
    spal_WaitIdle("correlator status: busy", [] { return (hwp_bbXcor->status & BB_XCOR_BUSY) == 0; });
    return static_cast<UINT16>(hwp_bbXcor->result);
}

extern "C" UINT64 spal_XcorDcoc(const SPP_COMPLEX_T* samples, UINT16 n, BOOL estimate, SPP_COMPLEX_T* dc)
{
    // The shift register carries the estimate flag here. The DC value is stored whether or not an
    // estimate was asked for, so dc must not be null.
    Run(BB_XCOR_SP_CMD_DCOC, n, 0, estimate ? 1u : 0u, samples, nullptr, nullptr);
    dc->i = static_cast<INT16>(hwp_bbXcorSp->result[0]);
    dc->q = static_cast<INT16>(hwp_bbXcorSp->result[1]);
    return UINT64{hwp_bbXcorSp->result[2]} | (UINT64{hwp_bbXcorSp->result[3]} << 32);
}

extern "C" void spal_XcorDcRemove(SPP_COMPLEX_T* samples, UINT16 n, SPP_COMPLEX_T dc)
{
    // The DC value travels in the length register. No destination is given: samples is the only
    // buffer the unit gets.
    Run(BB_XCOR_SP_CMD_DC_REMOVE, n, Word(dc), 0, samples, nullptr, nullptr);
}

extern "C" void spal_XcorTscxc(const SPP_COMPLEX_T* samples, const UINT32* code, UINT8 bits, UINT8 positions,
                               UINT8 shift, INT32* out)
{
    Run(BB_XCOR_SP_CMD_TSCXC, positions, bits, shift, samples, code, out);
}

extern "C" void spal_XcorChest(const SPP_COMPLEX_T* samples, const INT16* table, UINT8 rows, UINT8 nTaps, UINT8 shift,
                               SPP_COMPLEX_T* taps)
{
    Run(BB_XCOR_SP_CMD_CHEST, nTaps, rows, shift, samples, table, taps);
}

extern "C" void spal_XcorSrec(const SPP_COMPLEX_T* taps, UINT8 nTaps, const UINT32* bits, UINT16 nOut,
                              SPP_COMPLEX_T* out)
{
    Run(BB_XCOR_SP_CMD_SREC, nTaps, nOut, 0, taps, bits, out);
}

extern "C" UINT64 spal_XcorErrCalc(const SPP_COMPLEX_T* a, const SPP_COMPLEX_T* b, UINT16 n)
{
    Run(BB_XCOR_SP_CMD_ERRCALC, n, 0, 0, a, b, nullptr);
    return Result64();
}

extern "C" INT64 spal_XcorIcorCalc(const SPP_COMPLEX_T* a, const SPP_COMPLEX_T* b, UINT16 n)
{
    Run(BB_XCOR_SP_CMD_ICOR, n, 0, 0, a, b, nullptr);
    // The same two words as in spal_XcorErrCalc, but read as signed, since a correlation can be
    // negative.
    return static_cast<INT64>(Result64());
}

extern "C" void spal_XcorBmsum(const SPP_COMPLEX_T* taps, INT16 lo, INT16 hi, SPP_COMPLEX_T* sums)
{
    // hi goes in the low half and lo in the high half: lo = -3, hi = 3 gives 0xFFFD0003.
    Run(BB_XCOR_SP_CMD_BMSUM, 4, static_cast<UINT16>(hi) | (UINT32{static_cast<UINT16>(lo)} << 16), 0, taps, nullptr, sums);
}

extern "C" void spal_XcorHvextract(const UINT8* softBits, UINT16 n, UINT32* out)
{
    Run(BB_XCOR_SP_CMD_HVEXTRACT, n, 0, 0, softBits, nullptr, out);
}

extern "C" void spal_ExcorIQShift(SPP_COMPLEX_T* samples, UINT16 n, INT8 shift)
{
    // Widening through INT32 keeps the sign: a shift of -2 reaches the unit as 0xFFFFFFFE.
    Run(BB_XCOR_SP_CMD_IQSHIFT, n, 0, static_cast<UINT32>(static_cast<INT32>(shift)), samples, nullptr, nullptr);
}

extern "C" void spal_XcorFchxc(const SPP_COMPLEX_T* samples, UINT16 n, const SPP_COMPLEX_T* before, UINT16 nBefore,
                               UINT8 delay, INT32* out)
{
    Run(BB_XCOR_SP_CMD_FCHXC, n, nBefore, delay, samples, before, out);
}

extern "C" void spal_XcorFchFilter(const SPP_COMPLEX_T* samples, UINT16 n, const SPP_COMPLEX_T* before,
                                   UINT16 nBefore, INT32* out)
{
    Run(BB_XCOR_SP_CMD_FCHFILTER, n, nBefore, 0, samples, before, out);
}

extern "C" UINT32 spal_XcorComplexPower32(const SPP_COMPLEX_T* samples, UINT16 n, UINT8 shift)
{
    // The unit is given shift 0; the scaling is done below on the full 64-bit sum, so no bits are
    // lost before it. shift must be below 64.
    Run(BB_XCOR_SP_CMD_POWER, n, 0, 0, samples, nullptr, nullptr);
    const UINT64 scaled = Result64() >> shift;
    // Large powers saturate instead of wrapping: a sum of 0x100000000 gives 0xFFFFFFFF with shift
    // 0, and 0x10000000 with shift 4.
    return scaled > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UINT32>(scaled);
}

extern "C" UINT16 spal_XcorComplexPower16(const SPP_COMPLEX_T* samples, UINT16 n, UINT8 shift)
{
    const UINT32 power = spal_XcorComplexPower32(samples, n, shift);
    // A second limit for 16 bits: 0x12345 returns 0xFFFF, where a plain cast would give 0x2345.
    return power > 0xFFFFu ? 0xFFFFu : static_cast<UINT16>(power);
}

extern "C" void spal_XcorDerotate(const SPP_COMPLEX_T* in, UINT16 n, UINT8 phase, SPP_COMPLEX_T* out)
{
    Run(BB_XCOR_SP_CMD_DEROTATE, n, 0, phase, in, nullptr, out);
}

extern "C" void spal_XcorDcIqCompensate(SPP_COMPLEX_T* samples, UINT16 n, SPP_COMPLEX_T dc, INT16 gain, INT16 phase)
{
    // Two signed factors share the shift register, gain in the low half and phase in the high
    // half, while the length register carries the DC value.
    const UINT32 factors = static_cast<UINT16>(gain) | (UINT32{static_cast<UINT16>(phase)} << 16);
    Run(BB_XCOR_SP_CMD_DCIQ, n, Word(dc), factors, samples, nullptr, nullptr);
}

extern "C" void spal_XcorComplexConvolution(const SPP_COMPLEX_T* a, UINT16 na, const SPP_COMPLEX_T* b, UINT16 nb,
                                            UINT8 shift, SPP_COMPLEX_T* out)
{
    Run(BB_XCOR_SP_CMD_CONV, na, nb, shift, a, b, out);
}

extern "C" void spal_XcorComplexMatrixMultiply(const SPP_COMPLEX_T* a, const SPP_COMPLEX_T* b, UINT8 rows, UINT8 inner,
                                               UINT8 cols, UINT8 shift, SPP_COMPLEX_T* out)
{
    // The inner size is in the low half and the columns in the high half: inner 3 with 2 columns
    // gives 0x00020003.
    Run(BB_XCOR_SP_CMD_MATMUL, rows, inner | (UINT32{cols} << 16), shift, a, b, out);
}

namespace {

void SetFast(const void* ref, UINT32 length, UINT32 shift)
{
    // Nothing is started here. The convolution and the matrix product use the same three
    // registers, so setting one up replaces the operand of the other, and each needs its own set
    // call before it runs.
    hwp_bbXcorSp->fastRefAddr = Addr(ref);
    hwp_bbXcorSp->fastLength = length;
    hwp_bbXcorSp->fastShift = shift;
}

}  // namespace

extern "C" void spal_XcorFastConvolutionInit(void) { SetFast(nullptr, 0, 0); }
extern "C" void spal_XcorFastConvolutionSet(const SPP_COMPLEX_T* b, UINT16 nb, UINT8 shift) { SetFast(b, nb, shift); }

extern "C" void spal_XcorFastConvolution(const SPP_COMPLEX_T* a, UINT16 na, SPP_COMPLEX_T* out)
{
    // The second operand, its length and the shift come from the last set call, so the ordinary
    // fields are passed as 0. As only b's address was stored then, that buffer has to stay valid
    // until the last run.
    Run(BB_XCOR_SP_CMD_FAST_CONV, na, 0, 0, a, nullptr, out);
}

extern "C" void spal_XcorFastMatrixMultiplyInit(void) { SetFast(nullptr, 0, 0); }

extern "C" void spal_XcorFastMatrixMultiplySet(const SPP_COMPLEX_T* b, UINT8 inner, UINT8 cols, UINT8 shift)
{
    // The same packing as in spal_XcorComplexMatrixMultiply; only the row count is left to each
    // run.
    SetFast(b, inner | (UINT32{cols} << 16), shift);
}

extern "C" void spal_XcorFastMatrixMultiply(const SPP_COMPLEX_T* a, UINT8 rows, SPP_COMPLEX_T* out)
{
    Run(BB_XCOR_SP_CMD_FAST_MATMUL, rows, 0, 0, a, nullptr, out);
}

extern "C" void spal_XcorFastMatrixMultiplyS(const SPP_COMPLEX_T* a, UINT8 rows, INT32* out)
{
    Run(BB_XCOR_SP_CMD_FAST_MATMUL_SUMS, rows, 0, 0, a, nullptr, out);
}

extern "C" void spal_ExcorEgprsRotate(const SPP_COMPLEX_T* in, UINT16 n, UINT8 phase, SPP_COMPLEX_T* out)
{
    Run(BB_XCOR_SP_CMD_PSK8_ROTATE, n, 0, phase, in, nullptr, out);
}

extern "C" void spal_ExcorIrRecombine(UINT8* stored, const UINT8* received, UINT16 n)
{
    // The stored soft bits are the first operand and no destination is given; stored is the buffer
    // that isn't const.
    Run(BB_XCOR_SP_CMD_IR_COMBINE, n, 0, 0, stored, received, nullptr);
}
