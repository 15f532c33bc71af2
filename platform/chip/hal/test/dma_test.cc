// The DMA engine's driver on the engine's model: copies and fills, the engine held by one user
// at a time, a pass suspending a copy, and the two link-layer passes checked against
// independent readers (tshark's LLC dissector for the FCS, libosmocore's GEA/3).
extern "C" {
#include <osmocom/crypt/gprs_cipher.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "dma.h"
#include "hal_dma.h"
#include "hal_fixture.h"
#include "hal_timers.h"
#include "sim/models/dma_model.h"

namespace {

constexpr UINT32 kDmaLine = 6;
UINT8* const kSrc = reinterpret_cast<UINT8*>(0x82100000u);
UINT8* const kDst = reinterpret_cast<UINT8*>(0x82140000u);
UINT8* const kAlt = reinterpret_cast<UINT8*>(0x82180000u);

int g_ends = 0;
void OnEnd() { ++g_ends; }
int g_passEnds = 0;
void OnPassEnd() { ++g_passEnds; }

class DmaTest : public HalTest {
protected:
    DmaTest()
    {
        g_ends = 0;
        g_passEnds = 0;
        std::memset(kSrc, 0, 0x10000);
        std::memset(kDst, 0, 0x10000);
        std::memset(kAlt, 0, 0x10000);
        for (unsigned i = 0; i < 0x10000; ++i) { kSrc[i] = static_cast<UINT8>(i * 7 + 3); }
    }
    // Runs body with the clock tree built and the DMA line unmasked.
    sim::RunResult RunDma(std::function<void()> body)
    {
        return Run([&] {
            doubles::g.systRate = 104000000;
            clkInitDMA();
            hwp_sysIrq->maskSet = 1u << kDmaLine;
            body();
        });
    }
    static void WaitDone()
    {
        while (!hal_DmaDone()) { WaitForInterrupt(); }
    }
};

TEST_F(DmaTest, CopiesAndFillsEndWithTheHandlerAndAFreeEngine)
{
    struct Case { HAL_DMA_MODE_T mode; UINT32 size; };
    const Case cases[] = {{HAL_DMA_MODE_NORMAL, 1001}, {HAL_DMA_MODE_CONST_ADDR, 12}, {HAL_DMA_MODE_ALTERN_ADDR, 16},
                          {HAL_DMA_MODE_PATTERN, 10}, {HAL_DMA_MODE_PATTERN_CONST_ADDR, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::memset(kDst, 0, 2048);
        std::memset(kAlt, 0, 2048);
        g_ends = 0;
        const auto result = RunDma([&] {
            const HAL_DMA_CFG_T cfg {kSrc, kDst, kAlt, 0x44332211u, c.size, c.mode, OnEnd};
            ASSERT_EQ(hal_DmaStart(&cfg), HAL_ERR_NO);
            WaitDone();
            // The handler has run by the time the engine can be taken again.
            while (g_ends == 0) { WaitForInterrupt(); }
            EXPECT_EQ(hal_DmaStart(&cfg), HAL_ERR_NO);
            WaitDone();
            while (g_ends == 1) { WaitForInterrupt(); }
        });
        EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
        EXPECT_EQ(g_ends, 2);
        switch (c.mode) {
        case HAL_DMA_MODE_NORMAL:
            EXPECT_EQ(std::memcmp(kDst, kSrc, c.size), 0);
            EXPECT_EQ(kDst[c.size], 0);
            break;
        case HAL_DMA_MODE_CONST_ADDR:   // one word receives every word; the last stays
            EXPECT_EQ(std::memcmp(kDst, kSrc + 8, 4), 0);
            EXPECT_EQ(kDst[4], 0);
            break;
        case HAL_DMA_MODE_ALTERN_ADDR:
            EXPECT_EQ(std::memcmp(kDst, kSrc, 4), 0);
            EXPECT_EQ(std::memcmp(kAlt, kSrc + 4, 4), 0);
            EXPECT_EQ(std::memcmp(kDst + 4, kSrc + 8, 4), 0);
            EXPECT_EQ(std::memcmp(kAlt + 4, kSrc + 12, 4), 0);
            break;
        case HAL_DMA_MODE_PATTERN: {
            const UINT8 want[] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x00};
            EXPECT_EQ(std::memcmp(kDst, want, sizeof want), 0);
            break;
        }
        default: {
            const UINT8 want[] = {0x11, 0x22, 0x33, 0x44, 0x00};
            EXPECT_EQ(std::memcmp(kDst, want, sizeof want), 0);
            break;
        }
        }
    }
}

TEST_F(DmaTest, TheEngineHasOneUserAndBadConfigurationsStartNothing)
{
    const auto result = RunDma([&] {
        const HAL_DMA_CFG_T copy {kSrc, kDst, nullptr, 0, 4096, HAL_DMA_MODE_NORMAL, OnEnd};
        HAL_DMA_CFG_T bad = copy;
        bad.mode = HAL_DMA_MODE_QTY;
        EXPECT_EQ(hal_DmaStart(&bad), HAL_ERR_BAD_PARAMETER);
        bad = copy;
        bad.transferSize = 0x40000;
        EXPECT_EQ(hal_DmaStart(&bad), HAL_ERR_BAD_PARAMETER);
        EXPECT_EQ(hal_DmaStart(nullptr), HAL_ERR_BAD_PARAMETER);
        EXPECT_EQ(chip.Model<sim::DmaModel>().Transfers(), 0u);

        ASSERT_EQ(hal_DmaStart(&copy), HAL_ERR_NO);
        EXPECT_EQ(doubles::g.dmaClockVote, 104000000u);   // the clock runs at 104 MHz while in use
        const HAL_DMA_CFG_T other {kSrc, kAlt, nullptr, 0, 16, HAL_DMA_MODE_NORMAL, nullptr};
        EXPECT_EQ(hal_DmaStart(&other), HAL_ERR_RESOURCE_BUSY);
        EXPECT_FALSE(hal_DmaDone());
        const HAL_DMA_GEA_CFG_T badGea {kSrc, kDst, 16, 3, 0, 0, 0, 0, nullptr};
        EXPECT_EQ(hal_DmaGeaStart(&badGea), HAL_ERR_BAD_PARAMETER);
        EXPECT_EQ(hal_DmaFcsStart(nullptr), HAL_ERR_BAD_PARAMETER);
        WaitDone();
        while (g_ends == 0) { WaitForInterrupt(); }
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_EQ(chip.Model<sim::DmaModel>().Transfers(), 1u);
    EXPECT_EQ(doubles::g.dmaClockVote, 0u);
    EXPECT_EQ(kAlt[0], 0);        // the refused copy wrote nothing
    EXPECT_EQ(std::memcmp(kDst, kSrc, 4096), 0);
}

// An engine that never ends a pass or never comes free (stuck model bits): the pass reports a
// time-out within the engine's bound and leaves the engine to the next user; stopping a copy,
// which has no error to give, is fatal with the register named.
TEST_F(DmaTest, AnEngineThatNeverEndsOrNeverFreesTimesOutWithinItsBound)
{
    UINT32 passTicks = 0, freeTicks = 0;
    const auto result = RunDma([&] {
        const HAL_DMA_FCS_CFG_T fcs {kSrc, 64, nullptr};
        chip.Model<sim::DmaModel>().StickBits(offsetof(HWP_DMA_T, status), DMA_STATUS_RUNNING, DMA_STATUS_RUNNING);
        UINT32 start = hal_TimGetUpTime();
        EXPECT_EQ(hal_DmaFcsStart(&fcs), HAL_ERR_RESOURCE_TIMEOUT);
        passTicks = hal_TimGetUpTime() - start;
        EXPECT_EQ(doubles::g.dmaClockVote, 0u) << "the clock is let go";
        chip.Model<sim::DmaModel>().StickBits(offsetof(HWP_DMA_T, getChannel), DMA_CHANNEL_FREE, 0);
        start = hal_TimGetUpTime();
        EXPECT_EQ(hal_DmaStartWhenFree(hal_DmaFcsStart, &fcs), HAL_ERR_RESOURCE_TIMEOUT);
        freeTicks = hal_TimGetUpTime() - start;
        chip.Model<sim::DmaModel>().StickBits(offsetof(HWP_DMA_T, getChannel), 0, 0);
        EXPECT_EQ(hal_DmaFcsStart(&fcs), HAL_ERR_NO) << "a mended engine serves again";
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_LE(passTicks, HAL_DMA_ENGINE_TICKS + 2u);   // the bound, and the polls of the tick it passed in
    EXPECT_LE(freeTicks, HAL_DMA_ENGINE_TICKS + 2u);

    const auto stop = RunDma([&] {
        const HAL_DMA_CFG_T copy {kSrc, kDst, nullptr, 0, 4096, HAL_DMA_MODE_NORMAL, nullptr};
        ASSERT_EQ(hal_DmaStart(&copy), HAL_ERR_NO);
        chip.Model<sim::DmaModel>().StickBits(offsetof(HWP_DMA_T, status), DMA_STATUS_RUNNING, DMA_STATUS_RUNNING);
        HAL_DMA_CFG_T rest {};
        hal_DmaStopStd(&rest);
    });
    EXPECT_ASSERTED(stop, "DMA status: not running");
}

// A pass started while a copy runs: a copy with much left is suspended and resumed after the
// pass; one with 1 KB or less left is completed first. Either way the copy arrives whole and
// its handler runs once.
TEST_F(DmaTest, APassSuspendsALongCopyAndLetsAShortOneFinish)
{
    const UINT8 frame[] = {0x01, 0xC0, 0x01, 0x08, 0x15, 0x02};
    std::memcpy(kAlt, frame, sizeof frame);
    for (const UINT32 leftWanted : {2048u, 512u}) {
        SCOPED_TRACE(leftWanted);
        std::memset(kDst, 0, 4096);
        g_ends = 0;
        UINT32 transfers = 0;
        const auto result = RunDma([&] {
            const HAL_DMA_CFG_T copy {kSrc, kDst, nullptr, 0, 4096, HAL_DMA_MODE_NORMAL, OnEnd};
            ASSERT_EQ(hal_DmaStart(&copy), HAL_ERR_NO);
            while (hwp_dma->xferSize > leftWanted) {}
            const UINT32 before = chip.Model<sim::DmaModel>().Transfers();
            const HAL_DMA_FCS_CFG_T fcs {kAlt, sizeof frame, OnPassEnd};
            ASSERT_EQ(hal_DmaFcsStart(&fcs), HAL_ERR_NO);
            transfers = chip.Model<sim::DmaModel>().Transfers() - before;
            UINT8 out[3];
            hal_DmaReadFcs(out);
            EXPECT_EQ(out[0], 0x47);
            EXPECT_EQ(out[1], 0xC2);
            EXPECT_EQ(out[2], 0x3F);
            WaitDone();
            while (g_ends == 0) { WaitForInterrupt(); }
        });
        EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
        EXPECT_EQ(transfers, leftWanted > 1024 ? 2u : 1u);   // the pass, and the resumed copy
        EXPECT_EQ(std::memcmp(kDst, kSrc, 4096), 0);
        EXPECT_EQ(g_ends, 1);
    }
    EXPECT_EQ(g_passEnds, 2);
}

// ---- The FCS against tshark's LLC dissector.

void Put16(std::vector<UINT8>& v, unsigned x) { v.push_back(static_cast<UINT8>(x)); v.push_back(static_cast<UINT8>(x >> 8)); }
void Put32(std::vector<UINT8>& v, UINT32 x) { Put16(v, x & 0xFFFF); Put16(v, x >> 16); }
void PutBe16(std::vector<UINT8>& v, unsigned x) { v.push_back(static_cast<UINT8>(x >> 8)); v.push_back(static_cast<UINT8>(x)); }

// One exported-PDU record per frame, each naming the LLC dissector; tshark's verbose reading.
std::string TsharkVerbose(const std::vector<std::vector<UINT8>>& frames)
{
    std::vector<UINT8> file;
    Put32(file, 0xA1B2C3D4u); Put16(file, 2); Put16(file, 4); Put32(file, 0); Put32(file, 0);
    Put32(file, 0xFFFF); Put32(file, 252);
    for (const auto& f : frames) {
        std::vector<UINT8> rec;
        const char name[] = "llcgprs";
        PutBe16(rec, 12); PutBe16(rec, 8);
        rec.insert(rec.end(), name, name + 8);
        PutBe16(rec, 0); PutBe16(rec, 0);
        rec.insert(rec.end(), f.begin(), f.end());
        Put32(file, 0); Put32(file, 0); Put32(file, rec.size()); Put32(file, rec.size());
        file.insert(file.end(), rec.begin(), rec.end());
    }
    char path[] = "/tmp/dma_fcs_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) { return {}; }
    close(fd);
    std::string out;
    const std::string command = std::string("tshark -n -V -r ") + path + " 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) { out += buf; }
        pclose(p);
    }
    unlink(path);
    return out;
}

unsigned Count(const std::string& text, const std::string& what)
{
    unsigned n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) { ++n; }
    return n;
}

TEST_F(DmaTest, TheFcsOfLlcFramesIsTheOneTsharkFindsCorrect)
{
    if (std::system("tshark -v >/dev/null 2>&1") != 0) { GTEST_SKIP() << "tshark is not installed"; }
    // UI frames around GMM messages of the corpus (an attach request, an identity request, a
    // detach request), a UI frame of SAPI 3 and an S frame (RR).
    const std::vector<std::vector<UINT8>> bodies = {
        {0x01, 0xC0, 0x01, 0x08, 0x01, 0x02, 0xE5, 0x80, 0x71, 0x0D, 0x01, 0x05, 0xF4, 0x02, 0x30, 0xEF, 0x0E, 0x09,
         0xF1, 0x07, 0x00, 0x01, 0x00, 0x0B, 0x34, 0xC7, 0x03, 0x2A, 0xA0, 0x42, 0x7C, 0xAD, 0xE1, 0x18, 0x0B},
        {0x41, 0xC0, 0x05, 0x08, 0x15, 0x02},
        {0x41, 0xC0, 0x09, 0x08, 0x05, 0x02},
        {0x03, 0xC0, 0x0D, 0x45, 0x00, 0x00, 0x1C, 0x11, 0x22, 0x33, 0x44},
        {0x43, 0x80, 0x04, 0x20},
    };
    std::vector<std::vector<UINT8>> frames;
    const auto result = RunDma([&] {
        for (const auto& body : bodies) {
            std::memcpy(kAlt, body.data(), body.size());
            const HAL_DMA_FCS_CFG_T cfg {kAlt, static_cast<UINT16>(body.size()), nullptr};
            ASSERT_EQ(hal_DmaFcsStart(&cfg), HAL_ERR_NO);
            UINT8 fcs[3];
            hal_DmaReadFcs(fcs);
            std::vector<UINT8> frame = body;
            frame.insert(frame.end(), fcs, fcs + 3);
            frames.push_back(frame);
        }
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    const std::string reading = TsharkVerbose(frames);
    EXPECT_EQ(Count(reading, "(correct)"), frames.size()) << reading;
    EXPECT_EQ(Count(reading, "incorrect"), 0u) << reading;
}

// ---- GEA/3 against libosmocore.

TEST_F(DmaTest, TheGea3PassXorsLibosmocoresKeyStream)
{
    struct Case { UINT8 kc[8]; UINT32 input; UINT8 direction; UINT16 size; };
    const Case cases[] = {
        {{0x2B, 0xD6, 0x45, 0x9F, 0x82, 0xC5, 0xBC, 0x00}, 0x8E9421A3u, 0, 59},
        {{0x95, 0x2C, 0x49, 0x10, 0x48, 0x81, 0xFF, 0x48}, 0x5064DB71u, 1, 1},
        {{0xEF, 0xA8, 0xB2, 0x22, 0x9E, 0x72, 0x0C, 0x2A}, 0x4BDBD5E5u, 1, 1523},   // the largest LLC frame
        {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, 0u, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> stream(c.size);
        uint8_t kc[8];
        std::memcpy(kc, c.kc, 8);
        ASSERT_EQ(gprs_cipher_run(stream.data(), c.size, GPRS_ALGO_GEA3, kc, c.input,
                                  c.direction ? GPRS_CIPH_SGSN2MS : GPRS_CIPH_MS2SGSN), 0);
        const auto result = RunDma([&] {
            const UINT32 kcHigh = UINT32{c.kc[0]} << 24 | UINT32{c.kc[1]} << 16 | UINT32{c.kc[2]} << 8 | c.kc[3];
            const UINT32 kcLow = UINT32{c.kc[4]} << 24 | UINT32{c.kc[5]} << 16 | UINT32{c.kc[6]} << 8 | c.kc[7];
            // In place, as the link layer ciphers: the plain text comes back with the second pass.
            const HAL_DMA_GEA_CFG_T cfg {kSrc, kSrc, c.size, 2, c.direction, kcLow, kcHigh, c.input, OnPassEnd};
            ASSERT_EQ(hal_DmaGeaStart(&cfg), HAL_ERR_NO);
            for (unsigned i = 0; i < c.size; ++i) {
                ASSERT_EQ(kSrc[i] ^ static_cast<UINT8>(i * 7 + 3), stream[i]) << i;
            }
            ASSERT_EQ(hal_DmaGeaStart(&cfg), HAL_ERR_NO);
            for (unsigned i = 0; i < c.size; ++i) { ASSERT_EQ(kSrc[i], static_cast<UINT8>(i * 7 + 3)) << i; }
        });
        EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    }
    EXPECT_EQ(g_passEnds, 8);
}

}  // namespace
