// A5/1, A5/2 and A5/3 key streams as the BCPU applies them to bursts, against libosmocore's
// osmo_a5 and A5/3's published test data.
#include <gtest/gtest.h>

#include <random>

extern "C" {
#include <osmocom/gsm/a5.h>
}

#include "a5_cipher.h"
#include "sim/chip.h"
#include "sim/models/bcpu_side_models.h"
#include "spal_cipher.h"
#include "spal_wait.h"
#include "spc_mailbox.h"
#include "spp_cipher.h"

namespace {

class CipherTest : public ::testing::Test {
protected:
    sim::Board board;
    sim::Chip chip{board};

    void SetUp() override { spp_CipherA53Open(spal_CipherA53CountInit, spal_CipherCipherA53Nb, spal_CipherDecipherA53Nb); }

    // What the main processor does when ciphering starts: Kc into the key register.
    static void LoadKc(const uint8_t key[8])
    {
        hwp_a5Cipher->kcHigh = (UINT32{key[0]} << 24) | (key[1] << 16) | (key[2] << 8) | key[3];
        hwp_a5Cipher->kcLow = (UINT32{key[4]} << 24) | (key[5] << 16) | (key[6] << 8) | key[7];
    }

    // Ciphers an all-zero uplink burst and deciphers an all-zero downlink one: the streams.
    static void Streams(UINT8 algo, uint32_t fn, uint8_t dl[114], uint8_t ul[114])
    {
        spp_CipherCountInit(osmo_a5_fn_count(fn));
        ASSERT_EQ(spp_CipherStart(algo), 0);
        UINT32 zeros[4] = {}, out[4] = {};
        spp_CipherCipherNb(zeros, out);
        UINT8 soft[114], plain[114];
        for (UINT8& s : soft) { s = 0x45; }   // bit 0 with confidence 0x45, which must survive
        spp_CipherDecipherNb(soft, plain);
        for (unsigned i = 0; i < 114; ++i) {
            ul[i] = (out[i / 32] >> (i % 32)) & 1u;
            dl[i] = plain[i] >> 7;
            ASSERT_EQ(plain[i] & 0x7F, 0x45);
        }
    }
};

TEST_F(CipherTest, KeyStreamsEqualOsmoA5ForRandomKeysAndFrames)
{
    std::mt19937 rng(3);
    for (int n = 0; n < 40; ++n) {
        uint8_t key[8];
        for (uint8_t& k : key) { k = static_cast<uint8_t>(rng()); }
        const uint32_t fn = rng() % 2715648;   // the hyperframe
        LoadKc(key);
        for (int algo = 1; algo <= 3; ++algo) {
            SCOPED_TRACE(algo);
            uint8_t dl[114], ul[114], peerDl[114], peerUl[114];
            Streams(static_cast<UINT8>(algo - 1), fn, dl, ul);
            ASSERT_EQ(osmo_a5(algo, key, fn, peerDl, peerUl), 0);
            ASSERT_EQ(std::vector<uint8_t>(dl, dl + 114), std::vector<uint8_t>(peerDl, peerDl + 114));
            ASSERT_EQ(std::vector<uint8_t>(ul, ul + 114), std::vector<uint8_t>(peerUl, peerUl + 114));
        }
    }
}

TEST_F(CipherTest, A53MatchesThePublishedTestSet)
{
    // TS 55.218 test set 1: Kc 2BD6459F82C5BC00, COUNT 0x24F20F (frame 1567399).
    const uint8_t key[8] = {0x2B, 0xD6, 0x45, 0x9F, 0x82, 0xC5, 0xBC, 0x00};
    const uint8_t block1[15] = {0x88, 0x9E, 0xEA, 0xAF, 0x9E, 0xD1, 0xBA, 0x1A, 0xBB, 0xD8, 0x43, 0x62, 0x32, 0xE4, 0x40};
    const uint8_t block2[15] = {0x5C, 0xA3, 0x40, 0x6A, 0xA2, 0x44, 0xCF, 0x69, 0xCF, 0x04, 0x7A, 0xAD, 0xA2, 0xDF, 0x40};
    LoadKc(key);
    ASSERT_EQ(osmo_a5_fn_count(1567399), 0x24F20Fu);
    uint8_t dl[114], ul[114];
    Streams(MBOX_CIPH_A53, 1567399, dl, ul);
    for (unsigned i = 0; i < 114; ++i) {
        EXPECT_EQ(dl[i], (block1[i / 8] >> (7 - i % 8)) & 1u) << i;
        EXPECT_EQ(ul[i], (block2[i / 8] >> (7 - i % 8)) & 1u) << i;
    }
}

TEST_F(CipherTest, StartRefusesABusyUnitAndAnUnknownAlgorithm)
{
    chip.Model<sim::A5CipherModel>().SetBusy(true);
    EXPECT_EQ(spp_CipherStart(MBOX_CIPH_A51), 255);
    chip.Model<sim::A5CipherModel>().SetBusy(false);
    EXPECT_EQ(spp_CipherStart(MBOX_CIPH_A51), 0);
    EXPECT_EQ(spp_CipherStart(3), 255);
}

// A cipher unit that never ends its pass (a stuck model bit): the burst's wait gives up after
// its bound and the BCPU stops in its debug handler with the unit's register named.
TEST_F(CipherTest, AUnitThatStaysBusyStopsTheBcpuWithItsRegisterNamed)
{
    chip.Model<sim::A5CipherModel>().StickBits(offsetof(HWP_A5_CIPHER_T, status), A5_CIPHER_BUSY, A5_CIPHER_BUSY);
    g_spalStopReason = nullptr;
    UINT32 zeros[4] = {}, out[4] = {};
    spp_CipherCipherNb(zeros, out);
    EXPECT_EQ(chip.Model<sim::BcpuDebugModel>().DebugIrqs(), 1u);
    ASSERT_NE(g_spalStopReason, nullptr);
    EXPECT_STREQ(g_spalStopReason, "A5 status: busy");
}

}  // namespace
