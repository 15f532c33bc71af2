// What the frame jobs make of block and burst results, on the booted firmware: blocks placed in
// the BCPU's result record as the BCPU leaves them, the indications and errors that reach the
// test tasks at RR's and LAPDm's mailboxes, and the serving cell's sums.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hal_critical_section.h"
#include "hx41_map.h"
#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_result.h"
#include "pal_context.h"
#include "spc_mailbox.h"
#include "sxr_jbsd.h"
#include "sxr_mem.h"

namespace {

using namespace l1_air;
using task_bench::Got;

constexpr u8 kBuffer = 2;
constexpr u16 kArfcn = 33;
// A buffer for the block in the BCPU's dual-port memory, as the BCPU program would point to it.
constexpr std::uint32_t kBlockAddress = HX_BCPU_DUALPORT_BASE + 0x3E00;

l1_Cell_t ServingCell(u8 rlChn, u8 rlCnt)
{
    l1_Cell_t c {};
    c.Arfcn = kArfcn;
    c.SimId = 0;
    c.Status = L1_CELL_SERVING;
    c.RLChn = rlChn;
    c.RLInit = 4;
    c.RLUp = 1;
    c.RLDwn = 1;
    c.RLCnt = rlCnt;
    return c;
}

// The BCPU's result for buffer kBuffer: a good block with these octets, or a bad one.
void PlaceBlock(bool good, u8 cs, std::vector<u8> octets)
{
    octets.resize(54, 0x2B);
    auto* data = reinterpret_cast<u8*>(HX_Cached(kBlockAddress));
    std::memcpy(data, octets.data(), octets.size());
    auto& r = g_mailbox.spc2pal.statWin.rx.nBlock[kBuffer];
    std::memset(&r, 0, sizeof r);
    r.bfi = good ? 0 : 1;
    r.cs = cs;
    r.bitTotal = 456;
    r.data[0] = good ? data : nullptr;
}

pal_NBurstRxWin_t Window(u16 arfcn = kArfcn, u8 burst = 3)
{
    pal_NBurstRxWin_t w {};
    w.Arfcn = arfcn;
    w.BufIdx = kBuffer;
    w.BstIdx = burst;
    w.RxBitMap = 1;
    return w;
}

struct BlockCase {
    const char* what;
    u8 chn;
    bool good;
    u8 cs;
    std::vector<u8> octets;
    u8 rlChn, rlCnt;
    u8 toMbx;              // where the indication goes, 0 none
    int errorCause;        // L1_ERROR_IND's cause, -1 none
    u8 rlCntAfter;
};
// Octets as TS 44.018 and TS 44.060 lay them out: pseudo length, protocol discriminator, type.
const BlockCase kBlockCases[] = {
    {"empty PAGING REQUEST TYPE 1 on the CCCH", L1_CCCH_ID, true, L1_CS1, {0x15, 0x06, 0x21, 0x00, 0x01, 0xF0},
     L1_PCH_ID, 2, 0, -1, 2},
    {"L2 fill frame on the CCCH", L1_CCCH_ID, true, L1_CS1, {0x01, 0x2B, 0x2B, 0x2B}, L1_PCH_ID, 2, 0, -1, 2},
    {"paging with an identity on the CCCH", L1_CCCH_ID, true, L1_CS1,
     {0x21, 0x06, 0x21, 0x00, 0x05, 0xF4, 0x12, 0x34, 0x56, 0x78}, L1_PCH_ID, 2, 3, -1, 2},
    {"IMMEDIATE ASSIGNMENT on the CCCH", L1_CCCH_ID, true, L1_CS1, {0x2D, 0x06, 0x3F, 0x03}, L1_PCH_ID, 2, 3, -1, 2},
    {"good SACCH block to LAPDm, counter up", L1_SACCH_ID, true, L1_CS1, {0x05, 0x20, 0x01, 0x03, 0x01}, L1_SACCH_ID, 2,
     4, -1, 3},
    {"good SACCH block, counter at its maximum", L1_SACCH_ID, true, L1_CS1, {0x05, 0x20, 0x01}, L1_SACCH_ID, 4, 4, -1, 4},
    {"bad SACCH block with counter left", L1_SACCH_ID, false, L1_CS1, {}, L1_SACCH_ID, 3, 0, -1, 2},
    {"bad SACCH block with counter exhausted: radio-link failure", L1_SACCH_ID, false, L1_CS1, {}, L1_SACCH_ID, 0, 0, 1,
     0},
    {"bad SACCH block with counter down to 1", L1_SACCH_ID, false, L1_CS1, {}, L1_SACCH_ID, 1, 0, -1, 0},
    {"bad PCH block with counter exhausted: downlink signalling failure", L1_PCH_ID, false, L1_CS1, {}, L1_PCH_ID, 0, 0,
     0, 0},
    {"bad BCCH block of a cell counting on the SACCH", L1_BCCH_ID, false, L1_CS1, {}, L1_SACCH_ID, 0, 0, -1, 0},
    {"PACKET DOWNLINK DUMMY CONTROL BLOCK", L1_PDCH_ID, true, L1_CS1, {0x40, 0x94, 0x2B}, L1_PCH_ID, 2, 0, -1, 2},
    {"packet control block in CS-1", L1_PDCH_ID, true, L1_CS1, {0x40, 0x24, 0x12}, L1_PCH_ID, 2, 3, -1, 2},
};

TEST(L1BlockResults, FiltersRoutesAndCountsAsTheChannelSays)
{
    AirBench bench;
    bench.Run([] {
        InitReq(0);
        task_bench::Sleep(20);
        for (const BlockCase& c : kBlockCases) {
            SCOPED_TRACE(c.what);
            task_bench::Received().clear();
            l1_Cell_t cell = ServingCell(c.rlChn, c.rlCnt);
            pal_NBurstRxWin_t win = Window();
            PlaceBlock(c.good, c.cs, c.octets);
            u8* payload = nullptr;
            {
                CriticalSection cs;   // the frame jobs use the same result record
                payload = l1s_GetNBlockResult(c.chn, &win, &cell, 0);
            }
            task_bench::Sleep(10);
            const auto inds = task_bench::Take(task_bench::Message(L1_DATA_IND));
            if (c.toMbx == 0) {
                EXPECT_TRUE(inds.empty());
            } else {
                ASSERT_EQ(inds.size(), 1u);
                EXPECT_EQ(inds[0].mbx, c.toMbx);
                EXPECT_EQ(inds[0].At(2), c.chn);
                const u8 offset = c.chn == L1_SACCH_ID ? 2 : 0;
                EXPECT_EQ(inds[0].At(18), offset) << "DataOffset";
                EXPECT_EQ(inds[0].At(16), 23) << "DataLen";
                EXPECT_EQ(inds[0].At(20), c.octets[0]);
            }
            EXPECT_EQ(payload != nullptr, c.good);
            const auto errors = task_bench::Take(task_bench::Message(L1_ERROR_IND));
            if (c.errorCause < 0) {
                EXPECT_TRUE(errors.empty());
            } else {
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_EQ(errors[0].mbx, 3);
                EXPECT_EQ(errors[0].At(0) | errors[0].At(1) << 8, kArfcn);
                EXPECT_EQ(errors[0].At(2), c.errorCause);
            }
            EXPECT_EQ(cell.RLCnt, c.rlCntAfter);
        }
    });
}

TEST(L1BlockResults, AnEmptyPagingBlockStepsThePagingQualityWithoutReachingRr)
{
    AirBench bench;
    bench.Run([] {
        InitReq(0);
        task_bench::Sleep(20);
        l1_Cell_t cell = ServingCell(L1_PCH_ID, 2);
        pal_NBurstRxWin_t win = Window();
        l1_Ctx.RxQulity[0] = 2;
        for (int block = 0; block < 2; ++block) {
            l1_Ctx.BlockSnr[0] = 100;   // four good bursts
            PlaceBlock(true, L1_CS1, {0x15, 0x06, 0x21, 0x00, 0x01});
            CriticalSection cs;
            u8* payload = l1s_GetNBlockResult(L1_PCH_ID, &win, &cell, 0);
            ASSERT_NE(payload, nullptr);
            // The paging job's own reference to the block.
            void* msg = payload - IL_MSG_DATA_START;
            _sxr_HFree(&msg);
        }
        EXPECT_EQ(l1_Ctx.RxQulity[0], 1) << "two good blocks: bad to medium";
        task_bench::Sleep(10);
        EXPECT_TRUE(task_bench::Of(task_bench::Message(L1_DATA_IND)).empty());
    });
}

TEST(L1BlockResults, ADataBlockOfAnotherTfiIsDroppedWhileTheDownlinkTbfIsSetUp)
{
    AirBench bench;
    bench.Run([] {
        InitReq(0);
        task_bench::Sleep(20);
        static l1_TBFCtx_t tbf {};
        tbf.TsAlloc[1] = 0x01;
        tbf.Tfi[1] = 5;
        tbf.FixedAllocSuspended = 1;
        l1_Cell_t cell = ServingCell(L1_PCH_ID, 2);
        pal_NBurstRxWin_t win = Window();
        struct Case { const char* what; u8 cs; std::vector<u8> octets; bool delivered; };
        // RLC/MAC downlink data header: payload type 00, then the TFI in octet 1 bits 1-5.
        const Case cases[] = {
            {"data block of the TBF's TFI", L1_CS2, {0x00, 5 << 1, 0x01}, true},
            {"data block of another TFI", L1_CS2, {0x00, 6 << 1, 0x01}, false},
            {"control block in CS-1", L1_CS1, {0x40, 0x24, 0x12}, true},
            {"control block in CS-2", L1_CS2, {0x40, 0x24, 0x12}, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            PlaceBlock(true, c.cs, c.octets);
            {
                CriticalSection cs;   // the task reads the job slots too
                l1_Ctx.TBFCtx = &tbf;
                l1_Ctx.Job[L1_DL_TBF_SETUP_JOB] = 20;   // a set-up job in its slot
                (void)l1s_GetNBlockResult(L1_PDCH_ID, &win, &cell, 0);
                l1_Ctx.Job[L1_DL_TBF_SETUP_JOB] = L1_NO_JOB;
                l1_Ctx.TBFCtx = nullptr;
            }
            task_bench::Sleep(10);
            EXPECT_EQ(task_bench::Take(task_bench::Message(L1_DATA_IND)).size(), c.delivered ? 1u : 0u);
        }
    });
}

// ---- Burst results, in a job of the test's own ----

l1_Cell_t g_cell;
pal_NBurstRxWin_t g_win;
u8 g_measType;

void BurstJob(void*)
{
    l1s_GetNBurstResult(&g_win, &g_cell, g_measType);
    sxr_AutoStop();
}
constexpr sxr_JbDesc_t kBurstJob {BurstJob, nullptr, "Burst result test", 0x30, 128, 200};

// One burst result with this SNR and level, handed to the job as the BCPU's interrupt would.
void OneBurst(u8 snr, u8 level, u16 arfcn)
{
    CriticalSection cs;   // no frame may start while the job waits for its result
    auto& r = g_mailbox.spc2pal.win[g_palCtx.FrameResult].rx.burstRes;
    r = {};
    r.snr = snr;
    r.pwr = static_cast<UINT8>(g_palCtx.Adc2dBmGain + g_palCtx.NBGain[g_palCtx.FrameResult] - level);
    g_win = Window(arfcn, 1);
    const u8 job = sxr_NewJob(&kBurstJob);
    sxr_StartJob(job, nullptr);
    sxr_RaiseJEvent(L1_EVT_EQUALIZATION, nullptr);
    sxr_FreeJob(job);
}

TEST(L1BurstResults, SnrSumSaturatesAndPowerControlKeepsTheBcchCarrierOut)
{
    AirBench bench;
    bench.Run([] {
        InitReq(0);
        task_bench::Sleep(20);
        g_cell = ServingCell(L1_PCH_ID, 2);
        g_measType = L1S_MEAS_FULL;
        l1_ServMeasCfg_t& m = l1_Ctx.ServMeasCfg[0];
        m.SNRCumul = 0xFFF0;
        OneBurst(30, 70, kArfcn + 1);
        EXPECT_EQ(m.SNRCumul, 0xFFFF);
        EXPECT_EQ(m.NbMeas, 1);
        EXPECT_EQ(m.MeasCumul, 70);
        OneBurst(30, 60, kArfcn + 1);
        EXPECT_EQ(m.SNRCumul, 0xFFFF);
        EXPECT_EQ(m.MeasMax, 60) << "the strongest level";
        EXPECT_EQ(m.MeasMin, 70);
        m.PwrC = 1;
        OneBurst(30, 50, kArfcn);   // on the BCCH carrier, sent at full power
        EXPECT_EQ(m.NbMeas, 2);
        EXPECT_EQ(m.MeasCumul, 130);
        OneBurst(30, 50, kArfcn + 1);
        EXPECT_EQ(m.NbMeas, 3);
        // The history of buffer kBuffer holds the last burst's level at byte 1 of the half.
        const l1_EquRes_t& h = l1_Ctx.EquRes[kBuffer];
        EXPECT_EQ((h.Pwr[h.WrIdx] >> 8) & 0xFF, 50u);
    });
}

}  // namespace
