// AMR in-band data: identifiers read from the codewords libosmocoding puts in full-rate AMR
// frames, the 7/8 confidence rule, and the metric of one identifier.
#include <gtest/gtest.h>

#include <array>
#include <vector>

extern "C" {
#include <osmocom/coding/gsm0503_coding.h>
#include <osmocom/coding/gsm0503_interleaving.h>
}

#include "spp_coding.h"

namespace spp_test {
namespace {

// A soft bit of ours: bit 7 the hard decision, bits 0-6 the confidence.
UINT8 Soft(unsigned bit, unsigned confidence) { return static_cast<UINT8>((bit ? 0x80 : 0) | (confidence & 0x7F)); }

// The 8 in-band soft bits (confidence 100) at the start of the coded block of a TCH/AFS frame
// that libosmocoding encodes with the active set 4.75, 5.15, 5.9, 6.7 and frame type `id`,
// which the frame indicates.
std::array<UINT8, 8> OsmoAfsInband(UINT8 id)
{
    uint8_t codecs[4] = {0, 1, 2, 3};
    constexpr int kOctets[4] = {12, 13, 15, 17};   // 95, 103, 118 and 134 speech bits
    std::vector<uint8_t> payload(kOctets[id], 0x5A);
    std::vector<ubit_t> bursts(8 * 116);
    EXPECT_EQ(gsm0503_tch_afs_encode(bursts.data(), payload.data(), kOctets[id], 0, codecs, 4, id, 0), 0);
    // Each burst's 57 + 57 data bits around its two stealing flags.
    std::vector<sbit_t> soft(8 * 114);
    for (size_t b = 0; b < 8; ++b) {
        for (size_t k = 0; k < 114; ++k) { soft[b * 114 + k] = bursts[b * 116 + k + (k < 57 ? 0 : 2)] ? -127 : 127; }
    }
    std::vector<sbit_t> cB(456);
    gsm0503_tch_fr_deinterleave(cB.data(), soft.data());
    std::array<UINT8, 8> out{};
    for (unsigned i = 0; i < 8; ++i) { out[i] = Soft(cB[i] < 0 ? 1 : 0, 100); }
    return out;
}

TEST(AmrInband, ReadsEveryIdentifierLibosmocodingSends)
{
    for (UINT8 id = 0; id < 4; ++id) {
        SCOPED_TRACE(testing::Message() << "identifier " << int{id});
        const std::array<UINT8, 8> bits = OsmoAfsInband(id);
        EXPECT_EQ(spp_GetAmrIc(SPP_AMR_IC_AFS_SPEECH, bits.data()), id);
        UINT8 errors = 99;
        EXPECT_EQ(spp_GetAmrMetric(SPP_AMR_IC_AFS_SPEECH, id, bits.data(), &errors), 800 >> 3);
        EXPECT_EQ(errors, 0);
        // Another identifier's codeword differs in at least 5 of the 8 bits.
        EXPECT_EQ(spp_GetAmrMetric(SPP_AMR_IC_AFS_SPEECH, (id + 1) & 3, bits.data(), &errors), 0);
        EXPECT_GE(errors, 5);
    }
}

TEST(AmrInband, TrustsOnlyMoreThanSevenEighthsOfTheConfidence)
{
    struct Case {
        const char* what;
        unsigned wrongConfidence;   // of one bit flipped against identifier 2's codeword
        UINT8 id;
    };
    // Seven bits of confidence 100 agree: 16 (700 - w) > 14 (700 + w) holds while w < 700/15.
    const Case cases[] = {
        {"one weak wrong bit (46): still identifier 2", 46, 2},
        {"one wrong bit of 47: 255", 47, SPP_AMR_IC_UNKNOWN},
        {"one confident wrong bit: 255", 100, SPP_AMR_IC_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<UINT8, 8> bits = OsmoAfsInband(2);
        bits[3] = Soft(((bits[3] >> 7) ^ 1u) & 1u, c.wrongConfidence);
        EXPECT_EQ(spp_GetAmrIc(SPP_AMR_IC_AFS_SPEECH, bits.data()), c.id);
    }
    const std::array<UINT8, 16> silent{};   // no confidence at all
    EXPECT_EQ(spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, silent.data()), SPP_AMR_IC_UNKNOWN);
}

TEST(AmrInband, SidAndHalfRateCodewordsAndAnIdentifierOutOfRange)
{
    // The 16-bit SID/RATSCCH codeword of identifier 1 (TS 45.003 3.9.4.4) and the 4-bit AHS
    // codeword of identifier 3, first bit first.
    const char* sid1 = "0001110101111100";
    const char* ahs3 = "0111";
    std::array<UINT8, 16> sid{};
    for (unsigned i = 0; i < 16; ++i) { sid[i] = Soft(sid1[i] == '1', 64); }
    std::array<UINT8, 4> ahs{};
    for (unsigned i = 0; i < 4; ++i) { ahs[i] = Soft(ahs3[i] == '1', 64); }
    EXPECT_EQ(spp_GetAmrIc(SPP_AMR_IC_SID_RATSCCH, sid.data()), 1);
    EXPECT_EQ(spp_GetAmrIc(SPP_AMR_IC_AHS_SPEECH, ahs.data()), 3);
    UINT8 errors = 0;
    EXPECT_EQ(spp_GetAmrMetric(SPP_AMR_IC_SID_RATSCCH, 1, sid.data(), &errors), 16 * 64 >> 4);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(spp_GetAmrMetric(SPP_AMR_IC_AHS_SPEECH, 3, ahs.data(), &errors), 4 * 64 >> 2);
    EXPECT_EQ(spp_GetAmrMetric(SPP_AMR_IC_SID_RATSCCH, 4, sid.data(), &errors), 0);
    EXPECT_EQ(errors, 16);
    EXPECT_EQ(spp_GetAmrMetric(SPP_AMR_IC_AHS_SPEECH, 200, ahs.data(), &errors), 0);
    EXPECT_EQ(errors, 4);
}

}  // namespace
}  // namespace spp_test
