// RLD in front of the real "LLC" task in the booted firmware: the network's UI frames, cut
// into downlink blocks, lost, reordered and repeated, reach SNDCP once each and in order
// through RLD's reassembly and LLC's checks (real frame check sequences).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "il_window.h"
#include "itf_il.h"
#include "llc.h"
#include "llc_harness.h"
#include "rld.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using task_bench::Bytes;
constexpr u8 kDataSize = 20;   // CS-1
constexpr u8 kMmMbx = 5, kSndMbx = 16;

constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<RR_MBX>),
    sxs_StackTask(SXS_TASK_RLD, rld_TaskParse),
    sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<12>),
    sxs_StackTask(SXS_TASK_LLC, llc_TaskParse),
    sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<kMmMbx>),
    sxs_StackTask(SXS_TASK_SNDCP, task_bench::kRecorder<kSndMbx>),
    sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<10>),
};

// CS-1 blocks of the frames as the network cuts them (length indicators with M and E, an
// indicator 0 where a frame would end flush with a block that is not the last).
std::vector<Bytes> Blocks(const std::vector<Bytes>& frames)
{
    std::vector<Bytes> out;
    size_t f = 0, o = 0;
    u8 bsn = 0;
    while (f < frames.size()) {
        Bytes lis, payload;
        size_t free = kDataSize;
        while (free > 0 && f < frames.size()) {
            const size_t rem = frames[f].size() - o;
            const bool last = f + 1 == frames.size();
            if (rem > free || (rem == free && !last)) {
                const size_t part = rem == free ? free - 1 : free;
                if (rem == free) { lis.push_back(0x00); }
                payload.insert(payload.end(), frames[f].begin() + o, frames[f].begin() + o + part);
                o += part;
                break;
            }
            payload.insert(payload.end(), frames[f].begin() + o, frames[f].end());
            ++f;
            o = 0;
            if (rem == free) { break; }
            free -= rem + 1;
            lis.push_back(static_cast<u8>(rem << 2 | (free > 0 && f < frames.size() ? 2 : 0)));
            if (free == 0) { break; }
        }
        Bytes radio(kDataSize + 3, 0x2B);
        radio[0] = 0;
        radio[1] = 1 << 1 | (f == frames.size() ? 1 : 0);
        radio[2] = static_cast<u8>(bsn++ << 1 | (lis.empty() ? 1 : 0));
        if (!lis.empty()) { lis.back() |= 1; }
        std::copy(lis.begin(), lis.end(), radio.begin() + 3);
        std::copy(payload.begin(), payload.end(), radio.begin() + 3 + lis.size());
        out.push_back(radio);
    }
    return out;
}

void Post(const Bytes& radio)
{
    Bytes body(sizeof(IlBody_t) + radio.size(), 0);
    IlBody_t il{};
    const mac_DlDataInd_t h{0, 0, 0, static_cast<u8>(radio[1] & 1)};
    std::memcpy(il.Hdr.Raw, &h, sizeof h);
    il.DataLen = static_cast<u16>(radio.size());
    std::memcpy(body.data(), &il, sizeof il);
    std::memcpy(body.data() + sizeof il, radio.data(), radio.size());
    task_bench::Post(RLD_MBX, MAC_DLDATA_IND, 0, body);
}

TEST(RldWithLlc, UiFramesReachSndcpOnceAndInOrder)
{
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = [] {
        Bytes tlli(8, 0);
        std::memcpy(tlli.data(), &llc_test::kTlli, 4);
        task_bench::Post(LLC_MBX, LLC_TLLI_IND, 0, tlli);
        Bytes con(8, 0);
        std::memcpy(con.data() + 4, &llc_test::kTlli, 4);
        task_bench::Post(RLD_MBX, RRP_DLCONNECT_IND, 0, con);
        std::mt19937 rng(49);
        std::vector<Bytes> payloads, frames;
        for (u8 n = 0; n < 24; ++n) {
            Bytes p(1 + rng() % 500);
            for (u8& o : p) { o = static_cast<u8>(rng()); }
            payloads.push_back(p);
            // UI on SAPI 3, N(U) n, unciphered, protected by the FCS.
            Bytes frame{0x03, 0xC0, static_cast<u8>(n << 2 | 1)};
            frame.insert(frame.end(), p.begin(), p.end());
            frames.push_back(llc_test::AppendFcs(frame));
        }
        const std::vector<Bytes> blocks = Blocks(frames);
        for (size_t from = 0; from < blocks.size(); from += 40) {
            std::vector<size_t> order;
            for (size_t i = from; i < std::min(blocks.size(), from + 40); ++i) {
                if (rng() % 4 != 0) { order.push_back(i); }
                if (rng() % 6 == 0) { order.push_back(i); }
            }
            std::shuffle(order.begin(), order.end(), rng);
            for (size_t i = from; i < std::min(blocks.size(), from + 40); ++i) { order.push_back(i); }
            for (size_t i : order) { Post(blocks[i]); }
            task_bench::Sleep(50);
        }
        task_bench::Sleep(200);
        std::vector<Bytes> got;
        for (const task_bench::Got& g : task_bench::Take(task_bench::Message(LLC_UNITDATA_IND))) {
            const il_Window w = il_WindowOf(g.body);
            EXPECT_TRUE(w.inside);
            got.push_back(w.data);
        }
        EXPECT_EQ(got.size(), payloads.size());
        EXPECT_TRUE(got == payloads);
        EXPECT_EQ(rld_DroppedFrames(0), 0u);
        task_bench::Post(RLD_MBX, RRP_DLREL_IND, 0, Bytes(4, 0));
        task_bench::Sleep(50);
        // Rebuilding frames out of blocks lost, repeated and out of order is the deepest both go.
        task_bench::ExpectStackWithinPlan(SXS_TASK_RLD);
        task_bench::ExpectStackWithinPlan(SXS_TASK_LLC);
    }});
}

}  // namespace
