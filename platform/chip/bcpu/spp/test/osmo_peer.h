// libosmocoding as the independent peer of the BCPU's channel coding: conversions between its
// burst and payload layouts and ours, and soft bits with noise.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cs_types.h"
#include "sim/chip.h"
#include "spp_coding.h"

namespace spp_test {

constexpr unsigned kOsmoBurst = 116;   // libosmocoding: 57 data, hl, hu, 57 data
constexpr unsigned kRxPos = 128;       // our receive positions: 114 data, hl, hu
constexpr unsigned kTxPosWords = 4;    // our transmit positions: 114 data bits

// libosmocore's soft bits (positive: bit 0) to our sign-magnitude ones.
UINT8 ToSoft(int8_t s);

// Ideal (no noise) or noisy soft bits from hard bits: amplitude a, Gaussian noise of standard
// deviation sigma, clamped to +-127, never 0 (libosmocore counts a 0 as an error).
std::vector<int8_t> Soften(const std::vector<uint8_t>& bits, int a, double sigma, std::mt19937& rng);

// n libosmocore bursts into our receive buffer from burst position `offset` (of `depth`).
void ToRxBuffer(const std::vector<int8_t>& bursts, unsigned n, unsigned offset, unsigned depth, std::vector<UINT8>& rx);

// Our transmit buffer's first `positions` burst positions received without noise (confidence 0x60).
std::vector<UINT8> CleanRxBuffer(const UINT32* itlv, unsigned positions);

// Our transmit position's data bits and the 2 stealing flags as a libosmocore burst.
std::vector<uint8_t> TxPositionAsBurst(const UINT32* pos, unsigned flags);

// Bytes, first bit the least significant (L2 blocks), and MSB-first bit strings (speech).
std::vector<UINT32> WordsFromBytes(const std::vector<uint8_t>& bytes);
uint32_t GetBit(const UINT32* words, unsigned i);
std::vector<uint8_t> MsbBits(const uint8_t* bytes, unsigned skip, unsigned n);
std::vector<uint8_t> WordBits(const UINT32* words, unsigned n);
std::vector<uint8_t> RandomBytes(std::mt19937& rng, unsigned n);

// The chip whose units the BCPU's coding runs on, and the decoder's work area.
class SppFixture : public ::testing::Test {
protected:
    sim::Board board;
    sim::Chip chip{board};
    UINT32 work[SPP_DECODE_WORK_WORDS];
};

}  // namespace spp_test
