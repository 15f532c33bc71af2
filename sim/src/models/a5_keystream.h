// The key streams the A5 cipher block computes for one frame: 114 downlink bits then 114 uplink
// bits, each stream packed with its first bit in bit 0 of word 0 (bb_accel.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim::a5 {

// key: Kc as 8 bytes, key[0] first; count: the 22-bit COUNT of the frame.
void A51(const std::uint8_t key[8], std::uint32_t count, std::uint32_t dl[4], std::uint32_t ul[4]);
void A52(const std::uint8_t key[8], std::uint32_t count, std::uint32_t dl[4], std::uint32_t ul[4]);
void A53(const std::uint8_t key[8], std::uint32_t count, std::uint32_t dl[4], std::uint32_t ul[4]);


// The KASUMI key-stream generator (KGCORE): `bytes` bytes of output, first bit in bit 7 of out[0].
void Kgcore(std::uint8_t ca, std::uint8_t cb, std::uint32_t cc, std::uint8_t cd, const std::uint8_t ck[16],
            std::uint8_t* out, std::size_t bytes);
// The GEA/3 key stream of one LLC frame: kc as 8 bytes, kc[0] first; direction 0 uplink, 1 downlink.
void Gea3(const std::uint8_t kc[8], std::uint32_t input, unsigned direction, std::uint8_t* out, std::size_t bytes);

}  // namespace sim::a5
