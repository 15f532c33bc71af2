#include "bb_code.h"

#include <cstring>

#include "bb_accel.h"

namespace sim::bb {
namespace {

inline unsigned Parity(std::uint32_t x) { return static_cast<unsigned>(__builtin_parity(x)); }

constexpr unsigned kMaxSteps = 1024;
constexpr std::int32_t kUnreachable = -(1 << 28);

}  // namespace

bool MakeConvCode(std::uint32_t codeCfg, std::uint32_t polySel, const std::uint32_t* polyRegs, ConvCode& code)
{
    code.k = codeCfg & BB_CODE_K_MASK;
    code.n = (codeCfg >> BB_CODE_N_SHIFT) & BB_CODE_N_MASK;
    code.recursive = (codeCfg & BB_CODE_RECURSIVE) != 0;
    code.feedback = polyRegs[(codeCfg >> BB_CODE_FEEDBACK_SHIFT) & 7u];
    if (code.k < 3 || code.k > 7 || code.n == 0 || code.n > BB_CODE_MAX_N) { return false; }
    for (unsigned j = 0; j < code.n; ++j) { code.polys[j] = polyRegs[(polySel >> (3 * j)) & 7u]; }
    return true;
}

unsigned ConvEncode(const ConvCode& code, const std::uint32_t* in, unsigned nbBits, const std::uint32_t* punct,
                    std::uint32_t* out)
{
    const std::uint32_t stateMask = (1u << (code.k - 1)) - 1u;
    std::uint32_t state = 0;
    unsigned coded = 0;
    unsigned written = 0;
    std::uint32_t word = 0;   // output bits gathered before they are stored
    for (unsigned t = 0; t < nbBits + code.k - 1; ++t) {
        const std::uint32_t fb = code.recursive ? Parity(code.feedback & (state << 1)) : 0u;
        // Tail bits drive the register back to 0: the input cancels the feedback.
        const std::uint32_t b = t < nbBits ? (in[t >> 5] >> (t & 31)) & 1u : fb;
        const std::uint32_t reg = (state << 1) | (b ^ fb);
        for (unsigned j = 0; j < code.n; ++j, ++coded) {
            if (punct != nullptr && Bit(punct, coded)) { continue; }
            word |= (code.polys[j] == 0 ? b : Parity(code.polys[j] & reg)) << (written & 31);
            if ((++written & 31) == 0) {
                out[(written >> 5) - 1] = word;
                word = 0;
            }
        }
        state = reg & stateMask;
    }
    if (written & 31) { out[written >> 5] = word; }
    return written;
}

void ViterbiDecode(const ConvCode& code, const std::uint8_t* soft, unsigned nbBits, const std::uint32_t* punct,
                   std::uint32_t* out)
{
    const unsigned states = 1u << (code.k - 1);
    const unsigned half = states >> 1;
    const unsigned steps = nbBits + code.k - 1;
    if (steps > kMaxSteps) { return; }
    // For each next state s' and choice x of the dropped register bit: the output word and the
    // input bit of the transition from s = (s' >> 1) | x << (K - 2).
    std::uint8_t outWord[2][64];
    std::uint8_t inBit[64][2];
    for (unsigned sNext = 0; sNext < states; ++sNext) {
        for (unsigned x = 0; x < 2; ++x) {
            const std::uint32_t reg = sNext | (x << (code.k - 1));
            const std::uint32_t fb = code.recursive ? Parity(code.feedback & reg & ~1u) : 0u;
            const std::uint32_t b = (sNext & 1u) ^ fb;
            std::uint8_t o = 0;
            for (unsigned j = 0; j < code.n; ++j) {
                o |= static_cast<std::uint8_t>((code.polys[j] == 0 ? b : Parity(code.polys[j] & reg)) << j);
            }
            outWord[x][sNext] = o;
            inBit[sNext][x] = static_cast<std::uint8_t>(b);
        }
    }
    static std::uint8_t decisions[kMaxSteps][64];   // the x chosen per step and state
    std::int32_t metricA[64], metricB[64];
    std::int32_t* metric = metricA;
    std::int32_t* next = metricB;
    for (unsigned s = 0; s < states; ++s) { metric[s] = kUnreachable; }
    metric[0] = 0;
    // Signed soft values (positive: bit 0), 0 where a bit was punctured.
    static std::int16_t value[kMaxSteps * BB_CODE_MAX_N];
    const unsigned coded = steps * code.n;
    for (unsigned i = 0; i < coded; ++i) {
        if (punct != nullptr && Bit(punct, i)) { value[i] = 0; continue; }
        const std::uint8_t sb = *soft++;
        value[i] = static_cast<std::int16_t>((sb & 0x80) ? -(sb & 0x7F) : (sb & 0x7F));
    }
    const unsigned combos = 1u << code.n;
    std::int32_t bm[64];
    for (unsigned t = 0; t < steps; ++t) {
        // Branch metric of each output word: + confidence where it agrees with the soft bit.
        const std::int16_t* x = &value[t * code.n];
        std::int32_t all0 = 0;
        for (unsigned j = 0; j < code.n; ++j) { all0 += x[j]; }
        bm[0] = all0;
        for (unsigned c = 1; c < combos; ++c) { bm[c] = bm[c & (c - 1)] - 2 * x[__builtin_ctz(c)]; }
        // Butterflies: states 2j and 2j + 1 both come from j and j + half.
        std::uint8_t* d = decisions[t];
        for (unsigned j = 0; j < half; ++j) {
            const std::int32_t a = metric[j], b = metric[j + half];
            const std::int32_t e0 = a + bm[outWord[0][2 * j]], e1 = b + bm[outWord[1][2 * j]];
            const std::int32_t o0 = a + bm[outWord[0][2 * j + 1]], o1 = b + bm[outWord[1][2 * j + 1]];
            d[2 * j] = e1 > e0;
            d[2 * j + 1] = o1 > o0;
            next[2 * j] = e1 > e0 ? e1 : e0;
            next[2 * j + 1] = o1 > o0 ? o1 : o0;
        }
        std::int32_t* swap = metric;
        metric = next;
        next = swap;
    }
    std::memset(out, 0, ((nbBits + 31) / 32) * 4);
    unsigned s = 0;   // terminated: the path ends in state 0
    for (unsigned t = steps; t-- > 0;) {
        const unsigned x = decisions[t][s];
        if (t < nbBits && inBit[s][x]) { out[t >> 5] |= 1u << (t & 31); }
        s = (s >> 1) | (x << (code.k - 2));
    }
}

std::uint64_t CrcRemainder(const std::uint32_t* in, unsigned nbBits, unsigned len, std::uint64_t poly)
{
    const std::uint64_t mask = (std::uint64_t{1} << len) - 1;
    std::uint64_t r = 0;
    for (unsigned i = 0; i < nbBits; ++i) {
        const bool fb = ((r >> (len - 1)) & 1u) != Bit(in, i);
        r = (r << 1) & mask;
        if (fb) { r ^= poly; }
    }
    return r;
}

std::uint64_t ParityField(const std::uint32_t* in, unsigned first, unsigned len)
{
    std::uint64_t v = 0;
    for (unsigned i = 0; i < len; ++i) { v = (v << 1) | static_cast<std::uint64_t>(Bit(in, first + i)); }
    return v;
}

bool FireCorrect(std::uint32_t* block, unsigned nbBits, std::uint64_t poly)
{
    constexpr unsigned kLen = 40;
    constexpr unsigned kBurst = 12;
    const unsigned total = nbBits + kLen;
    const std::uint64_t g = poly | (std::uint64_t{1} << kLen);
    // Syndrome of the received word c(D) = sum c_i D^(total-1-i).
    std::uint64_t t = CrcRemainder(block, nbBits, kLen, poly) ^ ParityField(block, nbBits, kLen);
    if (t == 0) { return true; }
    // Error trapping: after u divisions by D the syndrome of a burst whose lowest term is D^u
    // is the burst itself, shorter than 12 bits.
    for (unsigned u = 0; u < total; ++u) {
        if (t < (std::uint64_t{1} << kBurst)) {
            for (unsigned m = 0; m < kBurst; ++m) {
                if (((t >> m) & 1u) == 0) { continue; }
                if (u + m >= total) { return false; }      // the burst would start before the word
                const unsigned index = total - 1 - u - m;
                PutBit(block, index, !Bit(block, index));
            }
            return true;
        }
        t = (t & 1u) ? (t ^ g) >> 1 : t >> 1;
    }
    return false;
}

}  // namespace sim::bb
