// The Osmocom back end's burst coding, read back the way a base station reads it: the fields of
// normal and access bursts (TS 45.002 5.2), the xCCH code and A5 over the data bits only.
extern "C" {
#include <osmocom/coding/gsm0503_coding.h>   // a C header without its own linkage block
#include <osmocom/gsm/a5.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "osmo_trx_air.h"

namespace {

using namespace l1_standin;

constexpr Block kBlock{0x01, 0x3F, 0x49, 0x05, 0x08, 0x72, 0x00, 0xF1, 0x10, 0x00, 0x01, 0x33,
                       0x08, 0x09, 0x10, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10, 0x2B, 0x2B};
constexpr std::array<std::uint8_t, 8> kKc{0xAD, 0x6A, 0x3E, 0xC2, 0xB4, 0x42, 0xE4, 0x00};
constexpr std::uint32_t kFn = 1234567;

// A base station's reading of four normal bursts: the two 57-bit data fields (bits 3-59 and
// 88-144) with the stealing flags beside them (60 and 87), deciphered with `stream(fn)` first.
void SoftAsTheBtsReadsIt(const std::array<sim::AirBurst, 4>& bursts, int algorithm, bool uplink, sbit_t* soft)
{
    for (unsigned i = 0; i < 4; ++i) {
        ubit_t dl[114] = {}, ul[114] = {};
        if (algorithm != 0) { osmo_a5(algorithm, kKc.data(), kFn + i, dl, ul); }
        const ubit_t* key = uplink ? ul : dl;
        sbit_t* out = soft + 116 * i;
        for (unsigned j = 0; j < 57; ++j) {
            out[j] = (bursts[i].bits[3 + j] ^ key[j]) != 0 ? -127 : 127;
            out[59 + j] = (bursts[i].bits[88 + j] ^ key[57 + j]) != 0 ? -127 : 127;
        }
        out[57] = bursts[i].bits[60] != 0 ? -127 : 127;
        out[58] = bursts[i].bits[87] != 0 ? -127 : 127;
    }
}

std::optional<Block> AsTheBtsReadsIt(const std::array<sim::AirBurst, 4>& bursts, int algorithm, bool uplink)
{
    sbit_t soft[4 * 116];
    SoftAsTheBtsReadsIt(bursts, algorithm, uplink, soft);
    Block block{};
    int errors = 0, bits = 0;
    if (gsm0503_xcch_decode(block.data(), soft, &errors, &bits) != 0) { return std::nullopt; }
    return block;
}

TEST(StandInCoding, NormalBurstsCarryTheBlockTheTrainingSequenceAndZeroTails)
{
    const auto bursts = BlockBursts(kBlock, 5);
    for (const sim::AirBurst& b : bursts) {
        // TSC 5 (TS 45.002 5.2.3): 01001110101100000100111010
        const char* tsc = "01001110101100000100111010";
        for (unsigned j = 0; j < 26; ++j) { EXPECT_EQ(b.bits[61 + j], tsc[j] - '0') << "training bit " << j; }
        for (unsigned j : {0u, 1u, 2u, 145u, 146u, 147u}) { EXPECT_EQ(b.bits[j], 0) << "tail bit " << j; }
        EXPECT_EQ(b.bits[60], 1) << "control blocks set the stealing flags";
        EXPECT_EQ(b.bits[87], 1);
    }
    EXPECT_EQ(AsTheBtsReadsIt(bursts, 0, true), kBlock);
    EXPECT_EQ(DecodeBlock(bursts), kBlock);
}

TEST(StandInCoding, PdtchBlocksGoInTheirCodingSchemeAndAreReadInIt)
{
    // An RLC data block in each coding scheme (its spare bits 0): the stand-in's bursts as osmo-bts
    // reads a PDTCH, and osmo-bts's own coding (libosmocoding's) read back by the stand-in with the
    // scheme and the USF in the first octet.
    for (std::uint8_t cs = 0; cs < 4; ++cs) {
        RadioBlock block;
        block.cs = cs;
        for (std::size_t i = 0; i + 1 < block.Size(); ++i) { block.octets[i] = static_cast<std::uint8_t>(0x35 + 7 * i); }
        block.octets[0] = static_cast<std::uint8_t>(0x08 | 5);   // a poll and USF 5
        sbit_t soft[4 * 116];
        SoftAsTheBtsReadsIt(PdtchBursts(block, 3), 0, true, soft);
        std::uint8_t read[54] = {}, usf = 0;
        int errors = 0, bits = 0;
        ASSERT_EQ(gsm0503_pdtch_decode(read, soft, &usf, &errors, &bits), static_cast<int>(block.Size())) << "CS-" << cs + 1;
        EXPECT_TRUE(std::equal(block.octets.begin(), block.octets.begin() + block.Size(), read)) << "CS-" << cs + 1;

        ubit_t coded[4 * 116];
        ASSERT_GE(gsm0503_pdtch_encode(coded, block.octets.data(), static_cast<std::uint8_t>(block.Size())), 0);
        std::array<sim::AirBurst, 4> bursts;
        for (unsigned i = 0; i < 4; ++i) { bursts[i] = NormalBurst(coded + i * 116, 3); }
        const auto back = DecodePdtch(bursts);
        ASSERT_TRUE(back.has_value()) << "CS-" << cs + 1;
        EXPECT_EQ(back->cs, cs);
        EXPECT_EQ(back->octets, block.octets) << "CS-" << cs + 1;
        EXPECT_EQ(back->octets[0] & 0x07, 5);
    }
    // Bursts that are no block of any scheme are not read.
    std::array<sim::AirBurst, 4> noise{};
    for (unsigned i = 0; i < 4; ++i) {
        for (unsigned j = 0; j < noise[i].bits.size(); ++j) { noise[i].bits[j] = static_cast<std::uint8_t>((i * 31 + j * 7) % 3 == 0); }
    }
    EXPECT_FALSE(DecodePdtch(noise).has_value());
}

TEST(StandInCoding, A5CiphersTheDataBitsWithTheKeyStreamOfTheDirectionAndFrame)
{
    for (std::uint8_t algorithm : {1, 3}) {
        SCOPED_TRACE(algorithm);
        auto bursts = BlockBursts(kBlock, 7);
        const auto clear = bursts;
        for (unsigned i = 0; i < 4; ++i) { CryptBurst(bursts[i], algorithm, kKc, kFn + i, false); }
        for (unsigned i = 0; i < 4; ++i) {
            EXPECT_EQ(bursts[i].bits[60], clear[i].bits[60]) << "stealing flags stay clear";
            EXPECT_TRUE(std::equal(clear[i].bits.begin() + 61, clear[i].bits.begin() + 87, bursts[i].bits.begin() + 61));
        }
        EXPECT_EQ(AsTheBtsReadsIt(bursts, algorithm, true), kBlock) << "uplink key stream";
        EXPECT_NE(AsTheBtsReadsIt(bursts, algorithm, false), kBlock) << "not the downlink's";
        EXPECT_NE(AsTheBtsReadsIt(bursts, 0, true), kBlock) << "ciphered at all";
        // The downlink deciphers with its own stream: what the BTS ciphers, the stand-in reads.
        for (unsigned i = 0; i < 4; ++i) {
            bursts[i] = clear[i];
            CryptBurst(bursts[i], algorithm, kKc, kFn + i, true);
            CryptBurst(bursts[i], algorithm, kKc, kFn + i, true);
        }
        EXPECT_EQ(DecodeBlock(bursts), kBlock);
    }
}

// An access burst's 36 coded bits as a receiver's certain soft bits.
std::array<sbit_t, 36> AccessSoftBits(const sim::UplinkBurst& burst)
{
    std::array<sbit_t, 36> soft{};
    for (unsigned j = 0; j < soft.size(); ++j) { soft[j] = burst.bits[49 + j] != 0 ? -127 : 127; }
    return soft;
}

TEST(StandInCoding, AccessBurstCarriesItsContentForTheCellsBsicOnly)
{
    const sim::UplinkBurst burst = AccessBurst(0x05, 63);
    EXPECT_TRUE(burst.access);
    // Extended tail bits and the synchronisation sequence TS0 (TS 45.002 5.2.7).
    const char* head = "00111010" "01001011011111111001100110101010001111000";
    for (unsigned j = 0; j < 49; ++j) { EXPECT_EQ(burst.bits[j], head[j] - '0') << "bit " << j; }
    const std::array<sbit_t, 36> soft = AccessSoftBits(burst);
    uint8_t ra = 0;
    int errors = 0, bits = 0;
    ASSERT_EQ(gsm0503_rach_decode_ber(&ra, soft.data(), 63, &errors, &bits), 0);
    EXPECT_EQ(ra, 0x05);
    EXPECT_EQ(errors, 0);
    ra = 0;
    EXPECT_FALSE(gsm0503_rach_decode_ber(&ra, soft.data(), 62, &errors, &bits) == 0 && ra == 0x05) << "the parity is the BSIC's";
}

// The 11-bit form a poll may be answered in: PACKET CONTROL ACKNOWLEDGEMENT 0x7E7.
TEST(StandInCoding, ElevenBitAccessBurstCarriesAllItsBits)
{
    const sim::UplinkBurst burst = AccessBurst(0x7E7, 63, true);
    const std::array<sbit_t, 36> soft = AccessSoftBits(burst);
    uint16_t ra = 0;
    int errors = 0, bits = 0;
    ASSERT_EQ(gsm0503_rach_ext_decode_ber(&ra, soft.data(), 63, &errors, &bits), 0);
    EXPECT_EQ(ra, 0x7E7);
    EXPECT_EQ(errors, 0);
}

}  // namespace
