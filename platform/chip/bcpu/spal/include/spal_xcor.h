// Correlator driver: the operations the channel decoders use, and the vector operations on
// received samples that the equaliser and the synchronisation use. Synchronous.
#pragma once

#include "cs_types.h"
#include "spp_types.h"

// The units read a sample or a tap as one word, I in the low half-word; buffers are
// word-aligned.
static_assert(sizeof(SPP_COMPLEX_T) == 4, "one word per sample, shared with the units");

// Number of soft bits whose hard decision differs from the packed reference bit.
extern "C" UINT16 spal_XcorBiterror(UINT16 nbBits, const UINT8* softBits, const UINT32* ref);

// DC offset (when estimate: from symbols 4 to n - 5) and the energy of the n samples less it.
extern "C" UINT64 spal_XcorDcoc(const SPP_COMPLEX_T* samples, UINT16 n, BOOL estimate, SPP_COMPLEX_T* dc);
// Subtracts dc from n samples in place.
extern "C" void spal_XcorDcRemove(SPP_COMPLEX_T* samples, UINT16 n, SPP_COMPLEX_T dc);
// out[2j], out[2j + 1]: real and imaginary correlation of a code of `bits` packed bits (bit 0 ->
// +1, 1 -> -1) with samples[j..j + bits), j < positions, >> shift.
extern "C" void spal_XcorTscxc(const SPP_COMPLEX_T* samples, const UINT32* code, UINT8 bits, UINT8 positions,
                               UINT8 shift, INT32* out);
// taps[t] = sum over k < rows of table[t * rows + k] * samples[k] >> shift (rounded).
extern "C" void spal_XcorChest(const SPP_COMPLEX_T* samples, const INT16* table, UINT8 rows, UINT8 nTaps, UINT8 shift,
                               SPP_COMPLEX_T* taps);
// out[n] = sum over t < nTaps of taps[t] * symbol(bit n + nTaps - 1 - t), n < nOut.
extern "C" void spal_XcorSrec(const SPP_COMPLEX_T* taps, UINT8 nTaps, const UINT32* bits, UINT16 nOut,
                              SPP_COMPLEX_T* out);
// Sum of |a - b|^2 over n samples.
extern "C" UINT64 spal_XcorErrCalc(const SPP_COMPLEX_T* a, const SPP_COMPLEX_T* b, UINT16 n);
// Sum of Im(a * conj(b)) over n samples.
extern "C" INT64 spal_XcorIcorCalc(const SPP_COMPLEX_T* a, const SPP_COMPLEX_T* b, UINT16 n);
// The 16 sums of taps[0..3] signed by the bits of the state, clamped to [lo, hi].
extern "C" void spal_XcorBmsum(const SPP_COMPLEX_T* taps, INT16 lo, INT16 hi, SPP_COMPLEX_T* sums);
// Packs the hard decisions of n soft bits.
extern "C" void spal_XcorHvextract(const UINT8* softBits, UINT16 n, UINT32* out);
// Scales n samples in place by 2^shift (shift may be negative), saturated.
extern "C" void spal_ExcorIQShift(SPP_COMPLEX_T* samples, UINT16 n, INT8 shift);
// FCCH correlation: per symbol the sums over the 16 symbols ending there of s[i] conj(s[i - d])
// and |s[i]|^2, >> 4 (out[3k], out[3k + 1], out[3k + 2]); before: the `nBefore` samples that
// precede the half (NULL: zeros).
extern "C" void spal_XcorFchxc(const SPP_COMPLEX_T* samples, UINT16 n, const SPP_COMPLEX_T* before, UINT16 nBefore,
                               UINT8 delay, INT32* out);
// FCCH filter: per symbol the mean power of the last 4 symbols and the power of their mean
// (out[2k], out[2k + 1]); before as for spal_XcorFchxc.
extern "C" void spal_XcorFchFilter(const SPP_COMPLEX_T* samples, UINT16 n, const SPP_COMPLEX_T* before,
                                   UINT16 nBefore, INT32* out);

// Sum of |s|^2 over n samples >> shift, saturated to the result's width.
extern "C" UINT32 spal_XcorComplexPower32(const SPP_COMPLEX_T* samples, UINT16 n, UINT8 shift);
extern "C" UINT16 spal_XcorComplexPower16(const SPP_COMPLEX_T* samples, UINT16 n, UINT8 shift);
// out[k] = in[k] * (-j)^(phase + k): the GMSK derotation, phase 0-3 for the first sample.
extern "C" void spal_XcorDerotate(const SPP_COMPLEX_T* in, UINT16 n, UINT8 phase, SPP_COMPLEX_T* out);
// In place: dc subtracted, then Q = (q * gain + i * phase) >> 14 to undo the receiver's IQ gain
// and phase imbalance (gain and phase scaled by 2^14; 16384, 0 leaves Q as it is).
extern "C" void spal_XcorDcIqCompensate(SPP_COMPLEX_T* samples, UINT16 n, SPP_COMPLEX_T dc, INT16 gain, INT16 phase);
// out[m] = sum over k of a[k] * b[m - k] >> shift (rounded, saturated), m < na + nb - 1.
extern "C" void spal_XcorComplexConvolution(const SPP_COMPLEX_T* a, UINT16 na, const SPP_COMPLEX_T* b, UINT16 nb,
                                            UINT8 shift, SPP_COMPLEX_T* out);
// out = a (rows x inner) times b (inner x cols) >> shift (rounded, saturated), row-major.
extern "C" void spal_XcorComplexMatrixMultiply(const SPP_COMPLEX_T* a, const SPP_COMPLEX_T* b, UINT8 rows, UINT8 inner,
                                               UINT8 cols, UINT8 shift, SPP_COMPLEX_T* out);
// The same with a fixed second operand loaded once into the unit (Set) and kept across the other
// operations until the next Init.
extern "C" void spal_XcorFastConvolutionInit(void);
extern "C" void spal_XcorFastConvolutionSet(const SPP_COMPLEX_T* b, UINT16 nb, UINT8 shift);
extern "C" void spal_XcorFastConvolution(const SPP_COMPLEX_T* a, UINT16 na, SPP_COMPLEX_T* out);
extern "C" void spal_XcorFastMatrixMultiplyInit(void);
extern "C" void spal_XcorFastMatrixMultiplySet(const SPP_COMPLEX_T* b, UINT8 inner, UINT8 cols, UINT8 shift);
extern "C" void spal_XcorFastMatrixMultiply(const SPP_COMPLEX_T* a, UINT8 rows, SPP_COMPLEX_T* out);
// The product's sums unscaled: out[2e], out[2e + 1] = I, Q of element e (saturated to 32 bits).
extern "C" void spal_XcorFastMatrixMultiplyS(const SPP_COMPLEX_T* a, UINT8 rows, INT32* out);
// out[k] = in[k] * e^(-j 3 pi / 8 (phase + k)): the 8-PSK derotation.
extern "C" void spal_ExcorEgprsRotate(const SPP_COMPLEX_T* in, UINT16 n, UINT8 phase, SPP_COMPLEX_T* out);
// Incremental redundancy: each stored soft bit plus the received one, as signed confidences,
// saturated at 127.
extern "C" void spal_ExcorIrRecombine(UINT8* stored, const UINT8* received, UINT16 n);
