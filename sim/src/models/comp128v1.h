// COMP128 version 1: the A3/A8 algorithm of many 2G SIMs, SRES and Kc from the card's key Ki and
// the network's RAND.
#pragma once

#include <array>
#include <cstdint>

namespace sim::comp128v1 {

struct Output {
    std::array<std::uint8_t, 4> sres{};
    std::array<std::uint8_t, 8> kc{};    // its last ten bits are always 0 (a 54-bit key)
};

Output Compute(const std::array<std::uint8_t, 16>& ki, const std::array<std::uint8_t, 16>& rand);

}  // namespace sim::comp128v1
