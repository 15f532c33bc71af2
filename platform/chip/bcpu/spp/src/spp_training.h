// Training sequences (TS 45.002 5.2.3, 5.2.5), first transmitted bit in bit 0, and what the
// equaliser derives from them at compile time: least-squares channel estimators and the Viterbi
// start states next to each half burst.
#pragma once

#include <array>

#include "cs_types.h"

constexpr std::array<UINT32, 8> kSppTscNburst = {0x3A443A4, 0x3B47BB4, 0x1C25DC2, 0x1E22DE2,
                                                 0x3582758, 0x1720D72, 0x3E51BE5, 0x0F748F7};
constexpr UINT32 SPP_TSC_BITS = 26;
constexpr UINT32 SPP_NB_TSC_START = 61;    // burst symbol of the first training bit
constexpr UINT32 SPP_SCH_TSC_START = 42;
constexpr UINT32 SPP_SCH_TSC_BITS = 64;
// 1011100101100010000001000000111100101101010001010111011000011011, first bit in bit 0.
constexpr UINT64 kSppTscSch = 0xD86EA2B4F020469Dull;

constexpr UINT32 SPP_CHEST_TAPS = 5;
constexpr UINT32 SPP_CHEST_ROWS = 22;      // 26 training bits less the 4 the taps reach back
constexpr UINT32 SPP_CHEST8_TAPS = 8;
constexpr UINT32 SPP_CHEST8_ROWS = 19;
constexpr UINT32 SPP_CHEST_SCH_ENTRY = 32;
constexpr UINT32 SPP_CHEST_SCH_FIRST = 19; // the SCH sequence's bits estimated on: 19..44
constexpr UINT32 SPP_CHEST_SHIFT = 15;

using SppChestEntry = std::array<INT16, SPP_CHEST_TAPS * SPP_CHEST_ROWS>;
using SppChest8Entry = std::array<INT16, SPP_CHEST8_TAPS * SPP_CHEST8_ROWS>;
extern const std::array<SppChestEntry, SPP_CHEST_SCH_ENTRY + 1> g_sppChestTab;   // 0-7 and 32 used
extern const std::array<SppChest8Entry, 8> g_spp_8TapChestTab;
extern const std::array<UINT8, 8> g_sppNbFwequStartSt;
extern const std::array<UINT8, 8> g_sppNbBwequStartSt;

constexpr UINT32 spp_TscBit(UINT32 tsc, UINT32 i) { return (tsc >> i) & 1u; }
constexpr UINT32 spp_SchBit(UINT32 i) { return static_cast<UINT32>(kSppTscSch >> i) & 1u; }
