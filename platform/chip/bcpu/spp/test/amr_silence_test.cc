// AMR frames without speech: what our encoder puts on air is what libosmocoding's DTX frame
// detection and SID_UPDATE decoding find, with every in-band identifier; our decoder reads
// the SID message back.
#include <gtest/gtest.h>

#include <random>

extern "C" {
#include <osmocom/coding/gsm0503_amr_dtx.h>
#include <osmocom/coding/gsm0503_coding.h>
}

#include "osmo_peer.h"
#include "spp_coding.h"

namespace spp_test {
namespace {

constexpr UINT16 kAfs = 0x24, kAhs = 0x25;   // AMR speech, full and half rate
constexpr unsigned kAfsDepth = 8, kAhsDepth = 6;

// Frame kinds of spp_GetChannelType.
enum : UINT8 { kSidUpdate = 0, kSidFirst = 1, kOnset = 2 };

struct AmrSilenceTest : SppFixture {
    std::mt19937 rng{31};

    // Our block's soft bits as libosmocoding's (positive: bit 0).
    static std::vector<int8_t> AsOsmo(const UINT8* soft, unsigned n)
    {
        std::vector<int8_t> s(n);
        for (unsigned i = 0; i < n; ++i) { s[i] = static_cast<int8_t>((soft[i] & 0x80) ? -(soft[i] & 0x7F) : soft[i] & 0x7F); }
        return s;
    }

    // The deinterleaved full-rate block at `offset` of a clean reception of tx.
    std::vector<int8_t> AfsBlock(const std::vector<UINT32>& tx, UINT8 offset, UINT8* soft)
    {
        const std::vector<UINT8> rx = CleanRxBuffer(tx.data(), kAfsDepth);
        spp_DeinterleaveBlock(rx.data(), SPP_ITLV_TCH_F, offset, soft);
        return AsOsmo(soft, 456);
    }

    // Bursts of tx from position `first` on, as libosmocoding receives them.
    std::vector<int8_t> Bursts(const std::vector<UINT32>& tx, unsigned depth, unsigned first, unsigned n)
    {
        std::vector<uint8_t> bits;
        for (unsigned b = 0; b < n; ++b) {
            const std::vector<uint8_t> burst = TxPositionAsBurst(&tx[((first + b) % depth) * kTxPosWords], 0);
            bits.insert(bits.end(), burst.begin(), burst.end());
        }
        return Soften(bits, 100, 0.0, rng);
    }

    // A SID_UPDATE of a random message at `offset` of a fresh transmit buffer; the message's bits.
    std::vector<uint8_t> EncodeSidUpdate(UINT16 mode, UINT8 inband, UINT8 offset, std::vector<UINT32>& tx)
    {
        std::vector<uint8_t> bits(35);
        UINT32 packed[2] = {};
        for (unsigned i = 0; i < 35; ++i) {
            bits[i] = rng() & 1u;
            packed[i / 32] |= UINT32{bits[i]} << (i % 32);
        }
        const bool half = mode == kAhs;
        tx.assign((half ? kAhsDepth : kAfsDepth) * kTxPosWords, 0);
        EXPECT_TRUE(spp_EncodeBlock(packed, mode, kSidUpdate, 0, inband, half ? SPP_ITLV_TCH_H : SPP_ITLV_TCH_F, offset,
                                    tx.data()));
        return bits;
    }

    // Our decoder on the 212 coded soft bits that follow the 16 in-band bits of a half.
    std::vector<uint8_t> DecodeMessage(UINT8 type, const UINT8* coded)
    {
        UINT32 out[2] = {0xA5A5A5A5u, 0xA5A5A5A5u};
        SPP_N_BLOCK_RESULT_T r;
        spp_DecodeCodingType(type, coded, out, 0, work, &r);
        EXPECT_EQ(r.Bfi, SPP_BFI_GOOD);
        return WordBits(out, 35);
    }
};

TEST_F(AmrSilenceTest, FullRateSidFirstAndOnsetAreDetectedWithTheirIdentifier)
{
    for (UINT8 id = 0; id < 4; ++id) {
        SCOPED_TRACE(int(id));
        // SID_FIRST: the first half of its own block.
        std::vector<UINT32> tx(kAfsDepth * kTxPosWords, 0);
        ASSERT_TRUE(spp_EncodeBlock(nullptr, kAfs, kSidFirst, 0, id, SPP_ITLV_TCH_F, 4, tx.data()));
        UINT8 soft[456];
        std::vector<int8_t> cb = AfsBlock(tx, 4, soft);
        int errors = -1, total = 0, modeId = -1;
        EXPECT_EQ(gsm0503_detect_afs_dtx_frame2(&errors, &total, &modeId, cb.data()), AFS_SID_FIRST);
        EXPECT_EQ(errors, 0);
        // ONSET: the second half of the block before the speech frame at 4.
        tx.assign(kAfsDepth * kTxPosWords, 0);
        ASSERT_TRUE(spp_EncodeBlock(nullptr, kAfs, kOnset, 0, id, SPP_ITLV_TCH_F, 0, tx.data()));
        cb = AfsBlock(tx, 0, soft);
        errors = -1;
        EXPECT_EQ(gsm0503_detect_afs_dtx_frame2(&errors, &total, &modeId, cb.data()), AFS_ONSET);
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(modeId, id);
    }
}

TEST_F(AmrSilenceTest, FullRateSidUpdateIsDetectedAndItsMessageDecodedByBothSides)
{
    for (UINT8 id = 0; id < 4; ++id) {
        SCOPED_TRACE(int(id));
        std::vector<UINT32> tx;
        const std::vector<uint8_t> bits = EncodeSidUpdate(kAfs, static_cast<UINT8>(id | ((3 - id) << 2)), 4, tx);
        // libosmocoding finds the mark at the end of the block before, then the message.
        uint8_t tch[32] = {}, codecs[4] = {0, 2, 4, 7}, ft = 0, cmr = 0, dtx = AMR_OTHER;
        int errors = 0, total = 0;
        std::vector<int8_t> bursts = Bursts(tx, kAfsDepth, 0, 8);
        EXPECT_EQ(gsm0503_tch_afs_decode_dtx(tch, bursts.data(), 0, codecs, 4, &ft, &cmr, &errors, &total, &dtx), 0);
        EXPECT_EQ(dtx, AFS_SID_UPDATE);
        EXPECT_EQ(errors, 0);
        bursts = Bursts(tx, kAfsDepth, 4, 8);
        ASSERT_EQ(gsm0503_tch_afs_decode_dtx(tch, bursts.data(), 0, codecs, 4, &ft, &cmr, &errors, &total, &dtx), 5);
        EXPECT_EQ(dtx, AFS_SID_UPDATE_CN);
        EXPECT_EQ(MsbBits(tch, 0, 35), bits);
        // Ours: the message half starts the frame's block.
        UINT8 soft[456];
        AfsBlock(tx, 4, soft);
        UINT8 coded[212];
        for (unsigned m = 0; m < 212; ++m) { coded[m] = soft[8 * ((m + 16) / 4) + (m + 16) % 4]; }
        EXPECT_EQ(DecodeMessage(SPP_CS_AFS_SID_UPDATE, coded), bits);
    }
}

TEST_F(AmrSilenceTest, HalfRateSidUpdateIsDetectedAndItsMessageDecodedByBothSides)
{
    for (UINT8 id = 0; id < 4; ++id) {
        SCOPED_TRACE(int(id));
        std::vector<UINT32> tx;
        const std::vector<uint8_t> bits = EncodeSidUpdate(kAhs, id, 2, tx);
        uint8_t tch[32] = {}, codecs[4] = {0, 2, 3, 5}, ft = 0, cmr = 0, dtx = AMR_OTHER;
        int errors = 0, total = 0;
        // Its four bursts, and the two after them whose stealing flags the decoder looks at.
        const std::vector<int8_t> bursts = Bursts(tx, kAhsDepth, 2, 6);
        ASSERT_EQ(gsm0503_tch_ahs_decode_dtx(tch, bursts.data(), 0, 0, codecs, 4, &ft, &cmr, &errors, &total, &dtx), 5);
        EXPECT_EQ(dtx, AHS_SID_UPDATE_CN);
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(MsbBits(tch, 0, 35), bits);
        // Ours: the message is whole as the block 2 bursts on.
        const std::vector<UINT8> rx = CleanRxBuffer(tx.data(), kAhsDepth);
        UINT8 soft[228];
        spp_DeinterleaveBlock(rx.data(), SPP_ITLV_TCH_H, 4, soft);
        EXPECT_EQ(DecodeMessage(SPP_CS_AHS_SID_UPDATE, soft + 16), bits);
    }
}

}  // namespace
}  // namespace spp_test
