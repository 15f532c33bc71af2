#include "bb_code.h"

#include <cstring>

#include <emmintrin.h>

#include "bb_accel.h"

namespace sim::bb {
namespace {

inline unsigned Parity(std::uint32_t x) { return static_cast<unsigned>(__builtin_parity(x)); }

constexpr unsigned kMaxSteps = 1024;
constexpr unsigned kMaxStates = 64;
constexpr unsigned kVectors = kMaxStates / 8;     // 8 path metrics of 16 bits per vector
constexpr std::int16_t kUnreachable = -16000;     // below any reachable metric, far from overflow

// Add-compare-select over all steps, 8 states at a time (the unit's parallel ACS). Path metrics
// are 16-bit and renormalised to state 0 every step, which leaves every decision as it is: the
// spread of the metrics stays within (K - 1) · n · 254. sign[x][j] holds, per next state, -1
// where output j of the transition with dropped bit x is 1, else +1.
__attribute__((target("sse2")))
void AddCompareSelect(unsigned k, unsigned n, unsigned steps, const std::int16_t* value,
                      const std::int16_t (*sign)[BB_CODE_MAX_N][kMaxStates], std::uint64_t* decisions)
{
    const unsigned vectors = (1u << (k - 1)) / 8;
    __m128i metric[kVectors], next[kVectors];
    for (unsigned v = 0; v < vectors; ++v) { metric[v] = _mm_set1_epi16(kUnreachable); }
    metric[0] = _mm_insert_epi16(metric[0], 0, 0);   // the register starts at 0
    for (unsigned t = 0; t < steps; ++t, value += n) {
        __m128i x[BB_CODE_MAX_N];
        for (unsigned j = 0; j < n; ++j) { x[j] = _mm_set1_epi16(value[j]); }
        std::uint64_t d = 0;
        for (unsigned v = 0; v < vectors; ++v) {
            // Next states 8v..8v+7 come from (s >> 1) and (s >> 1) + half.
            const __m128i low = metric[v / 2], high = metric[v / 2 + vectors / 2];
            __m128i m0 = (v & 1) ? _mm_unpackhi_epi16(low, low) : _mm_unpacklo_epi16(low, low);
            __m128i m1 = (v & 1) ? _mm_unpackhi_epi16(high, high) : _mm_unpacklo_epi16(high, high);
            for (unsigned j = 0; j < n; ++j) {
                m0 = _mm_add_epi16(m0, _mm_mullo_epi16(x[j], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&sign[0][j][8 * v]))));
                m1 = _mm_add_epi16(m1, _mm_mullo_epi16(x[j], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&sign[1][j][8 * v]))));
            }
            const __m128i take1 = _mm_cmpgt_epi16(m1, m0);
            next[v] = _mm_max_epi16(m0, m1);
            const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(take1, take1))) & 0xFFu;
            d |= static_cast<std::uint64_t>(bits) << (8 * v);
        }
        decisions[t] = d;
        const __m128i base = _mm_set1_epi16(static_cast<std::int16_t>(_mm_extract_epi16(next[0], 0)));
        for (unsigned v = 0; v < vectors; ++v) { metric[v] = _mm_sub_epi16(next[v], base); }
    }
}

}  // namespace

bool MakeConvCode(std::uint32_t codeCfg, std::uint32_t polySel, const std::uint32_t* polyRegs, ConvCode& code)
{
    code.k = codeCfg & BB_CODE_K_MASK;
    code.n = (codeCfg >> BB_CODE_N_SHIFT) & BB_CODE_N_MASK;
    code.recursive = (codeCfg & BB_CODE_RECURSIVE) != 0;
    code.feedback = polyRegs[(codeCfg >> BB_CODE_FEEDBACK_SHIFT) & 7u];
    if (code.k < 4 || code.k > 7 || code.n == 0 || code.n > BB_CODE_MAX_N) { return false; }
    for (unsigned j = 0; j < code.n; ++j) { code.polys[j] = polyRegs[(polySel >> (3 * j)) & 7u]; }
    return true;
}

unsigned ConvEncode(const ConvCode& code, const std::uint32_t* in, unsigned nbBits, const std::uint32_t* punct,
                    std::uint32_t* out)
{
    const unsigned states = 1u << (code.k - 1);
    // Per state and input bit: the output bits (output j in bit j) and the next state; a tail bit
    // is the input that cancels the feedback, driving the register back to 0.
    std::uint8_t outputs[kMaxStates][2], nextState[kMaxStates][2], tailBit[kMaxStates];
    for (unsigned state = 0; state < states; ++state) {
        const std::uint32_t fb = code.recursive ? Parity(code.feedback & (state << 1)) : 0u;
        tailBit[state] = static_cast<std::uint8_t>(fb);
        for (std::uint32_t b = 0; b < 2; ++b) {
            const std::uint32_t reg = (state << 1) | (b ^ fb);
            std::uint8_t o = 0;
            for (unsigned j = 0; j < code.n; ++j) {
                o |= static_cast<std::uint8_t>((code.polys[j] == 0 ? b : Parity(code.polys[j] & reg)) << j);
            }
            outputs[state][b] = o;
            nextState[state][b] = static_cast<std::uint8_t>(reg & (states - 1));
        }
    }
    unsigned state = 0, coded = 0, written = 0;
    std::uint32_t word = 0;   // output bits gathered before they are stored
    for (unsigned t = 0; t < nbBits + code.k - 1; ++t) {
        const std::uint32_t b = t < nbBits ? (in[t >> 5] >> (t & 31)) & 1u : tailBit[state];
        const std::uint32_t o = outputs[state][b];
        state = nextState[state][b];
        if (punct == nullptr) {   // all n bits at once
            const unsigned pos = written & 31;
            word |= o << pos;
            if (pos + code.n >= 32) {
                out[written >> 5] = word;
                word = pos + code.n > 32 ? o >> (32 - pos) : 0u;
            }
            written += code.n;
            continue;
        }
        for (unsigned j = 0; j < code.n; ++j, ++coded) {
            if (punct != nullptr && Bit(punct, coded)) { continue; }
            word |= ((o >> j) & 1u) << (written & 31);
            if ((++written & 31) == 0) {
                out[(written >> 5) - 1] = word;
                word = 0;
            }
        }
    }
    if (written & 31) { out[written >> 5] = word; }
    return written;
}

void ViterbiDecode(const ConvCode& code, const std::uint8_t* soft, unsigned nbBits, const std::uint32_t* punct,
                   std::uint32_t* out)
{
    const unsigned states = 1u << (code.k - 1);
    const unsigned steps = nbBits + code.k - 1;
    if (steps > kMaxSteps) { return; }
    // For each next state s' and choice x of the dropped register bit: the outputs and the input
    // bit of the transition from s = (s' >> 1) | x << (K - 2).
    static std::int16_t sign[2][BB_CODE_MAX_N][kMaxStates];
    std::uint8_t inBit[kMaxStates][2];
    for (unsigned sNext = 0; sNext < states; ++sNext) {
        for (unsigned x = 0; x < 2; ++x) {
            const std::uint32_t reg = sNext | (x << (code.k - 1));
            const std::uint32_t fb = code.recursive ? Parity(code.feedback & reg & ~1u) : 0u;
            const std::uint32_t b = (sNext & 1u) ^ fb;
            for (unsigned j = 0; j < code.n; ++j) {
                const std::uint32_t o = code.polys[j] == 0 ? b : Parity(code.polys[j] & reg);
                sign[x][j][sNext] = o ? -1 : 1;
            }
            inBit[sNext][x] = static_cast<std::uint8_t>(b);
        }
    }
    // Signed soft values (positive: bit 0), 0 where a bit was punctured.
    static std::int16_t value[kMaxSteps * BB_CODE_MAX_N];
    const unsigned coded = steps * code.n;
    for (unsigned i = 0; i < coded; ++i) {
        if (punct != nullptr && Bit(punct, i)) { value[i] = 0; continue; }
        const std::uint8_t sb = *soft++;
        value[i] = static_cast<std::int16_t>((sb & 0x80) ? -(sb & 0x7F) : (sb & 0x7F));
    }
    static std::uint64_t decisions[kMaxSteps];   // bit s: the x chosen for state s
    AddCompareSelect(code.k, code.n, steps, value, sign, decisions);
    std::memset(out, 0, ((nbBits + 31) / 32) * 4);
    unsigned s = 0;   // terminated: the path ends in state 0
    for (unsigned t = steps; t-- > 0;) {
        const unsigned x = static_cast<unsigned>(decisions[t] >> s) & 1u;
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
