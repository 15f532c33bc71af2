// The "RLD" task in the booted firmware over recording doubles of RR's MAC, LLC and RLU. The
// scenarios play the network: they segment LLC frames into downlink blocks as a base station
// does (built here, independently of RLD, and read back by tshark's RLC/MAC dissector), lose,
// reorder and repeat them, poll, and look at the frames and acknowledgements RLD sends.
#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gprs/gprs_rlc.h>
}

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "il_window.h"
#include "itf_il.h"
#include "rld.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"
#include "tshark_peer.h"

namespace {

using task_bench::Bytes;
using Frames = std::vector<Bytes>;

constexpr u8 kDataSize[4] = {20, 30, 36, 50};
constexpr u8 kRluMbx = 12;

constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<RR_MBX>),
    sxs_StackTask(SXS_TASK_RLD, rld_TaskParse),
    sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<kRluMbx>),
    sxs_StackTask(SXS_TASK_LLC, task_bench::kRecorder<LLC_MBX>),
};

void RunRld(const std::function<void()>& scenario)
{
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = scenario});
}

// One downlink data block as the network sends it.
struct DlBlock {
    u8 bsn = 0;
    std::vector<std::pair<u8, bool>> lis;   // (length, M)
    Bytes payload;
    u8 cs = 0;
    bool fbi = false;
    bool polled = false;
    u16 st = 0;
};

// The radio block: MAC header (payload type 0, S/P when polled), TFI 1 with FBI, BSN and E,
// the length indicators, the frame octets and 0x2B filler.
Bytes Radio(const DlBlock& b)
{
    Bytes r(kDataSize[b.cs] + 3u, 0x2B);
    r[0] = b.polled ? 0x08 : 0x00;
    r[1] = static_cast<u8>(1u << 1 | (b.fbi ? 1 : 0));
    r[2] = static_cast<u8>(b.bsn << 1 | (b.lis.empty() ? 1 : 0));
    size_t p = 3;
    for (size_t i = 0; i < b.lis.size() && p < r.size(); ++i) {
        const bool last = i + 1 == b.lis.size();
        r[p++] = static_cast<u8>(b.lis[i].first << 2 | (b.lis[i].second ? 2 : 0) | (last ? 1 : 0));
    }
    for (size_t i = 0; i < b.payload.size() && p < r.size(); ++i) { r[p++] = b.payload[i]; }
    return r;
}

void PostRaw(const Bytes& radio, u8 cs, u8 bitField, u16 st = 0, u32 sim = 0, u8 tn = 3)
{
    Bytes body(sizeof(IlBody_t) + radio.size(), 0);
    IlBody_t il{};
    const mac_DlDataInd_t h{st, tn, cs, bitField};
    std::memcpy(il.Hdr.Raw, &h, sizeof h);
    il.DataLen = static_cast<u16>(radio.size());
    il.DataOffset = 0;
    std::memcpy(body.data(), &il, sizeof il);
    if (!radio.empty()) { std::memcpy(body.data() + sizeof il, radio.data(), radio.size()); }
    task_bench::Post(RLD_MBX, MAC_DLDATA_IND, sim, body);
}

void Post(const DlBlock& b, u32 sim = 0)
{
    PostRaw(Radio(b), b.cs, static_cast<u8>((b.fbi ? MAC_DL_FBI : 0) | (b.polled ? MAC_DL_POLLED : 0)), b.st, sim);
}

void Connect(u8 rlcMode, u32 tlli = 0xC0001234u, u32 sim = 0)
{
    Bytes body(8, 0);
    body[0] = rlcMode;
    std::memcpy(body.data() + 4, &tlli, 4);
    task_bench::Post(RLD_MBX, RRP_DLCONNECT_IND, sim, body);
}

void Release(u32 sim = 0) { task_bench::Post(RLD_MBX, RRP_DLREL_IND, sim, Bytes(4, 0)); }

// The network's segmentation of frames into blocks of one coding scheme, numbered from `bsn`.
std::vector<DlBlock> Segment(const Frames& frames, u8 cs, u32 bsn = 0)
{
    std::vector<DlBlock> out;
    size_t f = 0, o = 0;
    const size_t size = kDataSize[cs];
    while (f < frames.size()) {
        DlBlock b;
        b.bsn = static_cast<u8>(bsn++ & 127);
        b.cs = cs;
        size_t free = size;
        while (free > 0 && f < frames.size()) {
            const size_t rem = frames[f].size() - o;
            const bool lastFrame = f + 1 == frames.size();
            if (rem > free || (rem == free && !lastFrame)) {
                // The frame goes on in the next block; when it would end exactly here, its last
                // octet moves on behind a length indicator 0.
                size_t part = free;
                if (rem == free) {
                    b.lis.emplace_back(0, false);
                    part = free - 1;
                }
                b.payload.insert(b.payload.end(), frames[f].begin() + o, frames[f].begin() + o + part);
                o += part;
                free = 0;
                break;
            }
            if (rem == free) {   // the last frame ends with the last block: no indicator
                b.payload.insert(b.payload.end(), frames[f].begin() + o, frames[f].end());
                ++f;
                free = 0;
                break;
            }
            b.payload.insert(b.payload.end(), frames[f].begin() + o, frames[f].end());
            free -= rem + 1;
            ++f;
            o = 0;
            b.lis.emplace_back(static_cast<u8>(rem), free > 0 && f < frames.size());
        }
        out.push_back(b);
    }
    if (!out.empty()) { out.back().fbi = true; }
    return out;
}

Frames TakeFrames(u32 sim = 0)
{
    Frames out;
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(RLD_DATA_IND, sim))) {
        const il_Window w = il_WindowOf(g.body);
        EXPECT_TRUE(w.inside);
        EXPECT_EQ(w.offset, 0);
        out.push_back(w.data);
    }
    return out;
}

struct Ack {
    u8 ssn;
    bool fai;
    std::string bits;   // '1' and '0' for BSNs SSN-64 .. SSN-1
    u8 cs;
};
std::vector<Ack> TakeAcks(u32 sim = 0)
{
    std::vector<Ack> out;
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(MAC_DLACK_REQ, sim))) {
        EXPECT_EQ(g.body.size(), 14u);
        Ack a{static_cast<u8>(g.At(4) & 127), (g.At(4) & 0x80) != 0, {}, g.At(3)};
        for (int u = 0; u < 64; ++u) { a.bits += (g.At(5 + u / 8) & (0x80 >> (u % 8))) != 0 ? '1' : '0'; }
        out.push_back(a);
    }
    return out;
}

// A poll on a block RLD already holds (a repeat): only the acknowledgement is of interest.
Ack Poll(const DlBlock& held)
{
    DlBlock b = held;
    b.polled = true;
    Post(b);
    task_bench::Sleep(20);
    std::vector<Ack> acks = TakeAcks();
    EXPECT_EQ(acks.size(), 1u);
    return acks.empty() ? Ack{} : acks[0];
}

// Frames compared, and shown by their lengths and first octets when they differ.
std::string Show(const Frames& frames)
{
    std::string s;
    for (const Bytes& f : frames) {
        s += std::to_string(f.size()) + (f.empty() ? "" : "@" + std::to_string(f[0])) + " ";
    }
    return s;
}
#define EXPECT_FRAMES(got, want)                                                         \
    do {                                                                                 \
        const Frames g_ = (got), w_ = (want);                                            \
        EXPECT_TRUE(g_ == w_) << "got " << Show(g_) << "\nwant " << Show(w_);           \
    } while (0)

Bytes Pattern(size_t n, u8 seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) { b[i] = static_cast<u8>(seed + 7 * i); }
    return b;
}

TEST(RldWindow, AcknowledgedModeTakesUpToSixtyThreeAheadAndNoFurther)
{
    RunRld([] {
        Connect(0);
        // V(Q) stays 0 while block 0 is missing; 63 ahead is the window's last block.
        for (const auto& [bsn, taken] : std::vector<std::pair<u8, bool>>{{64, false}, {63, true}}) {
            DlBlock b;
            b.bsn = bsn;
            b.polled = true;
            Post(b);
            task_bench::Sleep(20);
            const std::vector<Ack> acks = TakeAcks();
            // Dropped unseen, poll and all: nothing of the TBF lies 64 behind.
            ASSERT_EQ(acks.size(), taken ? 1u : 0u) << int(bsn);
            if (!taken) { continue; }
            EXPECT_EQ(acks[0].ssn, 64);
            EXPECT_EQ(acks[0].bits, std::string(63, '0') + "1");
        }
        Release();
    });
}

TEST(RldWindow, BitmapAfterConnectionHasZerosBeforeBlockZero)
{
    RunRld([] {
        Connect(0);
        DlBlock b;
        b.bsn = 0;
        b.lis = {{0, false}};   // the frame goes on: nothing delivered yet
        const Ack a = Poll(b);
        EXPECT_EQ(a.ssn, 1);
        EXPECT_FALSE(a.fai);
        EXPECT_EQ(a.cs, 0);
        EXPECT_EQ(a.bits, std::string(63, '0') + "1");
        Release();
    });
}

TEST(RldWindow, AllOnesCs1BlockIsIgnoredAndLeavesTheWindow)
{
    RunRld([] {
        Connect(0);
        PostRaw(Bytes(23, 0xFF), 0, MAC_DL_POLLED);
        task_bench::Sleep(20);
        EXPECT_TRUE(TakeAcks().empty());
        DlBlock b;
        b.bsn = 5;
        const Ack a = Poll(b);
        EXPECT_EQ(a.ssn, 6);   // the 0xFF block (BSN 127) moved nothing
        EXPECT_TRUE(TakeFrames().empty());
        Release();
    });
}

TEST(RldWindow, FinalAcknowledgementOnceEveryBlockUpToTheFinalOneIsIn)
{
    RunRld([] {
        Connect(0);
        const std::vector<DlBlock> blocks = Segment({Pattern(50, 1)}, 0);
        ASSERT_EQ(blocks.size(), 3u);
        Post(blocks[2]);
        EXPECT_FALSE(Poll(blocks[2]).fai);   // block 0 and 1 still missing
        Post(blocks[0]);
        Post(blocks[1]);
        const Ack a = Poll(blocks[2]);
        EXPECT_TRUE(a.fai);
        EXPECT_EQ(a.ssn, 3);
        EXPECT_FRAMES(TakeFrames(), Frames{Pattern(50, 1)});
        Release();
    });
}

TEST(RldReassembly, LengthIndicatorCasesDeliverWhatTheyMean)
{
    RunRld([] {
        Connect(0);
        // A block without indicators that is not the final one holds no frame end.
        DlBlock b0;
        b0.bsn = 0;
        b0.payload = Pattern(20, 0x10);
        Post(b0);
        // A single indicator 0: the frame goes on.
        DlBlock b1;
        b1.bsn = 1;
        b1.lis = {{0, false}};
        b1.payload = Pattern(19, 0x40);
        Post(b1);
        task_bench::Sleep(20);
        EXPECT_TRUE(TakeFrames().empty());
        // 5 octets end it; a second frame of 3 follows (M) and a third starts and runs on.
        DlBlock b2;
        b2.bsn = 2;
        b2.lis = {{5, true}, {3, true}};
        b2.payload = Pattern(5, 0x60);
        const Bytes second = Pattern(3, 0x70), third = Pattern(10, 0x80);
        b2.payload.insert(b2.payload.end(), second.begin(), second.end());
        b2.payload.insert(b2.payload.end(), third.begin(), third.end());
        Post(b2);
        // The third ends with a final block of its own indicator and filler behind.
        DlBlock b3;
        b3.bsn = 3;
        b3.lis = {{4, false}};
        b3.payload = Pattern(4, 0x90);
        b3.fbi = true;
        Post(b3);
        task_bench::Sleep(20);
        Bytes first = Pattern(20, 0x10);
        for (const Bytes& part : {Pattern(19, 0x40), Pattern(5, 0x60)}) { first.insert(first.end(), part.begin(), part.end()); }
        Bytes last = Pattern(10, 0x80);
        const Bytes tail = Pattern(4, 0x90);
        last.insert(last.end(), tail.begin(), tail.end());
        EXPECT_FRAMES(TakeFrames(), (Frames{first, second, last}));
        Release();
    });
}

TEST(RldReassembly, UnacknowledgedModeSlidesOverLostBlocksWithZeros)
{
    RunRld([] {
        Connect(1);
        DlBlock b0;
        b0.bsn = 0;
        b0.payload = Pattern(20, 0x10);
        Post(b0);
        // 70 ahead: V(Q) moves to 7, and blocks 1 to 6 become zeros.
        DlBlock far;
        far.bsn = 70;
        far.polled = true;
        far.payload = Pattern(20, 0x20);
        Post(far);
        task_bench::Sleep(20);
        std::vector<Ack> acks = TakeAcks();
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].ssn, 71);
        EXPECT_EQ(acks[0].bits, std::string(63, '0') + "1");
        // Block 7 ends the frame: block 0, six blocks of zeros, 5 octets.
        DlBlock b7;
        b7.bsn = 7;
        b7.lis = {{5, false}};
        b7.payload = Pattern(5, 0x30);
        Post(b7);
        task_bench::Sleep(20);
        Bytes want = Pattern(20, 0x10);
        want.resize(20 + 6 * 20, 0);
        const Bytes end = Pattern(5, 0x30);
        want.insert(want.end(), end.begin(), end.end());
        EXPECT_FRAMES(TakeFrames(), Frames{want});
        // A repeat is dropped in unacknowledged mode.
        Post(b7);
        task_bench::Sleep(20);
        EXPECT_TRUE(TakeFrames().empty());
        Release();
    });
}

TEST(RldReassembly, FramesThatCannotBeRebuiltWholeAreDroppedAndCounted)
{
    RunRld([] {
        Connect(0);
        const u32 before = rld_DroppedFrames(0);
        // Indicator of 19 octets in a CS-1 block that has 18 left after two indicators.
        DlBlock bad;
        bad.bsn = 0;
        bad.lis = {{1, true}, {19, false}};
        bad.payload = Pattern(20, 1);
        Post(bad);
        // A frame of 2520 octets, longer than any rebuilt, then a good one.
        Frames frames{Pattern(2520, 2), Pattern(30, 3)};
        for (DlBlock b : Segment(frames, 3, 1)) { Post(b); }
        task_bench::Sleep(50);
        EXPECT_FRAMES(TakeFrames(), (Frames{Bytes{Pattern(20, 1)[0]}, Pattern(30, 3)}));
        EXPECT_EQ(rld_DroppedFrames(0) - before, 2u);
        Release();
    });
}

TEST(RldTask, SimIndexOtherThanZeroOrOneIsRefusedAndSimsKeepApart)
{
    RunRld([] {
        Connect(0, 0x11111111u, 0);
        Connect(1, 0x22222222u, 1);
        Connect(0, 0x33333333u, 2);
        DlBlock b;
        b.bsn = 0;
        b.lis = {{4, false}};
        b.payload = Pattern(4, 9);
        b.fbi = true;
        for (u32 sim : {0u, 1u, 2u}) { Post(b, sim); }
        task_bench::Sleep(20);
        const std::vector<task_bench::Got> got = task_bench::Take(task_bench::Message(RLD_DATA_IND));
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].sim, 0u);
        EXPECT_EQ(got[1].sim, 1u);
        u32 tlli[2];
        for (int i = 0; i < 2; ++i) { std::memcpy(&tlli[i], got[i].body.data(), 4); }
        EXPECT_EQ(tlli[0], 0x11111111u);
        EXPECT_EQ(tlli[1], 0x22222222u);
        Release(0);
        Release(1);
    });
}

TEST(RldTestMode, BlocksLoopBackToRluWithoutReassembly)
{
    RunRld([] {
        Connect(1);
        task_bench::Post(RLD_MBX, RLD_TEST_MODE_REQ, 0, Bytes{1});
        DlBlock b;
        b.bsn = 9;
        b.cs = 1;
        b.lis = {{5, false}};
        b.payload = Pattern(5, 4);
        b.polled = true;
        b.fbi = true;
        Post(b);
        task_bench::Sleep(20);
        EXPECT_TRUE(TakeFrames().empty());
        const std::vector<task_bench::Got> loop = task_bench::Take(task_bench::Message(RLD_TEST_DATA_REQ));
        ASSERT_EQ(loop.size(), 1u);
        const il_Window w = il_WindowOf(loop[0].body);
        ASSERT_TRUE(w.inside);
        EXPECT_EQ(w.offset, 2);
        EXPECT_EQ(w.hdr[0], 3);   // TN
        const Bytes radio = Radio(b);
        EXPECT_EQ(w.data, Bytes(radio.begin() + 2, radio.end()));
        const std::vector<Ack> acks = TakeAcks();
        ASSERT_EQ(acks.size(), 1u);
        EXPECT_EQ(acks[0].ssn, 10);
        EXPECT_TRUE(acks[0].fai);   // unacknowledged: V(Q) follows V(R)
        EXPECT_EQ(acks[0].cs, 1);   // the block's own scheme
        Release();
    });
}

// Frames of every length cut at every coding scheme, the blocks lost, reordered and repeated
// within the window as a network retransmits them: each frame reaches LLC once and in order.
TEST(RldReassembly, SeededLossReorderAndRepeatsDeliverEveryFrameOnceInOrder)
{
    for (u32 seed = 1; seed <= 4; ++seed) {
        RunRld([seed] {
            std::mt19937 rng(seed);
            const u8 cs = static_cast<u8>(seed % 4);
            Frames frames;
            for (int i = 0; i < 40; ++i) {
                frames.push_back(Pattern(1 + rng() % 400, static_cast<u8>(i)));
            }
            frames.push_back(Pattern(1560, 0xEE));
            const std::vector<DlBlock> blocks = Segment(frames, cs);
            Connect(0);
            for (size_t from = 0; from < blocks.size(); from += 32) {
                std::vector<size_t> order;
                for (size_t i = from; i < std::min(blocks.size(), from + 32); ++i) {
                    if (rng() % 5 != 0) { order.push_back(i); }   // a fifth lost first
                    if (rng() % 7 == 0) { order.push_back(i); }   // some twice
                }
                std::shuffle(order.begin(), order.end(), rng);
                for (size_t i = from; i < std::min(blocks.size(), from + 32); ++i) { order.push_back(i); }
                for (size_t i : order) { Post(blocks[i]); }
                task_bench::Sleep(20);
            }
            task_bench::Sleep(100);
            EXPECT_FRAMES(TakeFrames(), frames);
            EXPECT_TRUE(Poll(blocks.back()).fai);
            Release();
        });
    }
}

// Blocks of any BSN, any octets after the BSN (length indicators past the block, every E and M),
// any coding scheme and block length, in both modes: RLD neither stops nor reads or writes
// outside a block, and every frame it passes is inside its message.
TEST(RldRobustness, SeededGarbageBlocks)
{
    RunRld([] {
        std::mt19937 rng(49);
        for (int round = 0; round < 6; ++round) {
            Connect(static_cast<u8>(round & 1));
            for (int i = 0; i < 400; ++i) {
                const u8 cs = static_cast<u8>(rng() % 5);   // 4 is no scheme at all
                Bytes radio(rng() % 60, 0);
                for (u8& o : radio) { o = static_cast<u8>(rng() % 4 == 0 ? 0x2B : rng()); }
                PostRaw(radio, cs, static_cast<u8>(rng() & 3), static_cast<u16>(rng()));
                if (i % 50 == 0) { task_bench::Sleep(10); }
            }
            task_bench::Sleep(50);
            for (const Bytes& f : TakeFrames()) { EXPECT_LE(f.size(), 2500u); }
            TakeAcks();
            Release();
        }
        // A block on no TBF and a message too short for its window.
        DlBlock b;
        Post(b);
        task_bench::Post(RLD_MBX, MAC_DLDATA_IND, 0, Bytes(4, 0xFF));
        task_bench::Post(RLD_MBX, RRP_DLCONNECT_IND, 0, Bytes(2, 0));
        task_bench::Sleep(20);
        EXPECT_TRUE(TakeFrames().empty());
    });
}

// A final block without length indicators of libosmocore's downlink size for each scheme: the
// frame is the block's whole octets after the 3-octet header, the spare bits left out.
TEST(RldBlocks, DataPerCodingSchemeAsLibosmocore)
{
    RunRld([] {
        for (u8 cs = 0; cs < 4; ++cs) {
            const auto scheme = static_cast<osmo_gprs_cs>(OSMO_GPRS_CS1 + cs);
            Connect(0);
            Bytes radio = Pattern(static_cast<size_t>(osmo_gprs_dl_block_size_bytes(scheme)), cs);
            radio[2] = 0x01;   // BSN 0, E
            PostRaw(radio, cs, MAC_DL_FBI);
            task_bench::Sleep(20);
            const Frames got = TakeFrames();
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], Bytes(radio.begin() + 3, radio.begin() + osmo_gprs_dl_block_size_bits(scheme) / 8));
            Release();
        }
    });
}

// tshark's RLC/MAC reading of the kinds of blocks the scenarios send: the BSN, the FBI, and the
// length indicators with their M and E bits are where the tests mean them.
TEST(RldBlocks, TsharkReadsTheTestBlocksAsBuilt)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
    struct Case {
        DlBlock block;
        TsharkReading want;
    };
    DlBlock chain;   // two frames end, a third starts
    chain.bsn = 2;
    chain.lis = {{5, true}, {3, true}};
    chain.payload = Pattern(18, 1);
    DlBlock goesOn;   // indicator 0: the frame goes on, at the top of the BSN range
    goesOn.bsn = 127;
    goesOn.lis = {{0, false}};
    goesOn.payload = Pattern(19, 2);
    DlBlock last;   // the final block without indicators
    last.bsn = 64;
    last.payload = Pattern(20, 3);
    last.fbi = true;
    const Case cases[] = {
        {chain, {{"gsm_rlcmac.bsn", "2"}, {"gsm_rlcmac.fbi", "0"}, {"gsm_rlcmac.e", "0,0,1"}, {"gsm_rlcmac.li", "5,3"}, {"gsm_rlcmac.me", "2,3"}}},
        {goesOn, {{"gsm_rlcmac.bsn", "127"}, {"gsm_rlcmac.fbi", "0"}, {"gsm_rlcmac.e", "0,1"}, {"gsm_rlcmac.li", "0"}, {"gsm_rlcmac.me", "1"}}},
        {last, {{"gsm_rlcmac.bsn", "64"}, {"gsm_rlcmac.fbi", "1"}, {"gsm_rlcmac.e", "1"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> fields;
        for (const auto& [k, v] : c.want) { fields.push_back(k); }
        const TsharkReading r = TsharkFieldsOfPdu("gsm_rlcmac_dl", Radio(c.block), fields);
        for (const auto& [k, v] : c.want) {
            EXPECT_EQ(r.count(k) != 0 ? r.at(k) : "(none)", v) << k << " of block " << int(c.block.bsn);
        }
        EXPECT_EQ(r.count("gsm_rlcmac.li"), c.block.lis.empty() ? 0u : 1u);
    }
}

}  // namespace
