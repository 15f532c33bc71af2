// RLC over the real MAC: the "RLU" and "RLD" tasks above the "RR" task's GPRS MAC, over the
// layer-1 stand-in, against a scripted PCU in the test's process that loses data blocks with a
// seed. LLC frames of 1 to 1560 octets go up on an uplink TBF, in acknowledged mode of a one-phase
// access (contention resolved by the PCU's first acknowledgement) at CS-1 to CS-4, in
// unacknowledged mode of a two-phase access (a single block's PACKET RESOURCE REQUEST answered by
// a PACKET UPLINK ASSIGNMENT), and come down on downlink TBFs assigned on the CCCH, in
// acknowledged mode through a lossy air and in unacknowledged mode through a clean one: every
// frame arrives whole, once and in order. LLC, MM, CC and the stack interface are recording
// doubles; the test plays LLC.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "il_window.h"
#include "itf_il.h"
#include "itf_llc.h"
#include "itf_mac.h"
#include "itf_rlu.h"
#include "itf_stack_cfg.h"
#include "l1_standin.h"
#include "lap.h"
#include "rld.h"
#include "rlu.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_scripted_pcu.h"
#include "rr_task.h"
#include "sap_cust.h"
#include "scripted_network.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using rr_test::Bytes;
using rr_test::ScriptedPcu;

constexpr u32 kTlli = 0xC1234567;
constexpr u8 kMmMbx = 5;

// Frame sizes around the block's 20 octets (16 behind the TLLI), its multiples, and the limits.
const std::vector<size_t> kSizes = {1, 2, 15, 16, 17, 19, 20, 21, 39, 40, 41, 100, 577, 1559, 1560};

Bytes Pattern(size_t n, u8 seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) { b[i] = static_cast<u8>(seed * 31 + 7 * i + (i >> 8)); }
    return b;
}

std::vector<Bytes> Frames(u8 seed)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i < kSizes.size(); ++i) { out.push_back(Pattern(kSizes[i], static_cast<u8>(seed + i))); }
    return out;
}

ScriptedPcu* g_pcu;
u8 g_rluQueue = 0xFF;

// LLC's double notes the queue RLU announces for its frames.
void LlcRecord(void* msg)
{
    if (il_Head(msg)->Id == RLU_QUEUECREATE_IND && il_Head(msg)->SimId == 0) { g_rluQueue = static_cast<u8*>(msg)[sizeof(MsgHead_t)]; }
    task_bench::Record(msg, LLC_MBX);
}
constexpr sxs_TaskParse_t kLlc{nullptr, LlcRecord, [](u32* e) { task_bench::RecordEvent(e, LLC_MBX); }, LLC_MBX};

// LLC's frame for RLU: user data of the given RLC mode (0 acknowledged), in RLU's queue with
// LLC's head room; the last one wakes RLU.
void QueueFrame(const Bytes& frame, u8 mode, bool wake)
{
    constexpr u16 kHeadRoom = 40;
    const u32 size = IL_MSG_DATA_START + kHeadRoom + frame.size();
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0, size);
    il_Head(msg)->Id = RLU_DATA_REQ;
    *il_Hdr<rlu_DataReq_t>(msg) = rlu_DataReq_t{RLU_CAUSE_USER_DATA, mode, 1, 1, 128, 0, 0, 0};
    il_Body(msg)->DataOffset = kHeadRoom;
    il_Body(msg)->DataLen = static_cast<u16>(kHeadRoom + frame.size());
    std::memcpy(il_Body(msg)->Data + kHeadRoom, frame.data(), frame.size());
    ASSERT_TRUE(_sxr_QueueLast(msg, g_rluQueue, FALSE));
    if (wake) { task_bench::PostEvent(RLU_MBX, {RLU_QUEUEDATA_REQ, 0, 0, 0}); }
}

// The frames RLD handed LLC since the last take.
std::vector<Bytes> TakeDelivered()
{
    std::vector<Bytes> out;
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(RLD_DATA_IND, 0))) { out.push_back(il_WindowOf(g.body).data); }
    return out;
}

// RR camped on the stand-in's cell as the idle machines leave it: GPRS with one-phase access on
// the RACH, no PCCCH, polls answered in control blocks; the test's TLLI.
void CampWithGprs()
{
    task_bench::Sleep(1);
    rr_test::ServeGprsCell(0, {.txIntegerCode = 4, .maxRetransCode = 1, .ccchConf = 1, .neci = 1});
    rr_ServPar_t& s = *rr_Data[0].MainCell->ServP;
    s.T3192Dur = 500;
    s.CtrlAckType = 1;
    s.BsCvMax = 6;
    s.PanDec = 2;
    s.PanInc = 1;
    s.PanMax = 3;
    task_bench::Post(RR_TASK_MBX, MAC_NEWTLLI_IND, 0, {static_cast<u8>(kTlli), static_cast<u8>(kTlli >> 8), static_cast<u8>(kTlli >> 16),
                                                      static_cast<u8>(kTlli >> 24)});
    ASSERT_TRUE(task_bench::WaitUntil([] { return g_rluQueue != 0xFF; }, 1000)) << "RLU announced no queue";
}

void Finish()
{
    l1_standin::Stop();
    task_bench::Sleep(100);
    rr_test::DropServingCells();
    sap_StackDynCfg[0].GprsAccessMeth = 2;
}

struct Run {
    unsigned lossPercent;
    u32 seed;
    bool uplink;
    bool downlinkAcknowledged;
    bool uplinkAcknowledged = true;
    u8 ulCs = 0;
};
Run g_run;

void Scenario()
{
    CampWithGprs();
    if (::testing::Test::HasFatalFailure()) { return Finish(); }
    ScriptedPcu& pcu = *g_pcu;
    if (g_run.uplink) {
        const std::vector<Bytes> up = Frames(1);
        const u8 mode = g_run.uplinkAcknowledged ? 0 : 1;
        for (size_t i = 0; i < up.size(); ++i) { QueueFrame(up[i], mode, i + 1 == up.size()); }
        const bool all = task_bench::WaitUntil([&] { return pcu.UplinkFrames().size() >= up.size() && pcu.UplinkTbfsEnded() > 0; },
                                               300000, 100);
        EXPECT_TRUE(all) << pcu.UplinkFrames().size() << " of " << up.size() << " frames up, RR state " << +rr_test::State();
        EXPECT_EQ(pcu.UplinkFrames(), up) << "frames whole, once and in order";
        if (g_run.uplinkAcknowledged) {
            EXPECT_EQ(pcu.ContentionTlli(), kTlli);
        } else {
            // Two-phase: the TLLI went in the request, the assignment resolved the contention.
            EXPECT_EQ(pcu.ResourceRequestTlli(), kTlli);
            EXPECT_EQ(pcu.Seen().singleBlocks, 1u);
            EXPECT_EQ(pcu.ContentionTlli(), std::nullopt) << "no TLLI in the data blocks";
        }
        // RR back in idle before the downlink's assignment on the CCCH.
        EXPECT_TRUE(task_bench::WaitUntil([] { return rr_test::State() == RRD_VOID; }, 10000, 20)) << +rr_test::State();
    }
    const std::vector<Bytes> down = Frames(9);
    pcu.SendDownlink(kTlli, down, g_run.downlinkAcknowledged);
    std::vector<Bytes> got;
    const bool all = task_bench::WaitUntil([&] {
        for (Bytes& f : TakeDelivered()) { got.push_back(std::move(f)); }
        return got.size() >= down.size() && pcu.DownlinkDone();
    }, 300000, 100);
    EXPECT_TRUE(all) << got.size() << " of " << down.size() << " frames down, RR state " << +rr_test::State();
    EXPECT_EQ(got, down) << "frames whole, once and in order";
    task_bench::Sleep(1000);
    EXPECT_TRUE(TakeDelivered().empty()) << "a frame delivered twice";
    const ScriptedPcu::Counts& c = pcu.Seen();
    std::printf("uplink %u blocks (%u lost, %u with the TLLI), downlink %u blocks (%u lost, %u repeated), %u PUAN, %u PDAN\n",
                c.ulBlocks, c.ulLost, c.ulWithTlli, c.dlBlocks, c.dlLost, c.dlRepeats, c.puans, c.pdans);
    if (g_run.uplink) {
        EXPECT_GT(c.ulBlocksByCs[g_run.ulCs], c.ulBlocks / 2) << "most uplink blocks at the commanded scheme";
        // Contention resolution ends with the PCU's first acknowledgement, whatever RLU's state.
        EXPECT_LT(c.ulWithTlli, c.ulBlocks / 4) << "the TLLI still sent after contention resolution";
    }
    if (g_run.lossPercent != 0) { EXPECT_GT(c.ulLost + c.dlLost, 0u) << "the air lost nothing: the bitmaps went untested"; }
    Finish();
}

void RunOnPcu(const Run& run)
{
    l1_standin::ScriptedNetwork net;
    ScriptedPcu pcu(net, {.seed = run.seed, .lossPercent = run.lossPercent, .ulCs = run.ulCs});
    g_pcu = &pcu;
    g_run = run;
    g_rluQueue = 0xFF;
    l1_standin::Install(pcu, {.arfcn = rr_test::kServingArfcn, .camped = true});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
        sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
        sxs_StackTask(SXS_TASK_RLD, rld_TaskParse),
        sxs_StackTask(SXS_TASK_RLU, rlu_TaskParse),
        sxs_StackTask(SXS_TASK_LLC, kLlc),
        sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<kMmMbx>),
        sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<rr_test::kCcMbx>),
        sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<API_MBX>),
    };
    task_bench::RunOnNewChip({.stack = kStack, .scenario = Scenario, .limit = sim::Seconds(900)});
    g_pcu = nullptr;
}

TEST(RlcOverMac, AcknowledgedFramesBothWaysThroughALossyAir)
{
    struct Air {
        unsigned lossPercent;
        u32 seed;
    };
    for (const Air air : {Air{10, 1}, Air{10, 7}, Air{25, 3}}) {
        SCOPED_TRACE(testing::Message() << air.lossPercent << " % lost, seed " << air.seed);
        RunOnPcu({.lossPercent = air.lossPercent, .seed = air.seed, .uplink = true, .downlinkAcknowledged = true});
    }
}

// The uplink at the scheme the network commands once contention is resolved (the TLLI blocks in
// CS-1, the blocks not yet sent rebuilt at the new scheme), through a lossy air.
TEST(RlcOverMac, AcknowledgedUplinkAtEachCodingScheme)
{
    for (const u8 cs : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "CS-" << cs + 1);
        RunOnPcu({.lossPercent = 10, .seed = 5u + cs, .uplink = true, .downlinkAcknowledged = true, .ulCs = cs});
    }
}

TEST(RlcOverMac, UnacknowledgedDownlinkOnACleanAir)
{
    RunOnPcu({.lossPercent = 0, .seed = 1, .uplink = false, .downlinkAcknowledged = false});
}

TEST(RlcOverMac, UnacknowledgedFramesBothWaysOnACleanAir)
{
    RunOnPcu({.lossPercent = 0, .seed = 1, .uplink = true, .downlinkAcknowledged = false, .uplinkAcknowledged = false});
}

}  // namespace
