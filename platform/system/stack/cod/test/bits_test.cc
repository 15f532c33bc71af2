// Bit fields and the scan for expected IEs.
#include "cod_bits.h"
#include "test_octets.h"

#include <gtest/gtest.h>

namespace {

// Offsets count bits from the top bit of octet 0. The cases cover a width of zero, fields that
// cross an octet boundary, and fields wider than the 32 bits that are compared.
TEST(CodBitFields, ReadsAnyWidthAtAnyOffsetMostSignificantFirst)
{
    const auto b = Octets("a5 0f f0 12 34");
    EXPECT_EQ(EDBitsToInt(b.data(), 3, 0), 0);
    EXPECT_EQ(EDBitsToInt(b.data(), 0, 8), 0xA5);
    EXPECT_EQ(EDBitsToInt(b.data(), 4, 8), 0x50);
    EXPECT_EQ(EDBitsToInt(b.data(), 6, 3), 0b010);
    EXPECT_EQ(static_cast<UINT32>(EDBitsToInt(b.data(), 0, 32)), 0xA50FF012u);
    EXPECT_EQ(static_cast<UINT32>(EDBitsToInt(b.data(), 4, 32)), 0x50FF0123u);  // five octets
    // Bits 1 to 36 are asked for; the first four are dropped and bits 5 to 36 remain.
    EXPECT_EQ(static_cast<UINT32>(EDBitsToInt(b.data(), 1, 36)), 0xA1FE0246u);   // the last 32
}

TEST(CodBitFields, WritesOnlyTheBitsOfTheField)
{
    // One octet is all ones and the other all zeros, so a neighbouring bit wrongly cleared or
    // wrongly set would show.
    std::vector<UINT8> b = {0xFF, 0x00};
    EDIntToBits(b.data(), 6, 0b010, 3);  // bits 6, 7 of octet 0 and bit 0 of octet 1
    EXPECT_EQ(b[0], 0xFD);
    EXPECT_EQ(b[1], 0x00);
    // Inverts the same three bits, which proves that a write clears old ones as well as setting
    // new ones.
    EDIntToBits(b.data(), 6, 0b101, 3);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[1], 0x80);
}

TEST(CodBitFields, CopiesOctetAlignedAndUnalignedAlike)
{
    const auto src = Octets("de ad be ef");
    // The 0x55 in octet 0 lies before the target and must survive the aligned copy.
    std::vector<UINT8> aligned(4, 0x55), shifted(5, 0x00);
    EDCopyBits(aligned.data(), 8, src.data(), 0, 24);
    EXPECT_EQ(aligned, Octets("55 de ad be"));
    EDCopyBits(shifted.data(), 4, src.data(), 0, 32);
    EXPECT_EQ(shifted, Octets("0d ea db ee f0"));
    std::vector<UINT8> back(4, 0);
    EDCopyBits(back.data(), 0, shifted.data(), 4, 32);
    EXPECT_EQ(back, src);
}

TEST(CodKnownIes, TableIsCompleteAndHalfOctetIeisMatchTheirNibble)
{
    // The entry just past the searched ones has IEI 0, so the count agrees with the table's end.
    EXPECT_EQ(KnownL3IEs[KNOWN_L3_IES_SEARCHED].IEI, 0);
    const TEDKnownIE* half = EDFindKnownIE(0x85, KnownL3IEs, KNOWN_L3_IES_SEARCHED);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->IEI, 0x80);
    EXPECT_EQ(EDFindKnownIE(0x8C, KnownL3IEs, KNOWN_L3_IES_SEARCHED)->Length, 8);
    EXPECT_EQ(EDFindKnownIE(0x35, KnownL3IEs, KNOWN_L3_IES_SEARCHED), nullptr);
    // Every IEI of the table is found with its size (0x8C may land on 0x8-: one octet both).
    for (int i = 0; i < KNOWN_L3_IES_SEARCHED; ++i) {
        const TEDKnownIE* found = EDFindKnownIE(KnownL3IEs[i].IEI, KnownL3IEs, KNOWN_L3_IES_SEARCHED);
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->Length, KnownL3IEs[i].Length) << i;
    }
}

// Offsets are in bits from the start of octets. A result of 0 means the element could not be
// sized, and the offset then stays where it was.
struct SkipCase {
    const char* what;
    const char* octets;
    int result;
    long offsetAfter;
};
// Most cases end in a spare octet that must not be consumed: 38 01 e0 is IEI, length and one value
// octet, so the offset stops at 24.
const SkipCase kSkipCases[] = {
    {"unknown 0xB5 (bit 8 set) is one octet", "b5 00", 1, 8},
    {"unknown 0x38 (bit 8 clear) is a TLV", "38 01 e0 00", 1, 24},
    {"unknown 0x0E cannot be sized", "0e 00", 0, 0},
    {"type 2 0xA1 is one octet", "a1 00", 1, 8},
    {"half-octet 0x8C is one octet", "8c 00", 1, 8},
    {"TV 0x34 is two octets", "34 01 00", 1, 16},
    {"TLV 0x1C is IEI, length and value", "1c 02 aa bb 00", 1, 32},
};

TEST(CodKnownIes, SkipsByTheTableSize)
{
    for (const SkipCase& c : kSkipCases) {
        SCOPED_TRACE(c.what);
        const auto b = Octets(c.octets);
        long offset = 0;
        EXPECT_EQ(EDSkipKnownIE(b.data(), &offset, KnownL3IEs, KNOWN_L3_IES_SEARCHED), c.result);
        EXPECT_EQ(offset, c.offsetAfter);
    }
}

// The second number is a mask: 0xF0 makes any octet from 0xD0 to 0xDF a stop. EDGetIE gets no
// count for this list, so the last entry has to end it.
constexpr TEDTLVSkipItem kStops[] = {{0x73, 0xFF, 0}, {0xD0, 0xF0, 0}, {0x62, 0xFF, 0}, {0, 0, 2}};

// When the element is found, the result is the expected value itself and the offset stays on its
// IEI, not after it.
struct ScanCase {
    const char* what;
    const char* octets;
    int expected;  // IEI, or nibble with size 4
    int size;
    const TEDTLVSkipItem* stops;
    int result;
    long offsetAfter;
};
// Passing kStops + 1 leaves out the 0x73 stop. In the case 1c 09 00 the length asks for 11 octets,
// but the offset is held at the end, 24 bits.
const ScanCase kScanCases[] = {
    {"found at once", "73 01 00", 0x73, 8, kStops, 0x73, 0},
    {"found after an unknown one-octet IE", "b5 73 01 00", 0x73, 8, kStops, 0x73, 8},
    {"found after an unknown TLV whose length looks like an IEI", "38 01 73 73 01 00", 0x73, 8, kStops, 0x73, 24},
    {"half-octet IE by its nibble", "d3 62", 0xD, 4, kStops + 1, 0xD, 0},
    {"absent, later sibling stops the scan", "62 00", 0x73, 8, kStops, ED_IE_ABSENT, 0},
    {"half-octet stop compares the whole octet", "d3", 0x7, 4, kStops, ED_IE_ABSENT, 0},
    {"unknown 0x0E in the way", "0e 73", 0x73, 8, kStops, -3, 0},
    {"empty part with a stop list", "", 0x73, 8, kStops, ED_IE_ABSENT, 0},
    {"empty part without a stop list", "", 0x73, 8, nullptr, -4, 0},
    {"length running past the end stops at the end", "1c 09 00", 0x73, 8, kStops, ED_IE_ABSENT, 24},
    {"length octet cut by the end", "1c", 0x73, 8, nullptr, -4, 8},
};

// Each case starts from offset 0, and the offset is checked even when nothing is found, since
// unknown elements may have been skipped by then.
TEST(CodIeScan, FindsSkipsOrStops)
{
    for (const ScanCase& c : kScanCases) {
        SCOPED_TRACE(c.what);
        const auto b = Octets(c.octets);
        long offset = 0;
        EXPECT_EQ(EDGetIE(c.expected, c.size, b.data(), &offset, BitsOf(b), KnownL3IEs, KNOWN_L3_IES_SEARCHED,
                          c.stops),
                  c.result);
        EXPECT_EQ(offset, c.offsetAfter);
    }
}

}  // namespace
