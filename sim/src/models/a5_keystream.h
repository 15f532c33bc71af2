// The key streams the A5 cipher block computes for one frame: 114 downlink bits then 114 uplink
// bits, each stream packed with its first bit in bit 0 of word 0 (bb_accel.h).
#pragma once

#include <cstdint>

namespace sim::a5 {

// key: Kc as 8 bytes, key[0] first; count: the 22-bit COUNT of the frame.
void A51(const std::uint8_t key[8], std::uint32_t count, std::uint32_t dl[4], std::uint32_t ul[4]);
void A52(const std::uint8_t key[8], std::uint32_t count, std::uint32_t dl[4], std::uint32_t ul[4]);
void A53(const std::uint8_t key[8], std::uint32_t count, std::uint32_t dl[4], std::uint32_t ul[4]);

}  // namespace sim::a5
