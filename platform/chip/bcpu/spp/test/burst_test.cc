// Bursts, block results and the coding-type choice: access bursts and the SCH against
// libosmocoding, normal bursts, the modulator's FIFO, deinterleaving sizes, quality figures,
// SID decisions and the USF of packet blocks.
#include <gtest/gtest.h>

#include <random>

extern "C" {
#include <osmocom/core/conv.h>
#include <osmocom/core/crc16gen.h>
#include <osmocom/coding/gsm0503_coding.h>
#include <osmocom/coding/gsm0503_parity.h>
// Checks the signal-processing code from outside, either against a reference encoder or expected
// bit pattern, or by a round trip through the project's own coder. A round trip runs
// spp_EncodeBlock, CleanRxBuffer, spp_DeinterleaveBlock and spp_DecodeBlock in that order,
// damaging the soft bits just before decoding where errors are wanted. Packed words hold bit 0 of
// a block in bit 0 of word 0, while the reference library uses one byte per bit, so results are
// unpacked before comparing. Random data comes from generators with fixed seeds, so a failure
// repeats. The decoders borrow the fixture's work buffer on each call, and one test also changes a
// global parameter that it must put back.
extern const struct osmo_conv_code gsm0503_tch_axs_sid_update;
}

#include "osmo_peer.h"
#include "sim/chip.h"
#include "sim/models/bb_accel_models.h"
#include "spal_cap.h"
#include "spp_burst.h"
#include "spp_coding.h"
#include "spp_equalize.h"

namespace spp_test {
namespace {

using BurstTest = SppFixture;

// Unpacks bits into one byte of 0 or 1 each, the form the reference encoders produce, so a
// mismatch prints as two readable vectors.
std::vector<uint8_t> Bits(const UINT32* w, unsigned from, unsigned n)
{
    std::vector<uint8_t> b(n);
    for (unsigned i = 0; i < n; ++i) { b[i] = static_cast<uint8_t>(GetBit(w, from + i)); }
    return b;
}

// Walks the burst field by field: 8 extended tail bits, 41 synchronisation bits, 36 coded bits
// from 49, then 3 tail bits from 85, 88 in all.
TEST_F(BurstTest, AccessBurstsEqualLibosmocodingsForBothSizesAndBsicBitsReachTheParity)
{
    std::mt19937 rng(4);
    for (int n = 0; n < 40; ++n) {
        const bool eleven = n % 2 == 1;
        // The peer takes this value as it stands; only our encoder gets the rearranged one. For
        // example, an 11-bit 0x5A3 gives 0xB4 from its high bits and 3 from its low bits, so data
        // is 0x3B4.
        const uint16_t ra = static_cast<uint16_t>(rng() & (eleven ? 0x7FF : 0xFF));
        // Runs 0 and 1 use BSIC 0 and runs 2 and 3 use 0x3F, so each extreme is tried with both
        // the 8-bit and the 11-bit size before random values take over.
        const uint8_t bsic = n < 2 ? 0 : n < 4 ? 0x3F : static_cast<uint8_t>(rng() & 0x3F);
        // The physical layer hands an 11-bit value over as its 8 high bits then its 3 low bits.
        const UINT16 data = eleven ? static_cast<UINT16>((ra >> 3) | ((ra & 7u) << 8)) : ra;
        UINT32 burst[3];
        ASSERT_TRUE(spp_EncodeABurst(data, bsic, eleven ? 11 : 8, 0, burst));
        uint8_t peer[36];
        ASSERT_EQ(gsm0503_rach_ext_encode(peer, ra, bsic, eleven), 0);
        EXPECT_EQ(Bits(burst, 49, 36), std::vector<uint8_t>(peer, peer + 36)) << ra << " " << int(bsic);
        // 92 is 0x5C; read from bit 0 upwards it gives 0, 0, 1, 1, 1, 0, 1, 0.
        EXPECT_EQ(burst[0] & 0xFF, 92u);                         // extended tail bits
        EXPECT_EQ(Bits(burst, 85, 3), std::vector<uint8_t>(3, 0));
        // Bit 88 is bit 24 of the third word, so the shift leaves exactly the 8 filler bits 88 to
        // 95.
        EXPECT_EQ(burst[2] >> 24, 0xFFu);                        // ones after the 88 bits
    }
    // TS 45.002 5.2.7: the three synchronisation sequences.
    const char* sync[3] = {"01001011011111111001100110101010001111000", "01010100111110001000011000101111001001101",
                           "11101111001001110101011000001101110111000"};
    for (UINT8 index = 0; index < 3; ++index) {
        UINT32 burst[3];
        ASSERT_TRUE(spp_EncodeABurst(0, 0, 8, index, burst));
        // The strings are in sending order, so character i belongs at burst bit 8 + i, straight
        // after the extended tail.
        for (unsigned i = 0; i < 41; ++i) { EXPECT_EQ(GetBit(burst, 8 + i), static_cast<uint32_t>(sync[index][i] - '0')); }
    }
    UINT32 burst[3];
    // One argument is out of range at a time, so each refusal is tied to its cause: a size that is
    // neither 8 nor 11, then an index past the three sequences.
    EXPECT_FALSE(spp_EncodeABurst(0, 0, 9, 0, burst));
    EXPECT_FALSE(spp_EncodeABurst(0, 0, 8, 3, burst));
}

// Relies on the convolutional code being linear over XOR: changing the parity by a fixed mask
// changes the coded bits by a fixed mask, whatever the data.
TEST_F(BurstTest, BsicZeroSendsThePlainParityAndBsic3FInvertsAllOfIt)
{
    UINT32 plain[3], inverted[3];
    ASSERT_TRUE(spp_EncodeABurst(0x5A, 0x00, 8, 0, plain));
    ASSERT_TRUE(spp_EncodeABurst(0x5A, 0x3F, 8, 0, inverted));
    // Only the code's response to the 6 parity bits differs: the same difference as coding
    // the all-zero block with the parity all ones.
    UINT32 ones[3], zeros[3];
    ASSERT_TRUE(spp_EncodeABurst(0, 0x3F, 8, 0, ones));
    ASSERT_TRUE(spp_EncodeABurst(0, 0x00, 8, 0, zeros));
    // The XOR also cancels the tail, the synchronisation sequence and the filler, which are equal
    // in both bursts, so whole words can be compared.
    for (unsigned i = 0; i < 3; ++i) { EXPECT_EQ(plain[i] ^ inverted[i], ones[i] ^ zeros[i]); }
    // The 8 data bits give 16 coded bits at rate 1/2, and 49 + 16 = 65, which is bit 1 of the
    // third word. Without this check the loop above would also pass if the BSIC were ignored.
    EXPECT_NE(plain[2] ^ inverted[2], 0u);   // the parity reaches the coded bits from bit 65
}

TEST_F(BurstTest, SchDecodesLibosmocodingsBurstsAndReportsABadCrc)
{
    std::mt19937 rng(5);
    for (int n = 0; n < 10; ++n) {
        // The SCH carries 25 information bits: three full bytes and one bit of the fourth. With 10
        // parity and 4 tail bits that makes 39, or 78 coded bits at rate 1/2.
        uint8_t info[4] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                           static_cast<uint8_t>(rng() & 1u)};
        uint8_t coded[78];
        ASSERT_EQ(gsm0503_sch_encode(coded, info), 0);
        std::vector<int8_t> soft = Soften(std::vector<uint8_t>(coded, coded + 78), 100, n % 2 ? 45.0 : 0.0, rng);
        UINT8 ours[78];
        for (unsigned i = 0; i < 78; ++i) { ours[i] = ToSoft(soft[i]); }
        // The pattern is there to be overwritten: the comparison below covers the whole word, so
        // bits 25 to 31 must come out as zeros and not keep their old value.
        UINT32 out[1] = {0xA5A5A5A5u};
        SPP_N_BLOCK_RESULT_T r;
        spp_DecodeCodingType(SPP_CS_SCH, ours, out, 0, work, &r);
        uint8_t peer[4] = {};
        const bool peerGood = gsm0503_sch_decode(peer, soft.data()) == 0;
        // The peer decodes the same soft values, so what is required is the same verdict, not a
        // good block in every run.
        ASSERT_EQ(r.Bfi == SPP_BFI_GOOD, peerGood);
        EXPECT_EQ(out[0], UINT32{info[0]} | (info[1] << 8) | (info[2] << 16) | (UINT32{info[3]} << 24));
        // The decoded bits with one of them flipped no longer check.
        ours[0] ^= 0x80; ours[2] ^= 0x80; ours[3] ^= 0x80; ours[5] ^= 0x80; ours[6] ^= 0x80; ours[7] ^= 0x80;
        // Keeps the hard decision in bit 7 and sets the seven bits below it, giving all 78 soft
        // bits the same full weight.
        for (UINT8& s : ours) { s |= 0x7F; }
        spp_DecodeCodingType(SPP_CS_SCH, ours, out, 0, work, &r);
        EXPECT_EQ(r.Bfi, SPP_BFI_BAD);
    }
}

TEST_F(BurstTest, AmrSidUpdateAndRatscchBlocksDecodeLibosmocoresCoding)
{
    // The 35 bits with their 14-bit CRC and the rate-1/4 code, as libosmocore codes them.
    std::mt19937 rng(9);
    // All four block types carry the same 35 bits under the same code, so one reference encoding
    // serves them all.
    for (UINT8 type : {SPP_CS_AFS_SID_UPDATE, SPP_CS_AFS_RATSCCH, SPP_CS_AHS_SID_UPDATE, SPP_CS_AHS_RATSCCH_DATA}) {
        SCOPED_TRACE(int(type));
        // 35 data bits and 14 CRC bits make 49; with 4 tail bits that is 53, and at rate 1/4 it
        // gives 212 coded bits.
        uint8_t bits[49], coded[212];
        for (unsigned i = 0; i < 35; ++i) { bits[i] = rng() & 1u; }
        osmo_crc16gen_set_bits(&gsm0503_amr_crc14, bits, 35, bits + 35);
        // The encoder returns the number of bits it wrote, so this also guards the size of the
        // coded array.
        ASSERT_EQ(osmo_conv_encode(&gsm0503_tch_axs_sid_update, bits, coded), 212);
        std::vector<int8_t> soft = Soften(std::vector<uint8_t>(coded, coded + 212), 100, 45.0, rng);
        UINT8 ours[212];
        for (unsigned i = 0; i < 212; ++i) { ours[i] = ToSoft(soft[i]); }
        UINT32 out[2] = {0xA5A5A5A5u, 0xA5A5A5A5u};
        SPP_N_BLOCK_RESULT_T r;
        spp_DecodeCodingType(type, ours, out, 0, work, &r);
        EXPECT_EQ(r.Bfi, SPP_BFI_GOOD);
        EXPECT_EQ(r.BitTotal, 212);
        EXPECT_EQ(Bits(out, 0, 35), std::vector<uint8_t>(bits, bits + 35));
        // The CRC is left as it was and the block is coded again, so the decoder receives a
        // flawless codeword. Only the CRC check can reject it, which a few damaged soft bits would
        // not prove.
        bits[3] ^= 1u;   // a block whose CRC no longer matches
        ASSERT_EQ(osmo_conv_encode(&gsm0503_tch_axs_sid_update, bits, coded), 212);
        // Builds soft bits directly: bit 7 is the hard decision and 0x60 in the low bits is the
        // same confidence for ones and zeros.
        for (unsigned i = 0; i < 212; ++i) { ours[i] = coded[i] ? 0xE0 : 0x60; }
        spp_DecodeCodingType(type, ours, out, 0, work, &r);
        EXPECT_EQ(r.Bfi, SPP_BFI_BAD);
    }
}

TEST_F(BurstTest, NormalBurstPutsTheDataAroundTheTrainingSequenceAndTheStealingFlags)
{
    // TS 45.002 5.2.3: TSC 5 is 01001110101100000100111010.
    const char* tsc5 = "01001110101100000100111010";
    // 114 ones: three full words and 18 bits of the fourth. With all data bits set, a zero found
    // inside either half shows a field in the wrong place.
    UINT32 data[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x3FFFFu};
    UINT32 burst[5];
    // Flags of 0x2 set just the second flag, so swapping the two would fail. The fields add up to
    // 3 + 57 + 1 + 26 + 1 + 57 + 3 = 148.
    spp_BuildNBurst(data, 5, 0x2, burst);
    EXPECT_EQ(Bits(burst, 0, 3), std::vector<uint8_t>(3, 0));
    EXPECT_EQ(Bits(burst, 3, 57), std::vector<uint8_t>(57, 1));
    EXPECT_EQ(GetBit(burst, 60), 0u);   // flag bit 0, after the first half
    for (unsigned i = 0; i < 26; ++i) { EXPECT_EQ(GetBit(burst, 61 + i), static_cast<uint32_t>(tsc5[i] - '0')); }
    EXPECT_EQ(GetBit(burst, 87), 1u);   // flag bit 1, after the training sequence
    EXPECT_EQ(Bits(burst, 88, 57), std::vector<uint8_t>(57, 1));
    EXPECT_EQ(Bits(burst, 145, 3), std::vector<uint8_t>(3, 0));
}

TEST_F(BurstTest, FourSlotsGiveFourDescriptorsAndOnlyTheLastLacksTheContinuation)
{
    // Marks only the two ends of the first burst: bit 0, and bit 19 of the fifth word, which is 4
    // * 32 + 19 = 147.
    UINT32 a[5] = {0x1, 0, 0, 0, 0x80000}, b[5] = {}, c[5] = {}, d[5] = {};
    const UINT32* bursts[4] = {a, b, c, d};
    UINT32 fifo[64];
    // Mask 0x1E selects slots 1 to 4. The 4 is the guard length after the last burst and the 8 the
    // one after each earlier burst, as the descriptor lengths below show.
    const UINT16 n = spp_Modulation(bursts, 0x1E, FALSE, FALSE, 4, 8, fifo, 64);
    ASSERT_EQ(n, 4 * (1 + 6));   // 148 + 8 bits of guard: 6 words of 30
    const std::vector<std::uint32_t>& sent = chip.Model<sim::BasebandModels>().RfIf().TxWords();
    ASSERT_EQ(sent.size(), n);
    for (unsigned s = 0; s < 4; ++s) {
        // Each burst takes a descriptor and six data words, so descriptors sit at words 0, 7, 14
        // and 21. The last burst's 152 bits still need six words.
        const UINT32 desc = sent[7 * s];
        const bool last = s == 3;
        EXPECT_EQ((desc & SPP_TX_DESC_LAST) != 0, last) << s;
        // The length field holds the number of bits less one: 155 for the first three bursts and
        // 151 for the last.
        EXPECT_EQ(desc & SPP_TX_DESC_LEN_MASK, last ? 148u + 4 - 1 : 148u + 8 - 1);
    }
    EXPECT_EQ(sent[1] & 1u, 1u);                   // the first burst bit
    // Data words carry 30 bits each, so the fifth covers bits 120 to 149 and bit 147 is its bit
    // 27.
    EXPECT_EQ((sent[5] >> (147 - 120)) & 1u, 1u);  // its last bit (bit 147, in the fifth data word)
    // Bits 148 and 149 fill the top of the 30-bit word. Comparing the whole shifted value with 3
    // also requires the unused bits 30 and 31 to be zero.
    EXPECT_EQ(sent[5] >> 28, 3u);                  // guard bits 148-155 are ones
    EXPECT_EQ(sent[6] & 0x3Fu, 0x3Fu);
    EXPECT_EQ(chip.Model<sim::BasebandModels>().RfIf().Ctrl() & ((1u << 0) | (1u << 23)), (1u << 0) | (1u << 23));
    // Mask 0x05 selects slots 0 and 2, leaving a gap. The next call needs 28 words but offers room
    // for 20; both must return 0.
    EXPECT_EQ(spp_Modulation(bursts, 0x05, FALSE, FALSE, 4, 8, fifo, 64), 0);   // not consecutive
    EXPECT_EQ(spp_Modulation(bursts, 0x1E, FALSE, FALSE, 4, 8, fifo, 20), 0);   // does not fit
}

TEST_F(BurstTest, DeinterleavingCovers228SoftBitsForHalfRateSpeechAnd456Otherwise)
{
    // Every received soft bit has the same value, so this test is about how many outputs are
    // written, not about their order.
    std::vector<UINT8> rx(8 * kRxPos, 0x11);
    for (UINT8 kind : {SPP_ITLV_BLOCK, SPP_ITLV_TCH_F, SPP_ITLV_FACCH_H, SPP_ITLV_TCH_H}) {
        SCOPED_TRACE(int(kind));
        UINT8 out[460];
        // The fill differs from the received value, so an output that was skipped lowers the
        // count, and a write just past the end changes out[n].
        std::fill(std::begin(out), std::end(out), 0xEE);
        spp_DeinterleaveBlock(rx.data(), kind, 0, out);
        const unsigned n = kind == SPP_ITLV_TCH_H ? 228 : 456;
        EXPECT_EQ(std::count(out, out + n, 0x11), static_cast<long>(n));
        EXPECT_EQ(out[n], 0xEE);
    }
}

TEST_F(BurstTest, QualityFollowsTheBitErrorsOfAGoodBlockAndIsBlankForABadOne)
{
    struct Case { const char* what; unsigned errors; UINT8 meanBep, cvBep; };
    const Case cases[] = {{"10 errors of 456", 10, 0, 7}, {"40 errors of 456", 40, 2, 4}};
    std::mt19937 rng(6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> l2 = RandomBytes(rng, 23);
        std::vector<UINT32> in = WordsFromBytes(l2);
        UINT32 itlv[16] = {};
        ASSERT_TRUE(spp_EncodeBlock(in.data(), 0, 0, 0, 0, SPP_ITLV_BLOCK, 0, itlv));
        const std::vector<UINT8> rx = CleanRxBuffer(itlv, 4);
        UINT8 soft[456];
        spp_DeinterleaveBlock(rx.data(), SPP_ITLV_BLOCK, 0, soft);
        // Flips the hard decision and keeps at most 0x10 of the confidence, so the error is weak.
        // A spacing of 11 keeps errors apart, and the 40th lands at 39 * 11 = 429, still inside
        // the block. The decoder can then repair them all, and BitError must equal the number put
        // in.
        for (unsigned e = 0; e < c.errors; ++e) { soft[e * 11] = static_cast<UINT8>((soft[e * 11] ^ 0x80) & 0x90); }
        UINT32 out[8];
        SPP_N_BLOCK_RESULT_T r;
        spp_DecodeBlock(soft, 0, 0, 0, out, 0, work, &r);
        ASSERT_EQ(r.Bfi, SPP_BFI_GOOD);
        EXPECT_EQ(r.BitError, c.errors);
        EXPECT_EQ(r.BitTotal, 456);
        EXPECT_EQ(r.MeanBEP, c.meanBep);
        EXPECT_EQ(r.CvBEP, c.cvBep);
        EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + 23), l2);
    }
}

// FR's SID field is zeros in a SID frame, EFR's SID codeword ones; a frame whose field differs in
// at most one bit is a valid SID, in 2 to 16 an invalid one, in 17 or more speech. (EFR's
// positions are our own choice, TS 46.062's list not being at hand: this checks the decision and
// the round trip through our coder, not the positions.)
TEST_F(BurstTest, SidFieldsDifferingInOneBitAreValidSidsAndIn17Speech)
{
    // The FR SID field's first 17 codec-order positions (TS 46.012).
    const unsigned frField[17] = {53, 54, 56, 57, 59, 60, 62, 63, 65, 66, 68, 69, 71, 72, 74, 75, 77};
    // Here differing counts bits that depart from the SID pattern: ones in FR's field of zeros,
    // zeros in EFR's field of ones.
    struct Case { const char* what; bool efr; unsigned differing; UINT8 sid; };
    // The rows sit on both sides of each limit: 1 against 2, and 16 against 17. FR rows cannot go
    // beyond 17, the number of positions listed above.
    const Case cases[] = {
        {"FR: no one", false, 0, SPP_SID_VALID},    {"FR: one one", false, 1, SPP_SID_VALID},
        {"FR: two ones", false, 2, SPP_SID_INVALID}, {"FR: 16 ones", false, 16, SPP_SID_INVALID},
        {"FR: 17 ones", false, 17, SPP_SID_SPEECH},  {"EFR: the codeword", true, 0, SPP_SID_VALID},
        {"EFR: one zero", true, 1, SPP_SID_VALID},  {"EFR: two zeros", true, 2, SPP_SID_INVALID},
        {"EFR: 16 zeros", true, 16, SPP_SID_INVALID}, {"EFR: 17 zeros", true, 17, SPP_SID_SPEECH},
        {"EFR: 95 zeros", true, 95, SPP_SID_SPEECH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bits 0 to 3 lie below both fields, whose lowest positions are 53 for FR and 51 for EFR.
        UINT32 frame[9] = {0x0000000Fu};   // some bits outside the fields set: they do not count
        if (!c.efr) {
            for (unsigned i = 0; i < c.differing; ++i) { frame[frField[i] / 32] |= 1u << (frField[i] % 32); }
        } else {
            // The first 95 fixed-codebook bits: subframe 1's from 51, 2's from 101, 3's from 154.
            constexpr unsigned kCodebookStart[3] = {51, 101, 154};
            // The frame starts as zeros, so setting the field from index differing onwards leaves
            // exactly that many zeros at its front; with 95 nothing is set.
            for (unsigned i = c.differing; i < 95; ++i) {
                // Each subframe supplies up to 35 bits. For example, i = 40 is bit 5 of the second
                // group, position 101 + 5 = 106, and the last, i = 94, is 154 + 24 = 178.
                const unsigned pos = kCodebookStart[i / 35] + i % 35;
                frame[pos / 32] |= 1u << (pos % 32);
            }
        }
        const UINT16 mode = c.efr ? 0x14 : 0x04;
        UINT32 itlv[32] = {};
        ASSERT_TRUE(spp_EncodeBlock(frame, mode, 0, 0, 0, SPP_ITLV_TCH_F, 0, itlv));
        // This interleaving spreads a speech block over 8 bursts, so the buffer and the 32
        // interleaved words are twice those of a 4-burst block.
        const std::vector<UINT8> rx = CleanRxBuffer(itlv, 8);
        UINT8 soft[456];
        spp_DeinterleaveBlock(rx.data(), SPP_ITLV_TCH_F, 0, soft);
        UINT32 out[9];
        SPP_N_BLOCK_RESULT_T r;
        spp_DecodeBlock(soft, mode, 0, 0, out, 0, work, &r);
        ASSERT_EQ(r.Bfi, SPP_BFI_GOOD);
        EXPECT_EQ(r.Voc_Sid, c.sid);
    }
}

TEST_F(BurstTest, PacketBlocksBeginWithTheUsfDecodedBeforeTheBlock)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> l2 = RandomBytes(rng, 34);
    // The USF is the low three bits of the first byte, here forced to 5 so that the decoder can be
    // told the right and the wrong value.
    l2[0] = static_cast<uint8_t>((l2[0] & ~7u) | 5u);
    // The block has 271 bits, so the top bit of byte 34 is not carried; clearing it lets whole
    // bytes be compared afterwards.
    l2[33] &= 0x7F;
    std::vector<UINT32> in = WordsFromBytes(l2);
    UINT32 itlv[16] = {};
    ASSERT_TRUE(spp_EncodeBlock(in.data(), 1 << SPP_MODE_CS_SHIFT, 0, 0, 0, SPP_ITLV_BLOCK, 0, itlv));
    const std::vector<UINT8> rx = CleanRxBuffer(itlv, 4);
    UINT8 soft[456];
    spp_DeinterleaveBlock(rx.data(), SPP_ITLV_BLOCK, 0, soft);
    UINT32 out[10];
    SPP_N_BLOCK_RESULT_T r;
    spp_DecodeBlock(soft, 1 << SPP_MODE_CS_SHIFT, 0, 0, out, 5, work, &r);
    EXPECT_EQ(r.Bfi, SPP_BFI_GOOD);
    EXPECT_EQ(out[0] & 7u, 5u);
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + 34), l2);
    // A USF other than the one the block was sent with fails its CRC: it is part of the check.
    spp_DecodeBlock(soft, 1 << SPP_MODE_CS_SHIFT, 0, 0, out, 2, work, &r);
    EXPECT_EQ(r.Bfi, SPP_BFI_BAD);
    // The output holds the USF handed in, 2, and not the 5 that was sent: the caller's value takes
    // the place of the block's own.
    EXPECT_EQ(out[0] & 7u, 2u);
}

TEST_F(BurstTest, PacketBlockWhoseUsfWasNotDecodedTakesItsOwnPrecodedUsf)
{
    std::mt19937 rng(10);
    // Schemes 1, 2 and 3 in the mode field are CS-2, CS-3 and CS-4.
    for (UINT16 cs : {1, 2, 3}) {
        SCOPED_TRACE(cs);
        const unsigned bytes = cs == 1 ? 34 : cs == 2 ? 40 : 54;
        std::vector<uint8_t> l2 = RandomBytes(rng, bytes);
        l2[0] = static_cast<uint8_t>((l2[0] & ~7u) | 6u);
        // Trims the last byte to the block length: 33 * 8 + 7 = 271 bits, 39 * 8 + 3 = 315 and 53
        // * 8 + 7 = 431.
        l2[bytes - 1] &= cs == 1 ? 0x7F : cs == 2 ? 0x07 : 0x7F;
        std::vector<UINT32> in = WordsFromBytes(l2);
        UINT32 itlv[16] = {};
        const UINT16 mode = static_cast<UINT16>(cs << SPP_MODE_CS_SHIFT);
        ASSERT_TRUE(spp_EncodeBlock(in.data(), mode, 0, 0, 0, SPP_ITLV_BLOCK, 0, itlv));
        const std::vector<UINT8> rx = CleanRxBuffer(itlv, 4);
        UINT8 soft[456];
        spp_DeinterleaveBlock(rx.data(), SPP_ITLV_BLOCK, 0, soft);
        soft[0] ^= 0x80;   // one precoded USF bit wrong: still nearest to USF 6
        UINT32 out[14];
        SPP_N_BLOCK_RESULT_T r;
        // 255 says that no USF was decoded beforehand, so the decoder must pick one from the
        // precoded bits. CS-4 has no convolutional code, so there that choice alone has to absorb
        // the wrong bit.
        spp_DecodeBlock(soft, mode, 0, 0, out, 255, work, &r);
        EXPECT_EQ(r.Bfi, SPP_BFI_GOOD);
        EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + bytes), l2);
    }
}

TEST_F(BurstTest, Cs4CorrectionRepairsOneWrongBitOnlyWhenSwitchedOn)
{
    std::mt19937 rng(11);
    std::vector<uint8_t> l2 = RandomBytes(rng, 54);
    l2[53] &= 0x7F;   // 431 bits
    std::vector<UINT32> in = WordsFromBytes(l2);
    const UINT16 mode = 3 << SPP_MODE_CS_SHIFT;
    UINT32 itlv[16] = {};
    ASSERT_TRUE(spp_EncodeBlock(in.data(), mode, 0, 0, 0, SPP_ITLV_BLOCK, 0, itlv));
    const std::vector<UINT8> rx = CleanRxBuffer(itlv, 4);
    UINT8 clean[456];
    spp_DeinterleaveBlock(rx.data(), SPP_ITLV_BLOCK, 0, clean);
    // Coded bits 12-439 carry the block after its USF, 440-455 the parity.
    struct Case { const char* what; std::vector<unsigned> wrong; bool on; UINT8 bfi; };
    // The single errors cover both ends of the data and of the parity, where an off-by-one in the
    // position search would show. The rows with two and three errors must be refused, not turned
    // into another block.
    const Case cases[] = {
        {"first data bit", {12}, true, SPP_BFI_CORRECTED},        {"a bit inside", {250}, true, SPP_BFI_CORRECTED},
        {"last data bit", {439}, true, SPP_BFI_CORRECTED},        {"first parity bit", {440}, true, SPP_BFI_CORRECTED},
        {"last parity bit", {455}, true, SPP_BFI_CORRECTED},      {"one bit, correction off", {250}, false, SPP_BFI_BAD},
        {"two bits", {40, 300}, true, SPP_BFI_BAD},               {"three bits", {13, 14, 15}, true, SPP_BFI_BAD},
        {"no error, correction on", {}, true, SPP_BFI_GOOD},
    };
    // The setting is global and outlives this test. The loop uses only EXPECT checks, which do not
    // return, so the restore at the end is reached; an ASSERT inside the loop could skip it.
    const UINT8 saved = g_sppGlobalParams.Cs4Correction;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_sppGlobalParams.Cs4Correction = c.on ? 1 : 0;
        UINT8 soft[456];
        std::copy(std::begin(clean), std::end(clean), soft);
        for (unsigned at : c.wrong) { soft[at] ^= 0x80; }
        UINT32 out[14];
        SPP_N_BLOCK_RESULT_T r;
        // The USF sent is passed in, so the verdict depends on the data and parity bits alone.
        spp_DecodeBlock(soft, mode, 0, 0, out, l2[0] & 7u, work, &r);
        EXPECT_EQ(r.Bfi, c.bfi);
        if (c.bfi != SPP_BFI_BAD) {
            EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + 54), l2);
        }
    }
    g_sppGlobalParams.Cs4Correction = saved;
}

TEST_F(BurstTest, CodingTypeFollowsTheModeByteCodingSchemeAndFrameKind)
{
    struct Case { const char* what; UINT16 mode; UINT8 kind, codecMode, type; };
    // AMR speech types count down as the codec mode rises: 35 - mode for AFS and 41 - mode for
    // AHS. AHS mode 6 would give 35, which is AFS 4.75, so it has to be refused. The same kind can
    // also be valid for one codec and not the other, as kind 5 shows.
    const Case cases[] = {
        {"control block", 0x0000, 0, 0, SPP_CS_CS1},         {"CS-4", 3 << SPP_MODE_CS_SHIFT, 0, 0, SPP_CS_CS4},
        {"FR", 0x04, 0, 0, SPP_CS_TCH_FS},                    {"HR", 0x05, 0, 0, SPP_CS_TCH_HS},
        {"EFR", 0x14, 0, 0, SPP_CS_TCH_EFS},                  {"data 9.6 full rate", 0x88, 0, 0, SPP_CS_TCH_F96},
        {"data 4.8 half rate", 0x49, 0, 0, SPP_CS_TCH_H48},   {"data 9.6 half rate", 0x89, 0, 0, SPP_CS_RACH8},
        {"AFS 12.2 speech", 0x24, 3, 7, 28},                  {"AFS 4.75 speech", 0x24, 3, 0, 35},
        {"AFS SID_FIRST", 0x24, 1, 0, 46},                    {"AFS RATSCCH", 0x24, 4, 0, 43},
        {"AHS 7.95 speech", 0x25, 6, 5, 36},                  {"AHS 4.75 speech", 0x25, 6, 0, 41},
        {"AHS kind 5", 0x25, 5, 0, 52},                       {"AHS RATSCCH data", 0x25, 8, 0, 45},
        {"AHS speech of a mode it lacks", 0x25, 6, 6, SPP_CS_NONE}, {"AFS kind 5", 0x24, 5, 0, SPP_CS_NONE},
    };
    for (const Case& c : cases) { EXPECT_EQ(spp_GetChannelType(c.mode, c.kind, c.codecMode), c.type) << c.what; }
}

TEST_F(BurstTest, FireCorrectorRepairsOneShortBurstOfErrorsOnly)
{
    const SPAL_CRC_T fire = {40, 0x0004820009ull};
    std::mt19937 rng(8);
    UINT32 block[8] = {};
    for (unsigned i = 0; i < 6; ++i) { block[i] = rng(); }
    block[5] &= 0xFFu;   // 184 data bits
    const UINT64 p = spal_CapEncodeCrc(&fire, block, 184);
    // Parity goes in highest bit first: i = 0 puts bit 39 of p at block bit 184, and i = 39 puts
    // bit 0 at 223. The bits are ORed in, so everything from 184 up must still be zero here.
    for (unsigned i = 0; i < 40; ++i) {
        const unsigned at = 184 + i;
        block[at / 32] |= static_cast<UINT32>((p >> (39 - i)) & 1u) << (at % 32);
    }
    // A zero remainder shows that the bits are laid out as the decoder reads them; otherwise the
    // corrections below would start from a damaged block.
    ASSERT_EQ(spal_CapDecodeCrc(&fire, block, 184), 0u);
    struct Case { const char* what; unsigned first; UINT32 pattern; bool corrected; };
    // Patterns span at most 12 bits. 0x801 has errors only at its two ends, the burst at 178 hits
    // six data and six parity bits, and the one at 212 ends at 223, the last parity bit.
    const Case cases[] = {
        {"one bit at the start", 0, 0x1, true},  {"12-bit burst in the data", 100, 0x801, true},
        {"burst across data and parity", 178, 0xFFF, true}, {"burst in the last parity bits", 212, 0xA05, true},
        {"two bits 40 apart", 20, 0x1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UINT32 bad[8];
        std::copy(std::begin(block), std::end(block), bad);
        for (unsigned b = 0; b < 12; ++b) {
            if ((c.pattern >> b) & 1u) { bad[(c.first + b) / 32] ^= 1u << ((c.first + b) % 32); }
        }
        // The row that must fail gets a second error outside the 12-bit pattern: bits 20 and 60,
        // too far apart to be one short burst.
        if (!c.corrected) { bad[(c.first + 40) / 32] ^= 1u << ((c.first + 40) % 32); }
        EXPECT_EQ(spal_CapFireCorrection(&fire, bad, 184) == TRUE, c.corrected);
        // The whole array is compared, so a repair must restore the parity as well as the data and
        // touch nothing else. After a refusal the contents are not checked.
        if (c.corrected) { EXPECT_TRUE(std::equal(std::begin(block), std::end(block), bad)); }
    }
}

}  // namespace
}  // namespace spp_test
