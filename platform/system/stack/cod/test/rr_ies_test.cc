// Frequency lists, frequency channel sequences and the IA rest octets' second part.
#include "cod_ia_rest.h"
#include "cod_rr_ies.h"
#include "test_octets.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Bits appended most significant first, for values laid out by the TS 44.018 formats.
struct BitWriter {
    std::vector<UINT8> octets;
    long bits = 0;
    void Put(UINT32 value, int width)
    {
        for (int i = width - 1; i >= 0; --i, ++bits) {
            if (bits % 8 == 0) octets.push_back(0);
            octets.back() |= static_cast<UINT8>(((value >> i) & 1u) << (7 - bits % 8));
        }
    }
};

// Range 512 (10.5.2.13.4): W(1) 9 bits, then one bit less at each power of two.
TEST(CodFrequencyList, Range512ReadsWValuesUpToTheFirstZero)
{
    BitWriter w;
    w.Put(0x44, 7);
    w.Put(700, 10);  // ORIG-ARFCN
    const int widths[] = {9, 8, 8, 7, 7, 7, 7};
    for (int i = 0; i < 30; ++i) {
        const int width = i < 7 ? widths[i] : (i < 15 ? 6 : 5);
        w.Put(static_cast<UINT32>(i % 7 + 1), width);
    }
    w.Put(0, 5);
    w.Put(31, 5);  // after the zero: not read
    auto list = std::make_unique<c_TFrqList>();
    ASSERT_EQ(DECODE_c_TFrqList(w.octets.data(), 0, list.get(), w.bits), w.bits);
    EXPECT_EQ(list->Format, 512);
    ASSERT_EQ(list->List.Present, U_c_FrequencyList_Range);
    EXPECT_EQ(list->List.u.Range.OrigARFCN, 700);
    ASSERT_EQ(list->List.u.Range.Wi.items, 30);
    EXPECT_EQ(list->List.u.Range.Wi.data[29], 29u % 7 + 1);
}

TEST(CodFrequencyList, Range1024KeepsF0AndVariableBitMapItsOrigin)
{
    BitWriter r;
    r.Put(0x42, 7);  // 10 00 0 1(F0) then W(1) starts in the seventh bit
    r.Put(0x3FF >> 1, 9);
    r.Put(5, 9);
    auto list = std::make_unique<c_TFrqList>();
    ASSERT_EQ(DECODE_c_TFrqList(r.octets.data(), 0, list.get(), 24), 24);
    EXPECT_EQ(list->Format, 1024);
    EXPECT_EQ(list->List.u.Range.OrigARFCN, 1);

    const auto variable = Octets("8f 5e 80");  // 1000111 1010111101 ...
    ASSERT_EQ(DECODE_c_TFrqList(variable.data(), 0, list.get(), 24), 24);
    EXPECT_EQ(list->Format, 1);
    EXPECT_EQ(list->List.u.VarBitMap.OrigARFCN, 0x2BD);
    EXPECT_EQ(list->List.u.VarBitMap.BitMap, variable.data());
    EXPECT_EQ(DECODE_c_TFrqList(variable.data(), 0, list.get(), 16), -1);  // no room for the origin
}

TEST(CodFrequencyChannelSequence, LowestArfcnAndSixteenSkips)
{
    const auto value = Octets("05 12 34 56 78 9a bc de f0");
    c_TFrqChnSeq seq{};
    ASSERT_EQ(DECODE_c_TFrqChnSeq(value.data(), 0, &seq, 72), 72);
    EXPECT_EQ(seq.LowestARFCN, 5);
    ASSERT_EQ(seq.Skip.items, 16);
    EXPECT_EQ(seq.Skip.data[0], 1);
    EXPECT_EQ(seq.Skip.data[15], 0);
}

TEST(CodIaRestOctets, SecondPartWithoutRoomForExtendedRa)
{
    const auto rest = Octets("e6");  // H H 1, then H 1 and extended RA 0b...
    c_IA_Rest_Octets ia{};
    EXPECT_EQ(DECODE_c_IA_Rest_Octets(rest.data(), 0, &ia, 3), 3);
    EXPECT_EQ(ia.Second_Part_Present, 1);
    EXPECT_EQ(ia.Extended_RA_Present, 0);
}

}  // namespace
