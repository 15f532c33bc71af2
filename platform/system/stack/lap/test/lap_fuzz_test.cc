// Seeded random frames from the air and random requests from RR against both links of a SIM:
// LAPDm never reads or writes outside a block (AddressSanitizer watches), never stops, and
// after a local release holds no block.
#include <gtest/gtest.h>

#include <random>

#include "itf_lap.h"
#include "lap_harness.h"

namespace {

using namespace lap_test;

// Shared by Pick, RandomFrame and the scenario, which seeds it first, so a run repeats the same
// sequence. One draw more or less shifts all that follow.
std::mt19937 g_rng;

u8 Pick(std::initializer_list<u8> choices)
{
    return *(choices.begin() + std::uniform_int_distribution<size_t>(0, choices.size() - 1)(g_rng));
}

// Mostly well-formed headers on SAPI 0 or 3, with random control, length and content.
std::vector<u8> RandomFrame()
{
    std::uniform_int_distribution<int> octet(0, 255);
    std::vector<u8> f(std::uniform_int_distribution<size_t>(0, 23)(g_rng));
    for (u8& o : f) { o = static_cast<u8>(octet(g_rng)); }
    // The extra draw is made only for frames of three octets or more; 200 of its 256 values
    // overwrite the header, the rest leave pure noise.
    if (f.size() >= 3 && octet(g_rng) < 200) {
        f[0] = Pick({0x01, 0x03, 0x0D, 0x0F});
        f[1] = Pick({0x00, 0x02, 0x10, 0x12, 0x01, 0x11, 0x21, 0x09, 0x19, 0x3F, 0x53, 0x73, 0x1F, 0x03,
                     static_cast<u8>(octet(g_rng))});
        // Lengths up to 25 go into frames of at most 23 octets, so some claim more than they hold.
        f[2] = static_cast<u8>((std::uniform_int_distribution<int>(0, 25)(g_rng) << 2) | (octet(g_rng) & 3));
    }
    return f;
}

TEST(LapFuzz, RandomFramesAndRequestsNeverOverrunOrLeak)
{
    sim::Board board;
    sim::Chip chip{board};
    Config config;
    config.peer = false;
    // 20 frames of 60/13 ms are about 92 ms, so T200 can run out within the longer random sleeps.
    config.t200Frames = 20;
    config.blockFrames = 4;
    const sim::RunResult r = lap_test::Run(chip, config, [] {
        g_rng.seed(4406);
        const u32 before = BlocksInUse();
        for (int round = 0; round < 600; ++round) {
            const int what = std::uniform_int_distribution<int>(0, 99)(g_rng);
            const u8 sapi = Pick({LAP_SAPI0_IDX, LAP_SAPI3_IDX});
            if (what < 70) {
                const std::vector<u8> frame = RandomFrame();
                const bool sacch = what % 5 == 0;
                // The third argument exceeds the frame by 0 to 2, and by 2 more on the SACCH: what
                // = 10 with 23 octets gives 23 + 2 + 1 = 26.
                PostFrame(frame, sacch, static_cast<u16>(frame.size() + (sacch ? 2 : 0) + what % 3));
            } else if (what < 80) {
                std::vector<u8> l3(std::uniform_int_distribution<size_t>(1, 260)(g_rng), 0x55);
                RrPost(LAP_DATA_REQ, sapi, l3, 0, Pick({0, 2, 3, 8}));
            } else if (what < 86) {
                RrPost(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, std::vector<u8>(what % 25, 0x11), Pick({0, 1, 2, 3}));
            } else if (what < 90) {
                RrPost(Pick({0x05, 0x06, 0x09, 0x0C}) | 0x00040000u, sapi, {0x06, 0x2C, 0x00}, Pick({0, 2, 3}));
            } else if (what < 93) {
                // SAPI 0 only: the handler raises a fatal error for unit data on SAPI 3, which
                // would end the run.
                RrPost(LAP_UNIT_DATA_REQ, LAP_SAPI0_IDX, std::vector<u8>(what % 20, 0x22), 0, Pick({0, 5}));
            } else if (what < 95) {
                RrPost(LAP_LOCAL_RELEASE_REQ, sapi);
            } else {
                Sleep(std::uniform_int_distribution<u32>(1, 200)(g_rng));
            }
            if (round % 8 == 0) { Sleep(20); }
        }
        Sleep(3000);
        // Both links are released, since a block still held by either would fail the exact
        // comparison with the count taken before the first round.
        RrPost(LAP_LOCAL_RELEASE_REQ, LAP_SAPI0_IDX);
        RrPost(LAP_LOCAL_RELEASE_REQ, LAP_SAPI3_IDX);
        Sleep(1000);
        (void)TakeUplink();
        EXPECT_EQ(BlocksInUse(), before) << "every frame, request and reassembly freed";
        Done();
    });
    EXPECT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
}

}  // namespace
