/*
 * Computes where each coded bit of a block lands when it is interleaved, as a burst number
 * relative to the block's start and a bit position within that burst. The places follow from
 * formulas for most kinds and from two tables for half-rate speech. They are all worked out on the
 * first request and then served from one constant table, while a separate function gives the burst
 * depth of each kind.
 */
#include "bb_itlv_map.h"

#include "bb_accel.h"

namespace sim::bb {
namespace {

// TCH/HS and AHS speech: burst and bit of each of the 228 coded bits (TS 45.003 table 1).
constexpr std::uint8_t kHrBurst[228] = {
    0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 0, 2, 1, 3, 0, 2,
    1, 3, 1, 3, 0, 2, 1, 3, 1, 3, 0, 2, 0, 2, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2,
    1, 3, 0, 2, 1, 3, 0, 2, 0, 2, 1, 3, 0, 2, 1, 3, 1, 3, 0, 2, 1, 3, 1, 3,
    0, 2, 0, 2, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 0, 2,
    1, 3, 0, 2, 1, 3, 1, 3, 0, 2, 1, 3, 1, 3, 0, 2, 0, 2, 0, 2, 1, 3, 0, 2,
    1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 0, 2, 1, 3, 0, 2, 1, 3, 1, 3, 0, 2,
    1, 3, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3,
    0, 2, 0, 2, 1, 3, 0, 2, 1, 3, 1, 3, 0, 2, 1, 3, 1, 3, 0, 2, 1, 3, 0, 2,
    1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 1, 3, 0, 2, 0, 2, 1, 3, 0, 2, 1, 3,
    1, 3, 0, 2, 1, 3, 1, 3, 0, 2, 1, 3};
// Read together with kHrBurst at the same index: coded bit 2 goes to burst 1, bit 78. The two
// tables must be changed in step.
constexpr std::uint8_t kHrBit[228] = {
    0, 1, 78, 79, 48, 49, 54, 55, 24, 25, 30, 31, 72, 73, 6, 7, 96, 97, 12, 13, 102, 103, 60, 61,
    66, 67, 90, 91, 36, 37, 42, 43, 18, 19, 84, 85, 108, 109, 2, 3, 80, 81, 50, 51, 56, 57, 26, 27,
    32, 33, 74, 75, 8, 9, 98, 99, 14, 15, 104, 105, 62, 63, 68, 69, 92, 93, 38, 39, 44, 45, 20, 21,
    86, 87, 110, 111, 4, 5, 82, 83, 52, 53, 58, 59, 28, 29, 34, 35, 76, 77, 10, 11, 100, 101, 16, 17,
    106, 107, 64, 65, 70, 71, 94, 95, 40, 41, 46, 47, 22, 23, 88, 89, 112, 113, 6, 7, 84, 85, 54, 55,
    60, 61, 30, 31, 36, 37, 78, 79, 12, 13, 102, 103, 18, 19, 108, 109, 66, 67, 72, 73, 96, 97, 42, 43,
    48, 49, 24, 25, 90, 91, 0, 1, 8, 9, 86, 87, 56, 57, 62, 63, 32, 33, 38, 39, 80, 81, 14, 15,
    104, 105, 20, 21, 110, 111, 68, 69, 74, 75, 98, 99, 44, 45, 50, 51, 26, 27, 92, 93, 2, 3, 10, 11,
    88, 89, 58, 59, 64, 65, 34, 35, 40, 41, 82, 83, 16, 17, 106, 107, 22, 23, 112, 113, 70, 71, 76, 77,
    100, 101, 46, 47, 52, 53, 28, 29, 94, 95, 4, 5};

}  // namespace

// Gives the depth in bursts for a kind, and 0 for an unknown one, which callers can use to detect
// it.
unsigned ItlvDepth(unsigned kind)
{
    switch (kind) {
    case BB_ITLV_KIND_BLOCK:   return 4;
    case BB_ITLV_KIND_TCH_F:   return 8;
    case BB_ITLV_KIND_FACCH_H: return 6;
    case BB_ITLV_KIND_TCH_H:   return 6;
    case BB_ITLV_KIND_DATA:    return 24;   // a block every 4 bursts, each over 22
    default:                   return 0;
    }
}

namespace {

// For k = 5, 49 * 5 mod 57 is 17, so the bit is 2 * 17 + 1 = 35; a block kind puts it in burst 1,
// full-rate speech in burst 5.
ItlvPlace Place(unsigned kind, unsigned k)
{
    // 456-bit blocks: bit j = 2((49k) mod 57) + ((k mod 8) div 4), burst by k mod 8.
    const auto bit = static_cast<std::uint8_t>(2 * ((49 * k) % 57) + ((k % 8) / 4));
    switch (kind) {
    case BB_ITLV_KIND_BLOCK:   return {static_cast<std::uint8_t>(k % 4), bit};
    case BB_ITLV_KIND_TCH_F:   return {static_cast<std::uint8_t>(k % 8), bit};
    // Residues 0 to 5 name their burst directly, while 6 and 7 fold back to bursts 2 and 3, where
    // they take the odd bits beside the even ones of residues 2 and 3.
    case BB_ITLV_KIND_FACCH_H: return {static_cast<std::uint8_t>(k % 8 - 4 * ((k % 8) / 6)), bit};
    // Circuit data (TS 45.003 3.3.4): burst (k mod 19) + (k div 114), bit (k mod 19) + 19 (k mod 6).
    case BB_ITLV_KIND_DATA:
        // k = 120 gives burst 6 + 1 = 7 and bit 6. The last bit, k = 455, reaches burst 18 + 3 =
        // 21, hence the span of 22.
        return {static_cast<std::uint8_t>(k % 19 + k / 114), static_cast<std::uint8_t>(k % 19 + 19 * (k % 6))};
    default:                   return {kHrBurst[k % 228], kHrBit[k % 228]};
    }
}

// The array is sized by BB_ITLV_KIND_DATA, which must remain the highest kind number.
struct Maps {
    ItlvPlace kind[BB_ITLV_KIND_DATA + 1][456];
    Maps()
    {
        for (unsigned kd = 0; kd <= BB_ITLV_KIND_DATA; ++kd) {
            for (unsigned k = 0; k < 456; ++k) { kind[kd][k] = Place(kd, k); }
        }
    }
};

}  // namespace

// Returns 456 entries indexed by coded bit, valid until the program ends. An out-of-range kind
// gets the map of kind 0 rather than a null pointer.
const ItlvPlace* ItlvMap(unsigned kind)
{
    static const Maps maps;   // the unit's wiring, worked out once
    return maps.kind[kind <= BB_ITLV_KIND_DATA ? kind : 0u];
}

}  // namespace sim::bb
