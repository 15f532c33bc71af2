/*
 * Models three register-mapped arithmetic units: a sample correlator, a CORDIC and a solver for
 * symmetric linear systems. Parameter writes only latch a value; the write to a command register
 * runs the whole operation before it returns. Parameters therefore have to be set first, and they
 * keep their values for the next command. The correlator and the solver work directly on the
 * memory their address registers name, while the CORDIC takes its input from registers alone.
 * Scalar results and the solver's status stay in the model until they are read, and an undefined
 * command raises a chip fault.
 */
#include "sim/models/bb_dsp_models.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bb_dsp.h"
#include "bb_samples.h"
#include "sim/chip.h"

namespace sim {

using bb::At;
using bb::I;
using bb::Q;

namespace {

std::int16_t Sat16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }
std::int32_t Sat32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}
std::uint32_t Pack(std::int64_t i, std::int64_t q)
{
    // The casts through uint16_t keep a negative low half from sign-extending into the high half:
    // Pack(-1, 2) gives 0x0002FFFF.
    return static_cast<std::uint16_t>(Sat16(i)) | (std::uint32_t{static_cast<std::uint16_t>(Sat16(q))} << 16);
}
// Maps a packed bit, lowest bit of each word first, to a sign: 0 becomes +1 and 1 becomes -1, so
// correlating with a bit string needs only additions and subtractions.
int Symbol(const std::uint32_t* bits, std::uint32_t n) { return ((bits[n >> 5] >> (n & 31)) & 1u) ? -1 : 1; }
// Rounded arithmetic right shift.
std::int64_t Round(std::int64_t v, unsigned shift) { return shift == 0 ? v : (v + (std::int64_t{1} << (shift - 1))) >> shift; }

// One component's DC estimate: the plain mean first, then the midpoint between the means of
// the samples above it and of those below it (robust against the burst's own asymmetry).
std::int32_t DcOf(const std::uint32_t* s, std::uint32_t first, std::uint32_t last, std::int32_t (*part)(std::uint32_t))
{
    // An empty range has no mean; returning here also keeps the division below from dividing by
    // zero.
    if (last <= first) { return 0; }
    std::int64_t sum = 0;
    for (std::uint32_t k = first; k < last; ++k) { sum += part(s[k]); }
    const std::int64_t mean = sum / static_cast<std::int64_t>(last - first);
    std::int64_t hi = 0, lo = 0, nHi = 0, nLo = 0;
    for (std::uint32_t k = first; k < last; ++k) {
        const std::int32_t v = part(s[k]);
        // Samples equal to the mean count as low. With 0, 0, 0, 100 the mean is 25, the group
        // means are 100 and 0, and the estimate becomes 50 however unevenly the two levels occur.
        if (v > mean) { hi += v; ++nHi; } else { lo += v; ++nLo; }
    }
    // A constant signal has nothing above its mean, so the mean itself is the estimate and the
    // division by nHi is avoided.
    if (nHi == 0 || nLo == 0) { return static_cast<std::int32_t>(mean); }
    return static_cast<std::int32_t>((hi / nHi + lo / nLo) / 2);
}

}  // namespace

// ---- Correlator, sample operations
BbXcorSpModel::BbXcorSpModel(Chip&) : RegisterBlock("BB correlator (samples)", REG_BB_XCOR_SP_BASE, 0x1000) {}

std::uint32_t BbXcorSpModel::Read(std::uint32_t offset)
{
    // Commands finish inside the write that starts them, so software polling the status finds the
    // unit idle at once.
    if (offset == offsetof(HWP_BB_XCOR_SP_T, status)) { return 0; }
    const std::uint32_t first = offsetof(HWP_BB_XCOR_SP_T, result);
    if (offset >= first && offset < first + sizeof result_) { return result_[(offset - first) / 4]; }
    return Unmapped(offset);
}

// Only the command offset has an effect beyond storing the value. What length, shift and refAddr
// mean depends on the command that follows, so the registers are kept raw here and interpreted in
// Run and RunVector.
void BbXcorSpModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_BB_XCOR_SP_T, count):   count_ = value; return;
    case offsetof(HWP_BB_XCOR_SP_T, length):  length_ = value; return;
    case offsetof(HWP_BB_XCOR_SP_T, shift):   shift_ = value; return;
    case offsetof(HWP_BB_XCOR_SP_T, srcAddr): src_ = value; return;
    case offsetof(HWP_BB_XCOR_SP_T, refAddr): ref_ = value; return;
    case offsetof(HWP_BB_XCOR_SP_T, dstAddr): dst_ = value; return;
    case offsetof(HWP_BB_XCOR_SP_T, fastRefAddr): fastRef_ = value; return;
    case offsetof(HWP_BB_XCOR_SP_T, fastLength):  fastLength_ = value; return;
    case offsetof(HWP_BB_XCOR_SP_T, fastShift):   fastShift_ = value; return;
    case offsetof(HWP_BB_XCOR_SP_T, command):
        // The split relies on the numbering of the commands: all vector operations must have codes
        // at or above BB_XCOR_SP_CMD_POWER and those handled by Run must lie below it. A code on
        // the wrong side ends in the other function's fault.
        if (value >= BB_XCOR_SP_CMD_POWER) { RunVector(value); } else { Run(value); }
        return;
    default:                                  Unmapped(offset, "write"); return;
    }
}

// Stores a 64-bit result in two consecutive words, low word first. A negative value is split in
// two's complement, so -1 reads back as 0xFFFFFFFF in both words.
void BbXcorSpModel::SetResult64(unsigned first, std::int64_t v)
{
    result_[first] = static_cast<std::uint32_t>(v);
    result_[first + 1] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32);
}

// Sample k of the source, reaching for k < 0 into the `length` samples the caller handed
// before it (zeros without them), so that a window crosses from one capture half into the next.
std::uint32_t BbXcorSpModel::Before(std::int64_t k) const
{
    if (k >= 0) { return At<const std::uint32_t>(src_)[k]; }
    // The history ends right before the source: with length_ = 16, k = -1 reads entry 15 and k =
    // -16 entry 0, while k = -17 is out of range and yields zero.
    const std::int64_t b = static_cast<std::int64_t>(length_) + k;
    return b >= 0 && ref_ != 0 ? At<const std::uint32_t>(ref_)[b] : 0u;
}

// Each case reads the shared registers in its own way; length_, for instance, is a sample count
// for the correlations but a packed DC pair or a pair of limits elsewhere.
void BbXcorSpModel::Run(std::uint32_t command)
{
    const auto* src = At<const std::uint32_t>(src_);
    const std::uint32_t n = count_;
    switch (command) {
    case BB_XCOR_SP_CMD_DCOC: {
        std::int32_t dcI = 0, dcQ = 0;
        // Bit 0 of the shift register enables the estimate; otherwise the DC stays 0 and the
        // energy is that of the raw samples. The estimate leaves out the first four and the last
        // five samples. Requiring n > 9 keeps at least one sample in the range and n - 5 from
        // wrapping; n = 10 uses sample 4 alone.
        if ((shift_ & 1u) != 0 && n > 9) {
            dcI = DcOf(src, 4, n - 5, I);
            dcQ = DcOf(src, 4, n - 5, Q);
        }
        std::int64_t energy = 0;
        // The energy covers all n samples, including those at the edges that the estimate left
        // out.
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::int64_t di = I(src[k]) - dcI, dq = Q(src[k]) - dcQ;
            energy += di * di + dq * dq;
        }
        result_[0] = static_cast<std::uint32_t>(dcI);
        result_[1] = static_cast<std::uint32_t>(dcQ);
        SetResult64(2, energy);
        return;
    }
    case BB_XCOR_SP_CMD_DC_REMOVE: {
        auto* s = At<std::uint32_t>(src_);
        // Here length_ carries the DC to subtract, packed like a sample. The samples are
        // overwritten in place and saturate instead of wrapping.
        for (std::uint32_t k = 0; k < n; ++k) { s[k] = Pack(I(s[k]) - I(length_), Q(s[k]) - Q(length_)); }
        return;
    }
    case BB_XCOR_SP_CMD_TSCXC: {
        const auto* code = At<const std::uint32_t>(ref_);
        auto* out = At<std::int32_t>(dst_);
        // Slides the sign sequence over the samples, one output pair per lag j. The last lag reads
        // up to src[n + length_ - 2], so the source must hold n + length_ - 1 samples.
        for (std::uint32_t j = 0; j < n; ++j) {
            std::int64_t re = 0, im = 0;
            for (std::uint32_t k = 0; k < length_; ++k) {
                re += Symbol(code, k) * I(src[j + k]);
                im += Symbol(code, k) * Q(src[j + k]);
            }
            // This shift rounds towards minus infinity, unlike the rounded shift of the channel
            // estimate: -1 >> 1 stays -1.
            out[2 * j] = Sat32(re >> shift_);
            out[2 * j + 1] = Sat32(im >> shift_);
        }
        return;
    }
    case BB_XCOR_SP_CMD_CHEST: {
        const auto* table = At<const std::int16_t>(ref_);
        auto* out = At<std::uint32_t>(dst_);
        // Multiplies a real matrix by the sample vector. The table has n rows of length_
        // coefficients, one row per output tap, and every row is applied to the same length_
        // samples.
        for (std::uint32_t t = 0; t < n; ++t) {
            std::int64_t re = 0, im = 0;
            for (std::uint32_t k = 0; k < length_; ++k) {
                re += std::int64_t{table[t * length_ + k]} * I(src[k]);
                im += std::int64_t{table[t * length_ + k]} * Q(src[k]);
            }
            out[t] = Pack(Round(re, shift_), Round(im, shift_));
        }
        return;
    }
    case BB_XCOR_SP_CMD_SREC: {
        const auto* bits = At<const std::uint32_t>(ref_);
        auto* out = At<std::uint32_t>(dst_);
        // Rebuilds a signal by convolving the bit signs with the n source samples as channel taps;
        // length_ is the number of outputs.
        for (std::uint32_t k = 0; k < length_; ++k) {
            std::int64_t re = 0, im = 0;
            for (std::uint32_t t = 0; t < n; ++t) {
                // Tap 0 meets the newest bit and tap n - 1 the oldest. With n = 3, output 0 uses
                // bits 2, 1, 0 for taps 0, 1, 2, so the bit string must hold length_ + n - 1 bits.
                re += Symbol(bits, k + n - 1 - t) * I(src[t]);
                im += Symbol(bits, k + n - 1 - t) * Q(src[t]);
            }
            out[k] = Pack(re, im);
        }
        return;
    }
    case BB_XCOR_SP_CMD_ERRCALC:
    case BB_XCOR_SP_CMD_ICOR: {
        const auto* ref = At<const std::uint32_t>(ref_);
        std::int64_t sum = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            // Both commands walk the same pair of vectors and return one 64-bit sum: ERRCALC the
            // squared distance, ICOR the imaginary part of the cross-correlation.
            if (command == BB_XCOR_SP_CMD_ERRCALC) {
                const std::int64_t di = I(src[k]) - I(ref[k]), dq = Q(src[k]) - Q(ref[k]);
                sum += di * di + dq * dq;
            } else {   // Im(a * conj(b)) = aQ bI - aI bQ
                sum += std::int64_t{Q(src[k])} * I(ref[k]) - std::int64_t{I(src[k])} * Q(ref[k]);
            }
        }
        SetResult64(0, sum);
        return;
    }
    case BB_XCOR_SP_CMD_BMSUM: {
        // The limits come from length_, the upper one in its low half and the lower one in its
        // high half, both signed 16-bit. The lower must not exceed the upper, as std::clamp
        // requires.
        const std::int64_t hi = static_cast<std::int16_t>(length_ & 0xFFFFu), lo = static_cast<std::int16_t>(length_ >> 16);
        auto* out = At<std::uint32_t>(dst_);
        // Tabulates all sign combinations of four source words. A set bit t in s subtracts word t:
        // s = 5 gives -src[0] + src[1] - src[2] + src[3]. The count register plays no part.
        for (std::uint32_t s = 0; s < 16; ++s) {
            std::int64_t re = 0, im = 0;
            for (std::uint32_t t = 0; t < 4; ++t) {
                const int a = ((s >> t) & 1u) ? -1 : 1;
                re += a * I(src[t]);
                im += a * Q(src[t]);
            }
            out[s] = Pack(std::clamp(re, lo, hi), std::clamp(im, lo, hi));
        }
        return;
    }
    case BB_XCOR_SP_CMD_HVEXTRACT: {
        const auto* soft = At<const std::uint8_t>(src_);
        auto* out = At<std::uint32_t>(dst_);
        // The bits are ORed in below, so the output words must be cleared first. Rounding up
        // covers a partial last word: n = 33 clears two words and leaves the 31 unused bits zero.
        for (std::uint32_t w = 0; w < (n + 31) / 32; ++w) { out[w] = 0; }
        // The top bit of a sign-magnitude soft bit is its hard decision; the magnitude is dropped.
        for (std::uint32_t k = 0; k < n; ++k) { out[k >> 5] |= static_cast<std::uint32_t>(soft[k] >> 7) << (k & 31); }
        return;
    }
    case BB_XCOR_SP_CMD_IQSHIFT: {
        auto* s = At<std::uint32_t>(src_);
        // The shift register is signed here: a positive value shifts left with saturation, a
        // negative one shifts right, so 0xFFFFFFFE divides by four, rounding down.
        const auto sh = static_cast<std::int32_t>(shift_);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::int64_t i = I(s[k]), q = Q(s[k]);
            s[k] = sh >= 0 ? Pack(i << sh, q << sh) : Pack(i >> -sh, q >> -sh);
        }
        return;
    }
    case BB_XCOR_SP_CMD_FCHFILTER: {
        auto* out = At<std::int32_t>(dst_);
        // For each sample this gives the power of the window ending there and a quarter of the
        // squared magnitude of the window's sum. The sum is large when the samples in the window
        // point the same way and small when they cancel, so comparing the two outputs shows how
        // steady the phase is.
        for (std::uint32_t k = 0; k < n; ++k) {
            std::int64_t re = 0, im = 0, p = 0;
            for (std::uint32_t j = 0; j < BB_XCOR_SP_FCH_FILTER_LEN; ++j) {
                // The first outputs reach behind the source; Before supplies the history, or zeros
                // without it.
                const std::uint32_t a = Before(static_cast<std::int64_t>(k) - j);
                re += I(a);
                im += Q(a);
                p += std::int64_t{I(a)} * I(a) + std::int64_t{Q(a)} * Q(a);
            }
            out[2 * k] = Sat32(p);
            out[2 * k + 1] = Sat32((re * re + im * im) / 4);
        }
        return;
    }
    case BB_XCOR_SP_CMD_FCHXC: {
        const std::uint32_t d = shift_, w = BB_XCOR_SP_FCH_WINDOW;
        auto sample = [&](std::int64_t k) { return Before(k); };
        auto* out = At<std::int32_t>(dst_);
        // Correlates the window ending at k with the same window d samples earlier. For a steady
        // tone, the angle of the first two words is the phase it advances in d samples; the third
        // word is the power of the undelayed window, against which the correlation can be judged.
        // Output 0 reaches back w - 1 + d samples, so that much history is needed to avoid zeros.
        for (std::uint32_t k = 0; k < n; ++k) {
            std::int64_t re = 0, im = 0, p = 0;
            for (std::uint32_t j = 0; j < w; ++j) {
                const std::int64_t i = static_cast<std::int64_t>(k) - j;
                const std::uint32_t a = sample(i), b = sample(i - d);
                re += std::int64_t{I(a)} * I(b) + std::int64_t{Q(a)} * Q(b);
                im += std::int64_t{Q(a)} * I(b) - std::int64_t{I(a)} * Q(b);
                p += std::int64_t{I(a)} * I(a) + std::int64_t{Q(a)} * Q(a);
            }
            out[3 * k] = Sat32(re);
            out[3 * k + 1] = Sat32(im);
            out[3 * k + 2] = Sat32(p);
        }
        return;
    }
    default:
        Chip::Current().Fault("BB correlator: unknown sample operation");
        return;
    }
}

// The vector operations on complex samples (bb_dsp.h).
void BbXcorSpModel::RunVector(std::uint32_t command)
{
    const std::uint32_t n = count_;
    switch (command) {
    case BB_XCOR_SP_CMD_POWER: {
        const auto* src = At<const std::uint32_t>(src_);
        std::int64_t sum = 0;
        for (std::uint32_t k = 0; k < n; ++k) { sum += std::int64_t{I(src[k])} * I(src[k]) + std::int64_t{Q(src[k])} * Q(src[k]); }
        SetResult64(0, sum);
        return;
    }
    case BB_XCOR_SP_CMD_DEROTATE: {
        const auto* src = At<const std::uint32_t>(src_);
        auto* out = At<std::uint32_t>(dst_);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::int64_t i = I(src[k]), q = Q(src[k]);
            // Only the phase modulo 4 matters, so wrap-around of the 32-bit sum is harmless. The
            // components are negated in 64 bits; -(-32768) then saturates to 32767 in Pack.
            switch ((shift_ + k) & 3u) {   // times (-j)^(p + k)
            case 0: out[k] = Pack(i, q); break;
            case 1: out[k] = Pack(q, -i); break;
            case 2: out[k] = Pack(-i, -q); break;
            default: out[k] = Pack(-q, i); break;
            }
        }
        return;
    }
    case BB_XCOR_SP_CMD_DCIQ: {
        auto* s = At<std::uint32_t>(src_);
        // Both factors have 14 fraction bits, so a gain of 16384 with a phase of 0 leaves Q
        // unchanged.
        const std::int64_t gain = static_cast<std::int16_t>(shift_ & 0xFFFFu), phase = static_cast<std::int16_t>(shift_ >> 16);
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::int64_t i = I(s[k]) - I(length_), q = Q(s[k]) - Q(length_);
            s[k] = Pack(i, Round(q * gain + i * phase, 14));
        }
        return;
    }
    // The fast variants differ only in taking reference, length and shift from their own
    // registers; source, count and destination are shared. The sums variant stores unshifted
    // results, hence its shift of 0.
    case BB_XCOR_SP_CMD_CONV:             Convolve(ref_, length_, shift_); return;
    case BB_XCOR_SP_CMD_FAST_CONV:        Convolve(fastRef_, fastLength_, fastShift_); return;
    case BB_XCOR_SP_CMD_MATMUL:           Multiply(ref_, length_, shift_, false); return;
    case BB_XCOR_SP_CMD_FAST_MATMUL:      Multiply(fastRef_, fastLength_, fastShift_, false); return;
    case BB_XCOR_SP_CMD_FAST_MATMUL_SUMS: Multiply(fastRef_, fastLength_, 0, true); return;
    case BB_XCOR_SP_CMD_PSK8_ROTATE: {
        // cos and sin of k pi / 8, scaled by 2^15 - 1.
        static constexpr std::int64_t kCos[16] = {32767, 30273, 23170, 12539, 0, -12539, -23170, -30273,
                                                  -32767, -30273, -23170, -12539, 0, 12539, 23170, 30273};
        const auto* src = At<const std::uint32_t>(src_);
        auto* out = At<std::uint32_t>(dst_);
        for (std::uint32_t k = 0; k < n; ++k) {
            // Each sample turns by a further 3 pi / 8. At shift_ + k = 6, 18 & 15 gives a = 2,
            // where cosine and sine are both 23170. The table has a period of 16, so wrap-around
            // of the 32-bit product does no harm.
            const std::uint32_t a = (3 * (shift_ + k)) & 15u;   // e^(-j a pi / 8)
            const std::int64_t c = kCos[a], sn = kCos[(a + 12) & 15u];   // sin x = cos(x - pi/2)
            const std::int64_t i = I(src[k]), q = Q(src[k]);
            out[k] = Pack(Round(i * c + q * sn, 15), Round(q * c - i * sn, 15));
        }
        return;
    }
    case BB_XCOR_SP_CMD_IR_COMBINE: {
        auto* stored = At<std::uint8_t>(src_);
        const auto* received = At<const std::uint8_t>(ref_);
        const auto value = [](std::uint8_t soft) { const int c = soft & 0x7F; return (soft & 0x80u) ? -c : c; };
        for (std::uint32_t k = 0; k < n; ++k) {
            // Adds two sign-magnitude soft bits: agreement raises the confidence and conflict
            // lowers it. 0x85 (-5) and 0x03 (+3) give -2, stored as 0x82. The limit of 127 keeps
            // the magnitude out of the sign bit, and the result replaces the stored value.
            const int sum = std::clamp(value(stored[k]) + value(received[k]), -127, 127);
            stored[k] = static_cast<std::uint8_t>(sum < 0 ? 0x80 | -sum : sum);
        }
        return;
    }
    default:
        Chip::Current().Fault("BB correlator: unknown sample operation");
        return;
    }
}

// Full complex convolution of count_ source samples with length reference samples, giving count_ +
// length - 1 outputs. Inputs are read again for later outputs, so the destination must not overlap
// either of them.
void BbXcorSpModel::Convolve(std::uint32_t ref, std::uint32_t length, std::uint32_t shift)
{
    const auto* a = At<const std::uint32_t>(src_);
    const auto* b = At<const std::uint32_t>(ref);
    auto* out = At<std::uint32_t>(dst_);
    if (count_ == 0 || length == 0) { return; }
    for (std::uint32_t m = 0; m + 1 < count_ + length; ++m) {
        std::int64_t re = 0, im = 0;
        // The bounds keep both indices inside their vectors: with count_ = 3 and length = 2,
        // output 3 uses only a[2] * b[1]. Comparing before subtracting avoids an unsigned wrap for
        // small m.
        for (std::uint32_t k = m + 1 > length ? m + 1 - length : 0; k <= m && k < count_; ++k) {
            const std::uint32_t x = a[k], y = b[m - k];
            re += std::int64_t{I(x)} * I(y) - std::int64_t{Q(x)} * Q(y);
            im += std::int64_t{I(x)} * Q(y) + std::int64_t{Q(x)} * I(y);
        }
        out[m] = Pack(Round(re, shift), Round(im, shift));
    }
}

void BbXcorSpModel::Multiply(std::uint32_t ref, std::uint32_t length, std::uint32_t shift, bool sums)
{
    // The length register packs two dimensions: the source is a count_ by inner matrix, the
    // reference inner by cols, and the result count_ by cols, all stored row by row.
    const std::uint32_t inner = length & 0xFFFFu, cols = length >> 16;
    const auto* a = At<const std::uint32_t>(src_);
    const auto* b = At<const std::uint32_t>(ref);
    for (std::uint32_t r = 0; r < count_; ++r) {
        for (std::uint32_t c = 0; c < cols; ++c) {
            std::int64_t re = 0, im = 0;
            for (std::uint32_t k = 0; k < inner; ++k) {
                const std::uint32_t x = a[r * inner + k], y = b[k * cols + c];
                re += std::int64_t{I(x)} * I(y) - std::int64_t{Q(x)} * Q(y);
                im += std::int64_t{I(x)} * Q(y) + std::int64_t{Q(x)} * I(y);
            }
            // The sums form keeps each component as a saturated 32-bit word and ignores the shift,
            // so its output takes twice the space of the packed form.
            if (sums) {
                auto* out = At<std::int32_t>(dst_);
                out[2 * (r * cols + c)] = Sat32(re);
                out[2 * (r * cols + c) + 1] = Sat32(im);
            } else {
                At<std::uint32_t>(dst_)[r * cols + c] = Pack(Round(re, shift), Round(im, shift));
            }
        }
    }
}

// ---- CORDIC
BbCordicModel::BbCordicModel(Chip&) : RegisterBlock("BB CORDIC", REG_BB_CORDIC_BASE, 0x1000) {}

std::uint32_t BbCordicModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_BB_CORDIC_T, status):    return 0;
    case offsetof(HWP_BB_CORDIC_T, angle):     return angle_;
    case offsetof(HWP_BB_CORDIC_T, magnitude): return magnitude_;
    default:                                   return Unmapped(offset);
    }
}

void BbCordicModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_BB_CORDIC_T, x): x_ = static_cast<std::int32_t>(value); return;
    case offsetof(HWP_BB_CORDIC_T, y): y_ = static_cast<std::int32_t>(value); return;
    case offsetof(HWP_BB_CORDIC_T, command): {
        if (value != BB_CORDIC_CMD_ANGLE) { Chip::Current().Fault("BB CORDIC: bad command"); return; }
        // atan(2^-i) in units of 2^-16 turns, as the unit's table holds them.
        static constexpr std::int32_t kAtan[16] = {8192, 4836, 2555, 1297, 651, 326, 163, 81, 41, 20, 10, 5, 3, 1, 1, 0};
        // 64 bits leave room for negating the most negative 32-bit input and for the growth of the
        // vector during the rotations.
        std::int64_t x = x_, y = y_;
        std::int32_t angle = 0;
        if (x < 0) {   // rotate by half a turn into the right half-plane
            x = -x;
            y = -y;
            angle = 32768;
        }
        for (int i = 0; i < 16; ++i) {
            // Both shifted values are taken before either component changes, since each step must
            // rotate one consistent vector.
            const std::int64_t xs = x >> i, ys = y >> i;
            // Each step turns the vector towards the x axis and adds up the angle used. No step is
            // skipped, even when y is 0, because the growth corrected below is constant only if
            // all sixteen are made.
            if (y > 0) { x += ys; y -= xs; angle += kAtan[i]; } else { x -= ys; y += xs; angle -= kAtan[i]; }
        }
        // Wraps the angle into the signed range of half a turn either way and sign-extends it. A
        // vector with x = y < 0 reaches about 32768 + 8192 = 40960, which reads as -24576, or -3/8
        // of a turn.
        angle_ = static_cast<std::uint32_t>(static_cast<std::int16_t>(angle & 0xFFFF)) ;
        // The iterations grow the vector by 1.6468; the unit scales it back (39797 / 65536).
        magnitude_ = static_cast<std::uint32_t>(std::min<std::int64_t>((x * 39797) >> 16, UINT32_MAX));
        return;
    }
    default: Unmapped(offset, "write"); return;
    }
}

}  // namespace sim

namespace sim {

// ---- Cholesky/conjugate-gradient unit
BbCholkModel::BbCholkModel(Chip&) : RegisterBlock("BB Cholesky unit", REG_BB_CHOLK_BASE, 0x1000) {}

std::uint32_t BbCholkModel::Read(std::uint32_t offset)
{
    switch (offset) {
    case offsetof(HWP_BB_CHOLK_T, status): return status_;
    case offsetof(HWP_BB_CHOLK_T, cfg):    return cfg_;
    default:                               return Unmapped(offset);
    }
}

void BbCholkModel::Write(std::uint32_t offset, std::uint32_t value)
{
    switch (offset) {
    case offsetof(HWP_BB_CHOLK_T, cfg):          cfg_ = value; return;
    case offsetof(HWP_BB_CHOLK_T, matrixAddr):   matrix_ = value; return;
    case offsetof(HWP_BB_CHOLK_T, rhsAddr):      rhs_ = value; return;
    case offsetof(HWP_BB_CHOLK_T, solutionAddr): solution_ = value; return;
    case offsetof(HWP_BB_CHOLK_T, command):
        if (value != BB_CHOLK_CMD_SOLVE && value != BB_CHOLK_CMD_REFINE) {
            Chip::Current().Fault("BB Cholesky unit: bad command");
            return;
        }
        // The solution and the status are complete when this write returns; REFINE differs from
        // SOLVE only in starting from the values already at the solution address.
        Solve(value == BB_CHOLK_CMD_REFINE);
        return;
    default: Unmapped(offset, "write"); return;
    }
}

// Solves A x = b in floating point and stores x in fixed point. An iteration count of zero selects
// the direct Cholesky solution, any other count that many conjugate-gradient steps at most.
void BbCholkModel::Solve(bool fromGiven)
{
    const std::uint32_t n = cfg_ & 0xFFu;
    const std::uint32_t iterations = (cfg_ >> BB_CHOLK_ITER_SHIFT) & 0xFFu;
    // The solution's scale is a power of two: with 14 fraction bits, x = 0.5 is stored as 8192.
    const double scale = std::ldexp(1.0, static_cast<int>((cfg_ >> BB_CHOLK_FRACTION_SHIFT) & 0x1Fu));
    // Clears the outcome of the previous run, so a not-positive-definite flag cannot outlive it.
    status_ = 0;
    if (n == 0 || n > BB_CHOLK_ORDER_MAX) {
        Chip::Current().Fault("BB Cholesky unit: order out of range");
        return;
    }
    const auto* m = At<const std::int16_t>(matrix_);
    const auto* rhs = At<const std::int32_t>(rhs_);
    auto* sol = At<std::int32_t>(solution_);
    std::vector<double> a(n * n), b(n), x(n, 0.0);
    // The matrix is stored row by row. The direct method reads only its lower triangle, but the
    // iterative one reads every element, so both halves must be filled in.
    for (std::uint32_t k = 0; k < n * n; ++k) { a[k] = m[k]; }
    for (std::uint32_t k = 0; k < n; ++k) { b[k] = rhs[k]; }
    if (fromGiven) {
        // The start matters only to the iterative method; the direct one overwrites x.
        for (std::uint32_t k = 0; k < n; ++k) { x[k] = sol[k] / scale; }
    }
    bool positive = true;
    if (iterations == 0) {
        // A = L L^T, then two triangular solves.
        std::vector<double> l(n * n, 0.0);
        // Works column by column, as each column needs those to its left. For A = [4 2; 2 5] this
        // gives l00 = 2, l10 = 1 and l11 = sqrt(5 - 1) = 2.
        for (std::uint32_t j = 0; j < n && positive; ++j) {
            double d = a[j * n + j];
            for (std::uint32_t k = 0; k < j; ++k) { d -= l[j * n + k] * l[j * n + k]; }
            // A pivot that is not positive shows that A is not positive definite; stopping here
            // also avoids a bad square root and a division by zero.
            if (d <= 0) { positive = false; break; }
            l[j * n + j] = std::sqrt(d);
            for (std::uint32_t i = j + 1; i < n; ++i) {
                double v = a[i * n + j];
                for (std::uint32_t k = 0; k < j; ++k) { v -= l[i * n + k] * l[j * n + k]; }
                l[i * n + j] = v / l[j * n + j];
            }
        }
        if (positive) {
            std::vector<double> y(n);
            // Forward substitution solves L y = b from the top. With the factor above and b = (8,
            // 12), y is (4, 4).
            for (std::uint32_t i = 0; i < n; ++i) {
                double v = b[i];
                for (std::uint32_t k = 0; k < i; ++k) { v -= l[i * n + k] * y[k]; }
                y[i] = v / l[i * n + i];
            }
            // Back substitution solves L^T x = y from the bottom, reading L with its indices
            // swapped; the example ends with x = (1, 2). The decrement in the condition lets an
            // unsigned index run down to 0.
            for (std::uint32_t i = n; i-- > 0;) {
                double v = y[i];
                for (std::uint32_t k = i + 1; k < n; ++k) { v -= l[k * n + i] * x[k]; }
                x[i] = v / l[i * n + i];
            }
        }
    } else {
        std::vector<double> r(n), p(n), ap(n);
        // The first residual b - A x is also the first search direction; with x = 0 it is simply
        // b.
        for (std::uint32_t i = 0; i < n; ++i) {
            double v = b[i];
            for (std::uint32_t k = 0; k < n; ++k) { v -= a[i * n + k] * x[k]; }
            r[i] = p[i] = v;
        }
        double rr = 0;
        for (double v : r) { rr += v * v; }
        // A residual of exactly zero ends the loop early, which also keeps rr from being a zero
        // divisor below.
        for (std::uint32_t it = 0; it < iterations && rr > 0; ++it) {
            double pap = 0;
            for (std::uint32_t i = 0; i < n; ++i) {
                ap[i] = 0;
                for (std::uint32_t k = 0; k < n; ++k) { ap[i] += a[i * n + k] * p[k]; }
                pap += p[i] * ap[i];
            }
            // For a positive definite matrix p^T A p is positive for every nonzero p, so anything
            // else disproves it.
            if (pap <= 0) { positive = false; break; }
            const double alpha = rr / pap;
            double next = 0;
            for (std::uint32_t i = 0; i < n; ++i) {
                x[i] += alpha * p[i];
                r[i] -= alpha * ap[i];
                next += r[i] * r[i];
            }
            // Needs the old and the new squared residual, so rr may be replaced only after this
            // loop.
            for (std::uint32_t i = 0; i < n; ++i) { p[i] = r[i] + (next / rr) * p[i]; }
            rr = next;
        }
    }
    if (!positive) {
        status_ = BB_CHOLK_NOT_PD;
        // On failure the solution is zeroed, including any starting values the caller had put
        // there.
        for (std::uint32_t k = 0; k < n; ++k) { sol[k] = 0; }
        return;
    }
    // The clamp keeps the value within the range of llround; its limits lie outside 32 bits, so
    // Sat32 still sets the final saturation.
    for (std::uint32_t k = 0; k < n; ++k) { sol[k] = Sat32(std::llround(std::clamp(x[k] * scale, -3e9, 3e9))); }
}

}  // namespace sim
