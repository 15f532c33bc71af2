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
enum : UINT8 { kSidUpdate = 0, kSidFirst = 1, kOnset = 2, kAfsSpeech = 3, kAfsRatscch = 4, kAhsSpeech = 6 };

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

// The half-rate frames of a silence's start and end, each where TS 45.003 puts it in its block,
// are what libosmocoding's half-rate DTX detection finds in that block's four bursts. (Its
// decoder reads the inhibited SID frames' marks beyond the block it deinterleaves and so finds
// none, from any layout: those two are checked by our receiver below.)
TEST_F(AmrSilenceTest, HalfRateSilenceFramesAreDetectedInTheirBlock)
{
    const struct {
        UINT8 kind;
        uint8_t dtx;
    } rows[] = {
        {SPP_AHS_KIND_SID_FIRST_P1, AHS_SID_FIRST_P1},
        {SPP_AHS_KIND_SID_FIRST_P2, AHS_SID_FIRST_P2},
        {SPP_AHS_KIND_ONSET, AHS_ONSET},
    };
    for (const auto& row : rows) {
        for (UINT8 id = 0; id < 4; ++id) {
            SCOPED_TRACE(testing::Message() << "kind " << int(row.kind) << ", identifier " << int(id));
            std::vector<UINT32> tx(kAhsDepth * kTxPosWords, 0);
            ASSERT_TRUE(spp_EncodeBlock(nullptr, kAhs, row.kind, 0, id, SPP_ITLV_TCH_H, 4, tx.data()));
            uint8_t tch[32] = {}, codecs[4] = {0, 2, 3, 5}, ft = 0, cmr = 0, dtx = AMR_OTHER;
            int errors = -1, total = 0;
            const std::vector<int8_t> bursts = Bursts(tx, kAhsDepth, 4, 6);
            gsm0503_tch_ahs_decode_dtx(tch, bursts.data(), 0, 0, codecs, 4, &ft, &cmr, &errors, &total, &dtx);
            EXPECT_EQ(dtx, row.dtx) << gsm0503_amr_dtx_frame_name(static_cast<enum gsm0503_amr_dtx_frames>(dtx));
            EXPECT_EQ(errors, 0);
        }
    }
}

// RATSCCH frames, which libosmocoding neither builds nor detects (and whose mark is our own
// pattern, the reference one not being at hand), by round trip: the full-rate frame is found by
// its mark and its message decoded from the same 4 bursts; the half-rate marker fills its block
// and the message the next one.
TEST_F(AmrSilenceTest, RatscchFramesAreFoundByTheirMarkAndTheirMessagesDecoded)
{
    for (UINT8 id = 0; id < 4; ++id) {
        SCOPED_TRACE(int(id));
        std::vector<uint8_t> bits(35);
        UINT32 packed[2] = {};
        for (unsigned i = 0; i < 35; ++i) {
            bits[i] = rng() & 1u;
            packed[i / 32] |= UINT32{bits[i]} << (i % 32);
        }
        std::vector<UINT32> tx(kAfsDepth * kTxPosWords, 0);
        ASSERT_TRUE(spp_EncodeBlock(packed, kAfs, kAfsRatscch, 0, static_cast<UINT8>(id | ((3 - id) << 2)),
                                    SPP_ITLV_TCH_F, 4, tx.data()));
        UINT8 soft[456], ib = 0, ib2 = 0;
        AfsBlock(tx, 0, soft);
        EXPECT_EQ(spp_SearchAmrMarker(soft, &ib, &ib2, FALSE), SPP_AFS_KIND_RATSCCH);
        EXPECT_EQ(ib, 3 - id);
        AfsBlock(tx, 4, soft);
        UINT8 half[228];
        for (unsigned m = 0; m < 228; ++m) { half[m] = soft[8 * (m / 4) + m % 4]; }
        EXPECT_EQ(spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, half), id);
        EXPECT_EQ(DecodeMessage(SPP_CS_AFS_RATSCCH, half + 16), bits);

        tx.assign(kAhsDepth * kTxPosWords, 0);
        ASSERT_TRUE(spp_EncodeBlock(nullptr, kAhs, SPP_AHS_KIND_RATSCCH_MARKER, 0, static_cast<UINT8>(3 - id),
                                    SPP_ITLV_TCH_H, 2, tx.data()));
        ASSERT_TRUE(spp_EncodeBlock(packed, kAhs, SPP_AHS_KIND_RATSCCH_DATA, 0, id, SPP_ITLV_TCH_H, 4, tx.data()));
        const std::vector<UINT8> rx = CleanRxBuffer(tx.data(), kAhsDepth);
        spp_DeinterleaveBlock(rx.data(), SPP_ITLV_TCH_H, 2, soft);
        EXPECT_EQ(spp_SearchAmrMarker(soft, &ib, &ib2, TRUE), SPP_AHS_KIND_RATSCCH_MARKER);
        EXPECT_EQ(ib, 3 - id);
        spp_DeinterleaveBlock(rx.data(), SPP_ITLV_TCH_H, 4, soft);
        EXPECT_EQ(spp_SearchAmrMarker(soft, &ib, &ib2, TRUE), SPP_AHS_KIND_SPEECH);
        EXPECT_EQ(spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, soft), id);
        EXPECT_EQ(DecodeMessage(SPP_CS_AHS_RATSCCH_DATA, soft + 16), bits);
    }
}

// The receiver's view of the same frames: each block's kind and in-band identifier from its
// marks, through noise up to the marks' tolerance, and speech frames left as speech.
TEST_F(AmrSilenceTest, ReceivedBlocksAreToldApartByTheirMarks)
{
    struct Row {
        const char* what;
        UINT16 mode;
        UINT8 kind;        // encoded
        UINT8 encOffset;
        UINT8 rxOffset;    // the block that carries the mark
        UINT8 expected;    // the kind found
        unsigned flips;    // bits of the first half's mark inverted in the received block
    };
    const Row rows[] = {
        {"AFS SID_FIRST", kAfs, kSidFirst, 4, 4, SPP_AFS_KIND_SID_FIRST, 0},
        {"AFS SID_FIRST, 20 mark bits wrong", kAfs, kSidFirst, 4, 4, SPP_AFS_KIND_SID_FIRST, 20},
        {"AFS SID_FIRST, 21 mark bits wrong", kAfs, kSidFirst, 4, 4, SPP_AFS_KIND_SPEECH, 21},
        {"AFS SID_UPDATE (its mark ends the block before)", kAfs, kSidUpdate, 4, 0, SPP_AFS_KIND_SID_UPDATE, 0},
        {"AFS ONSET", kAfs, kOnset, 0, 0, SPP_AFS_KIND_ONSET, 0},
        {"AFS speech", kAfs, kAfsSpeech, 0, 0, SPP_AFS_KIND_SPEECH, 0},
        {"AHS SID_UPDATE", kAhs, kSidUpdate, 2, 2, SPP_AHS_KIND_SID_UPDATE, 0},
        {"AHS speech", kAhs, kAhsSpeech, 2, 2, SPP_AHS_KIND_SPEECH, 0},
        {"AHS SID_FIRST_P1", kAhs, SPP_AHS_KIND_SID_FIRST_P1, 2, 2, SPP_AHS_KIND_SID_FIRST_P1, 0},
        {"AHS SID_FIRST_P1, 20 mark bits wrong", kAhs, SPP_AHS_KIND_SID_FIRST_P1, 2, 2, SPP_AHS_KIND_SID_FIRST_P1, 20},
        {"AHS SID_FIRST_P2", kAhs, SPP_AHS_KIND_SID_FIRST_P2, 2, 2, SPP_AHS_KIND_SID_FIRST_P2, 0},
        {"AHS ONSET", kAhs, SPP_AHS_KIND_ONSET, 2, 2, SPP_AHS_KIND_ONSET, 0},
        {"AHS SID_FIRST_INH", kAhs, SPP_AHS_KIND_SID_FIRST_INH, 2, 2, SPP_AHS_KIND_SID_FIRST_INH, 0},
        {"AHS SID_UPDATE_INH", kAhs, SPP_AHS_KIND_SID_UPDATE_INH, 2, 2, SPP_AHS_KIND_SID_UPDATE_INH, 0},
        {"AFS RATSCCH (its mark ends the block before)", kAfs, kAfsRatscch, 4, 0, SPP_AFS_KIND_RATSCCH, 0},
        {"AHS RATSCCH marker", kAhs, SPP_AHS_KIND_RATSCCH_MARKER, 2, 2, SPP_AHS_KIND_RATSCCH_MARKER, 0},
        {"AHS RATSCCH marker, 20 mark bits wrong", kAhs, SPP_AHS_KIND_RATSCCH_MARKER, 2, 2,
         SPP_AHS_KIND_RATSCCH_MARKER, 20},
        {"AHS RATSCCH data: unmarked, as speech", kAhs, SPP_AHS_KIND_RATSCCH_DATA, 2, 2, SPP_AHS_KIND_SPEECH, 0},
    };
    for (const Row& row : rows) {
        for (UINT8 id = 0; id < 4; ++id) {
            SCOPED_TRACE(testing::Message() << row.what << ", identifier " << int(id));
            const bool half = row.mode == kAhs;
            const unsigned depth = half ? kAhsDepth : kAfsDepth;
            std::vector<UINT32> tx(depth * kTxPosWords, 0);
            UINT32 data[8] = {};
            for (UINT32& w : data) { w = rng(); }
            // A SID_UPDATE's or full-rate RATSCCH frame's mark carries the second identifier (bits 2-3).
            const bool two = row.kind == kSidUpdate || (!half && row.kind == kAfsRatscch);
            const UINT8 inband = static_cast<UINT8>(two ? (id << 2) | (3 - id) : id);
            ASSERT_TRUE(spp_EncodeBlock(data, row.mode, row.kind, 2, inband, half ? SPP_ITLV_TCH_H : SPP_ITLV_TCH_F,
                                        row.encOffset, tx.data()));
            std::vector<UINT8> rx = CleanRxBuffer(tx.data(), depth);
            UINT8 soft[456];
            spp_DeinterleaveBlock(rx.data(), half ? SPP_ITLV_TCH_H : SPP_ITLV_TCH_F, row.rxOffset, soft);
            for (unsigned k = 0; k < row.flips; ++k) {
                const unsigned m = 16 + 10 * k;   // first half's bit m: coded bit 8 (m div 4) + m mod 4
                soft[8 * (m / 4) + m % 4] ^= 0x80;
            }
            UINT8 ib = 0, ib2 = 0;
            EXPECT_EQ(spp_SearchAmrMarker(soft, &ib, &ib2, half ? TRUE : FALSE), row.expected);
            // A frame taken for speech reads the speech codeword, which a SID frame does not carry.
            if ((row.expected != SPP_AFS_KIND_SPEECH || row.kind == kAfsSpeech) && row.kind != SPP_AHS_KIND_RATSCCH_DATA) {
                EXPECT_EQ(ib, id);
            }
            EXPECT_EQ(ib2, SPP_AMR_IC_UNKNOWN);
        }
    }
}

}  // namespace
}  // namespace spp_test
