// What the BCPU's channel coder and Viterbi unit compute on a convolutional code, a CRC and a
// fire code, shared by the two unit models. Bit formats as in bb_accel.h.
#pragma once

#include <cstdint>

namespace sim::bb {

struct ConvCode {
    unsigned k = 0;                 // constraint length
    unsigned n = 0;                 // outputs per input bit
    bool recursive = false;
    std::uint32_t feedback = 0;     // feedback polynomial of a recursive code
    std::uint32_t polys[6] = {};    // 0 = systematic output
};

// Decodes the unit's registers; false for a description the hardware does not take.
bool MakeConvCode(std::uint32_t codeCfg, std::uint32_t polySel, const std::uint32_t* polyRegs, ConvCode& code);

inline bool Bit(const std::uint32_t* words, unsigned i) { return (words[i >> 5] >> (i & 31)) & 1u; }
inline void PutBit(std::uint32_t* words, unsigned i, bool v)
{
    const std::uint32_t m = 1u << (i & 31);
    words[i >> 5] = v ? (words[i >> 5] | m) : (words[i >> 5] & ~m);
}

// Encodes nbBits input bits and the K - 1 tail bits; punctured bits are skipped. Returns the
// number of coded bits written.
unsigned ConvEncode(const ConvCode& code, const std::uint32_t* in, unsigned nbBits, const std::uint32_t* punct,
                    std::uint32_t* out);

// Maximum-likelihood decoding of a terminated code from sign-magnitude soft bits.
void ViterbiDecode(const ConvCode& code, const std::uint8_t* soft, unsigned nbBits, const std::uint32_t* punct,
                   std::uint32_t* out);

// Remainder of d(D)·D^len modulo the generator (poly without its D^len term), len <= 40.
std::uint64_t CrcRemainder(const std::uint32_t* in, unsigned nbBits, unsigned len, std::uint64_t poly);
// The len bits after the data as a remainder-shaped value (first bit in bit len - 1).
std::uint64_t ParityField(const std::uint32_t* in, unsigned first, unsigned len);

// Corrects one error burst of at most 12 bits in nbBits data bits followed by the 40 parity
// bits of the fire code g(D) = (D^23 + 1)(D^17 + D^3 + 1) (TS 45.003 4.1.2). False when the
// syndrome is not that of such a burst.
bool FireCorrect(std::uint32_t* block, unsigned nbBits, std::uint64_t poly);

}  // namespace sim::bb
