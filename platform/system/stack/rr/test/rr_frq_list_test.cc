// Frequency lists of every format to ARFCNs: the decoding rules on small cases, the lists
// libosmocore's range encoder writes and tshark reads, and lists longer than RR keeps.
#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gsm/gsm48_arfcn_range_encode.h>
#include <osmocom/gsm/gsm48_ie.h>
}

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cod_rr_ies.h"
#include "rr_ctx.h"
#include "rr_frq.h"
#include "test_octets.h"
#include "tshark_peer.h"

namespace {

using Arfcns = std::vector<u16>;

// The order rr_DecFrqList gives: ascending, ARFCN 0 last.
Arfcns RrOrder(Arfcns list)
{
    std::sort(list.begin(), list.end(), [](u16 a, u16 b) { return (a == 0 ? 1024 : a) < (b == 0 ? 1024 : b); });
    return list;
}

// A list RR decodes from the value octets of an IE; the list is followed by guard entries
// that must stay untouched.
struct Decoded {
    s16 nb;
    Arfcns list;
    bool guardKept;
};
constexpr u16 kGuard = 0xBEEF;

Decoded DecodeValue(const std::vector<u8>& value)
{
    c_TFrqList frq{};
    EXPECT_EQ(DECODE_c_TFrqList(value.data(), 0, &frq, long(value.size() * 8)), long(value.size() * 8));
    std::array<u16, RR_MAX_FRQ + 8> dst;
    dst.fill(kGuard);
    const s16 nb = rr_DecFrqList(dst.data(), &frq);
    Decoded d{nb, {}, std::all_of(dst.begin() + RR_MAX_FRQ, dst.end(), [](u16 v) { return v == kGuard; })};
    if (nb > 0) d.list.assign(dst.begin(), dst.begin() + nb);
    return d;
}

class BitWriter {
public:
    void Put(unsigned value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (pos_ / 8 >= bytes_.size()) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_[pos_ / 8] |= u8(0x80 >> (pos_ % 8));
            ++pos_;
        }
    }
    std::vector<u8> Octets(size_t atLeast = 0)
    {
        std::vector<u8> out = bytes_;
        if (out.size() < atLeast) out.resize(atLeast, 0);
        return out;
    }

private:
    std::vector<u8> bytes_;
    size_t pos_ = 0;
};

// Bit map 0 (16 octets): format 00, two spare bits, then ARFCN 124 down to ARFCN 1.
std::vector<u8> BitMap0(const Arfcns& arfcns)
{
    std::vector<u8> v(16, 0);
    for (u16 a : arfcns) v[15 - (a - 1) / 8] |= u8(1 << ((a - 1) % 8));
    return v;
}

// Variable bit map: format 1000111, ORIG-ARFCN, then bit k for ARFCN ORIG + 1 + k.
std::vector<u8> VarBitMap(u16 orig, const Arfcns& others, size_t octets = 16)
{
    BitWriter w;
    w.Put(0x47, 7);
    w.Put(orig, 10);
    std::vector<u8> v = w.Octets(octets);
    for (u16 a : others) {
        const unsigned k = (a + 1024 - orig - 1) % 1024;
        const unsigned pos = 17 + k;
        v[pos / 8] |= u8(0x80 >> (pos % 8));
    }
    return v;
}

// libosmocore's range encoding of a list into a 16-octet Cell Channel Description value.
std::vector<u8> OsmoRange(osmo_gsm48_range range, const Arfcns& list)
{
    std::vector<int> arfcns(list.begin(), list.end());
    std::sort(arfcns.begin(), arfcns.end());
    int f0 = 0;
    if (range != OSMO_GSM48_ARFCN_RANGE_1024) {
        // The origin is the lowest ARFCN of the list seen as a window that may wrap.
        EXPECT_NE(osmo_gsm48_range_enc_determine_range(arfcns.data(), int(arfcns.size()), &f0),
                  OSMO_GSM48_ARFCN_RANGE_INVALID);
    }
    int f0Included = 0;
    const int nb = osmo_gsm48_range_enc_filter_arfcns(arfcns.data(), int(arfcns.size()), f0, &f0Included);
    std::vector<int> w(OSMO_GSM48_RANGE_ENC_MAX_ARFCNS, 0);
    EXPECT_EQ(osmo_gsm48_range_enc_arfcns(range, arfcns.data(), nb, w.data(), 0), 0);
    std::vector<u8> v(16, 0);
    switch (range) {
    case OSMO_GSM48_ARFCN_RANGE_128: osmo_gsm48_range_enc_128(v.data(), f0, w.data()); break;
    case OSMO_GSM48_ARFCN_RANGE_256: osmo_gsm48_range_enc_256(v.data(), f0, w.data()); break;
    case OSMO_GSM48_ARFCN_RANGE_512: osmo_gsm48_range_enc_512(v.data(), f0, w.data()); break;
    default: osmo_gsm48_range_enc_1024(v.data(), f0, f0Included, w.data()); break;
    }
    return v;
}

// SYSTEM INFORMATION TYPE 1 around a Cell Channel Description, as tshark reads it on a CCCH.
std::vector<u8> Si1With(const std::vector<u8>& cellChannelDescription)
{
    std::vector<u8> si1 = {0x55, 0x06, 0x19};
    si1.insert(si1.end(), cellChannelDescription.begin(), cellChannelDescription.end());
    si1.insert(si1.end(), {0x00, 0x00, 0x00, 0x2B});
    return si1;
}

// The ARFCNs of tshark's "List of ARFCNs = ..." line.
Arfcns TsharkArfcns(const std::string& text)
{
    const std::string key = "List of ARFCNs = ";
    const size_t at = text.find(key);
    if (at == std::string::npos) return {};
    std::istringstream values(text.substr(at + key.size(), text.find('\n', at) - at - key.size()));
    Arfcns list;
    unsigned a;
    while (values >> a) list.push_back(u16(a));
    return RrOrder(list);
}

class FrqList : public ::testing::Test {
protected:
    void SetUp() override
    {
        rr_Data[0] = {};
        rr_Data[0].BandList = RR_BAND_LIST_DEFAULT;
        pRRCtx = &rr_Data[0];
    }
};

TEST_F(FrqList, SmallListsOfEachFormat)
{
    const u32 w5[] = {5};
    const u32 w21[] = {2, 1};
    const u32 w100[] = {100};
    struct Case {
        const char* what;
        u16 range;
        u16 orig;
        const u32* w;
        u16 nb;
        Arfcns expected;
    };
    for (const Case& c : {Case{"range 1024 with F0", 1024, 1, w5, 1, {0, 5}},
                          Case{"range 1024, a left child", 1024, 0, w21, 2, {2, 514}},
                          Case{"range 512 wrapping past 1023", 512, 1000, w100, 1, {1000, 76}},
                          Case{"range 128, origin only", 128, 300, nullptr, 0, {300}}}) {
        SCOPED_TRACE(c.what);
        u16 out[RR_MAX_FRQ] = {};
        ASSERT_EQ(DecodeRange(c.range, c.orig, c.w, c.nb, out), s16(c.expected.size()));
        EXPECT_EQ(Arfcns(out, out + c.expected.size()), c.expected);
    }

    EXPECT_EQ(DecodeValue(BitMap0({1, 2, 124})).list, (Arfcns{1, 2, 124}));
    EXPECT_EQ(DecodeValue(VarBitMap(1020, {1021, 2})).list, (Arfcns{2, 1020, 1021}));
    // Range 1024 with F0 = 1 and W(1) = 5, from the octets: 0 sorts last.
    BitWriter f0;
    f0.Put(0b100001, 6);   // 1 0, two spare bits, 0, F0; W(1) starts in the format octet
    f0.Put(5, 10);
    EXPECT_EQ(DecodeValue(f0.Octets(16)).list, (Arfcns{5, 0}));
}

TEST_F(FrqList, BitMapsOffsetInTheirOctetAndCutAt64)
{
    // A bit map 0 starting 3 bits into its first octet.
    const std::vector<u8> aligned = BitMap0({1, 9, 60, 124});
    std::vector<u8> shifted(17, 0);
    for (size_t i = 0; i < 16; ++i) {
        shifted[i] |= u8(aligned[i] >> 3);
        shifted[i + 1] |= u8(aligned[i] << 5);
    }
    u16 out[RR_MAX_FRQ];
    ASSERT_EQ(DecodeBitMap0(shifted.data(), 3, out), 4);
    EXPECT_EQ(Arfcns(out, out + 4), (Arfcns{1, 9, 60, 124}));

    Arfcns all;
    for (u16 a = 1; a <= 124; ++a) all.push_back(a);
    const Decoded full = DecodeValue(BitMap0(all));
    EXPECT_EQ(full.nb, RR_MAX_FRQ);
    EXPECT_EQ(full.list.back(), 64);
    EXPECT_TRUE(full.guardKept);

    // A 40-octet variable bit map with every bit set: the origin and the next 63 ARFCNs in bit
    // order, across the wrap at 1023.
    BitWriter allSet;
    allSet.Put(0x47, 7);
    allSet.Put(1000, 10);
    for (int i = 0; i < 40 * 8 - 17; ++i) allSet.Put(1, 1);
    const Decoded every = DecodeValue(allSet.Octets());
    Arfcns expected;
    for (u16 a = 1000; a < 1024; ++a) expected.push_back(a);
    for (u16 a = 0; a < 40; ++a) expected.push_back(a);
    EXPECT_EQ(every.nb, RR_MAX_FRQ);
    EXPECT_EQ(every.list, RrOrder(expected));
    EXPECT_TRUE(every.guardKept);
}

TEST_F(FrqList, RangeListsAsLibosmocoreEncodesThemAndTsharkReadsThem)
{
    struct Case {
        const char* what;
        osmo_gsm48_range range;
        Arfcns arfcns;
    };
    const std::vector<Case> cases = {
        // The 17-frequency set of libosmocore's range tests: as many W values as 16 octets hold.
        {"range 512, 17 ARFCNs", OSMO_GSM48_ARFCN_RANGE_512,
         {1, 12, 31, 51, 57, 91, 97, 98, 113, 117, 120, 125, 162, 169, 200, 203, 220}},
        {"range 1024, 16 ARFCNs", OSMO_GSM48_ARFCN_RANGE_1024,
         {1, 12, 31, 51, 57, 91, 97, 98, 113, 117, 120, 125, 162, 169, 200, 203}},
        {"range 1024 with ARFCN 0 and E-GSM", OSMO_GSM48_ARFCN_RANGE_1024, {0, 1, 124, 975, 1000, 1023}},
        {"range 1024, DCS and PCS spread", OSMO_GSM48_ARFCN_RANGE_1024, {512, 600, 700, 810, 885}},
        {"range 512", OSMO_GSM48_ARFCN_RANGE_512, {512, 530, 601, 700, 810, 885, 1000}},
        {"range 512, E-GSM and P-GSM", OSMO_GSM48_ARFCN_RANGE_512, {600, 700, 975, 1023}},
        {"range 256", OSMO_GSM48_ARFCN_RANGE_256, {128, 130, 170, 200, 251, 300, 381}},
        {"range 128", OSMO_GSM48_ARFCN_RANGE_128, {60, 61, 62, 70, 100, 150, 187}},
        {"range 128, one ARFCN", OSMO_GSM48_ARFCN_RANGE_128, {42}},
    };
    std::vector<TsharkPacket> packets;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<u8> value = OsmoRange(c.range, c.arfcns);
        const Decoded d = DecodeValue(value);
        EXPECT_EQ(d.list, RrOrder(c.arfcns));
        EXPECT_TRUE(d.guardKept);
        packets.push_back({Gsmtap::Agch, Si1With(value)});
    }
    // The bit map formats, written here, read by tshark too.
    const Arfcns bitMap = {1, 2, 50, 51, 99, 124};
    const Arfcns varBitMap = {1015, 1020, 0, 3, 80};
    EXPECT_EQ(DecodeValue(BitMap0(bitMap)).list, RrOrder(bitMap));
    EXPECT_EQ(DecodeValue(VarBitMap(1015, {1020, 0, 3, 80})).list, RrOrder(varBitMap));
    packets.push_back({Gsmtap::Agch, Si1With(BitMap0(bitMap))});
    packets.push_back({Gsmtap::Agch, Si1With(VarBitMap(1015, {1020, 0, 3, 80}))});

    if (!TsharkAvailable()) GTEST_SKIP() << "tshark is not installed";
    const std::vector<std::string> texts = TsharkTextOfEach(packets);
    ASSERT_EQ(texts.size(), packets.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(TsharkArfcns(texts[i]), RrOrder(cases[i].arfcns));
    }
    EXPECT_EQ(TsharkArfcns(texts[cases.size()]), RrOrder(bitMap));
    EXPECT_EQ(TsharkArfcns(texts[cases.size() + 1]), RrOrder(varBitMap));
}

// Seeded random lists of every format: RR's decoding gives the carriers libosmocore's
// gsm48_decode_freq_list gives for the same 16 octets.
TEST_F(FrqList, RandomListsDecodeToLibosmocoresCarriers)
{
    std::mt19937 rng(4135);
    auto pick = [&](u16 origin, u16 window, size_t most) {
        std::set<u16> set;
        const size_t n = 1 + rng() % most;
        while (set.size() < n) { set.insert(static_cast<u16>((origin + rng() % window) % 1024)); }
        return Arfcns(set.begin(), set.end());
    };
    // Windows that do not wrap past 1023: the helper's range encoding takes the lowest ARFCN
    // as its origin.
    auto Origin = [&](u16 window) { return static_cast<u16>(rng() % (1024 - window + 1)); };
    for (int round = 0; round < 400; ++round) {
        std::vector<u8> value;
        Arfcns arfcns;
        switch (round % 6) {
        case 0: arfcns = pick(1, 124, 40); value = BitMap0(arfcns); break;
        case 1: {
            const u16 orig = static_cast<u16>(rng() % 1024);
            Arfcns others = pick(static_cast<u16>(orig + 1), 111, 30);
            value = VarBitMap(orig, others);
            arfcns = others;
            arfcns.push_back(orig);
            break;
        }
        case 2: arfcns = pick(0, 1024, 16); value = OsmoRange(OSMO_GSM48_ARFCN_RANGE_1024, arfcns); break;
        case 3: arfcns = pick(Origin(512), 512, 12); value = OsmoRange(OSMO_GSM48_ARFCN_RANGE_512, arfcns); break;
        case 4: arfcns = pick(Origin(256), 256, 12); value = OsmoRange(OSMO_GSM48_ARFCN_RANGE_256, arfcns); break;
        default: arfcns = pick(Origin(128), 128, 12); value = OsmoRange(OSMO_GSM48_ARFCN_RANGE_128, arfcns); break;
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::array<gsm_sysinfo_freq, 1024> f{};
        ASSERT_EQ(gsm48_decode_freq_list(f.data(), value.data(), 16, 0xce, 0x01), 0);
        Arfcns theirs;
        for (u16 a = 0; a < 1024; ++a) {
            if (f[a].mask & 0x01) { theirs.push_back(a); }
        }
        const Decoded ours = DecodeValue(value);
        EXPECT_EQ(ours.list, RrOrder(theirs));
        EXPECT_EQ(RrOrder(theirs), RrOrder(arfcns)) << "libosmocore reads back what was written";
    }
}

TEST_F(FrqList, RangeListLongerThanRrKeepsIsRefusedUntouched)
{
    // A 26-octet range 128 Frequency List whose bits are all set: 70 non-zero W values, one
    // ARFCN each with the origin.
    BitWriter w;
    w.Put(0x46, 7);
    w.Put(100, 10);
    const int bitsOf70 = 7 + 2 * 6 + 4 * 5 + 8 * 4 + 16 * 3 + 32 * 2 + 7 * 1;
    for (int i = 0; i < bitsOf70; ++i) w.Put(1, 1);
    const std::vector<u8> value = w.Octets();
    c_TFrqList frq{};
    ASSERT_EQ(DECODE_c_TFrqList(value.data(), 0, &frq, long(value.size() * 8)), long(value.size() * 8));
    ASSERT_EQ(frq.Format, 128);
    ASSERT_GE(frq.List.u.Range.Wi.items, 70);

    const Decoded d = DecodeValue(value);
    EXPECT_EQ(d.nb, -1);
    EXPECT_TRUE(d.guardKept);
    EXPECT_EQ(pRRCtx->Rrd.GsmCtx.RrNwCause, 95);

    // 63 W values and the origin still fit.
    std::vector<u32> w63(63, 1);
    u16 out[RR_MAX_FRQ];
    EXPECT_EQ(DecodeRange(128, 100, w63.data(), 63, out), RR_MAX_FRQ);
    std::vector<u32> w64(64, 1);
    EXPECT_EQ(DecodeRange(128, 100, w64.data(), 64, out), -1);
}

// Lists cut shorter than their format, each held in exactly its octets: the decoder refuses a
// list without room for what its format always carries, and reads any other one only up to its
// length.
TEST_F(FrqList, CutListsAreRefusedOrReadWithinTheirLength)
{
    struct Case {
        const char* what;
        const char* hex;
        bool refused;
        Arfcns expected;
    };
    const std::string bitMap0Of15 = "00" + std::string(13 * 2, '0') + "05";
    for (const Case& c : {Case{"bit map 0 of 15 octets", bitMap0Of15.c_str(), true, {}},
                          Case{"bit map 0 of 4 octets", "00000005", true, {}},
                          Case{"bit map 0 of 1 octet", "01", true, {}},
                          Case{"variable bit map without a whole origin", "8f5e", true, {}},
                          Case{"range 512 without a whole origin", "885e", true, {}},
                          Case{"range 256 without a whole origin", "8a5e", true, {}},
                          Case{"range 128 without a whole origin", "8c5e", true, {}},
                          // 1000111, origin 0x2BD, then 7 bits: 1000001.
                          Case{"variable bit map of 3 octets", "8f5ec1", false, {701, 702, 708}},
                          // 1000010: F0 set and 2 bits of a W(1) that does not fit.
                          Case{"range 1024 of 1 octet", "85", false, {0}},
                          // 1000100, origin 701, then 7 of W(1)'s 9 bits.
                          Case{"range 512 cut inside W(1)", "895eff", false, {701}}}) {
        SCOPED_TRACE(c.what);
        const std::vector<u8> hex = Octets(c.hex);
        const std::vector<u8> value(hex.begin(), hex.end());
        const long bits = long(value.size() * 8);
        c_TFrqList frq{};
        const long read = DECODE_c_TFrqList(value.data(), 0, &frq, bits);
        EXPECT_EQ(read, c.refused ? -1 : bits);
        if (read != bits) continue;
        std::array<u16, RR_MAX_FRQ> dst{};
        const s16 nb = rr_DecFrqList(dst.data(), &frq);
        ASSERT_GE(nb, 0);
        EXPECT_EQ(Arfcns(dst.begin(), dst.begin() + nb), RrOrder(c.expected));
    }

    // A bit map 0 record shorter than the map, however it was made, is refused by RR too.
    const std::vector<u8> four = {0, 0, 0, 5};
    c_TFrqList cut{};
    cut.ListLength = 32;
    cut.List.Present = U_c_FrequencyList_BitMap0;
    cut.List.u.BitMap0 = {four.data(), 0};
    std::array<u16, RR_MAX_FRQ> dst{};
    EXPECT_EQ(rr_DecFrqList(dst.data(), &cut), -1);
    EXPECT_EQ(rr_FrqListBitMapCount(&cut), 0);
}

TEST_F(FrqList, UnknownListTypeIsSemanticallyIncorrect)
{
    c_TFrqList frq{};
    frq.List.Present = U_c_FrequencyList_NONE;
    u16 out[RR_MAX_FRQ];
    EXPECT_EQ(rr_DecFrqList(out, &frq), -1);
    EXPECT_EQ(pRRCtx->Rrd.GsmCtx.RrNwCause, 95);
}

TEST_F(FrqList, BandsFollowTheBandsInUse)
{
    struct Case {
        u16 arfcn;
        u8 bandList;
        rr_DetailedFrqBand_t band;
        u8 group;
    };
    for (const Case& c : {Case{0, RR_BAND_LIST_DEFAULT | RR_BAND_900R, RR_D_900R_BAND, RR_BAND_GROUP_900},
                          Case{0, RR_BAND_LIST_DEFAULT, RR_D_900E_BAND, RR_BAND_GROUP_900},
                          Case{1000, RR_BAND_LIST_DEFAULT, RR_D_900E_BAND, RR_BAND_GROUP_900},
                          Case{960, RR_BAND_LIST_DEFAULT, RR_D_900R_BAND, RR_BAND_GROUP_900},
                          Case{124, RR_BAND_LIST_DEFAULT, RR_D_900P_BAND, RR_BAND_GROUP_900},
                          Case{600, RR_BAND_LIST_DEFAULT, RR_D_1800_BAND, RR_BAND_GROUP_1800},
                          Case{600, RR_BAND_850 | RR_BAND_1900, RR_D_1900_BAND, RR_BAND_GROUP_1900},
                          Case{885, RR_BAND_1900, RR_D_1800_BAND, RR_BAND_GROUP_1800},
                          Case{128, RR_BAND_LIST_DEFAULT, RR_D_850_BAND, RR_BAND_GROUP_850},
                          Case{259, RR_BAND_LIST_DEFAULT, RR_D_450_BAND, RR_BAND_GROUP_400},
                          Case{320, RR_BAND_LIST_DEFAULT, RR_D_480_BAND, RR_BAND_GROUP_400},
                          Case{125, RR_BAND_LIST_DEFAULT, RR_D_UKN_BAND, RR_BAND_GROUP_UKN},
                          Case{252, RR_BAND_LIST_DEFAULT, RR_D_UKN_BAND, RR_BAND_GROUP_UKN}}) {
        SCOPED_TRACE(c.arfcn);
        pRRCtx->BandList = c.bandList;
        EXPECT_EQ(rr_GiveDetailedBand(c.arfcn), c.band);
        EXPECT_EQ(rr_GiveBand(c.arfcn), c.group);
        EXPECT_TRUE(rr_SameBand(c.group, c.arfcn));
    }
    pRRCtx->BandList = RR_BAND_LIST_DEFAULT;
    EXPECT_TRUE(rr_IsFrqBandSupported(RR_D_1800_BAND));
    EXPECT_FALSE(rr_IsFrqBandSupported(RR_D_1900_BAND));
    EXPECT_FALSE(rr_IsFrqBandSupported(RR_D_UKN_BAND));
    const u16 list[] = {10, 20, 10};
    EXPECT_EQ(rr_ArfcnInFrqList(10, list, 3), 0);
    EXPECT_EQ(rr_ArfcnInFrqList(30, list, 3), 3);
}

}  // namespace
