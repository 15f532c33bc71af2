// The "Layer 1" task in the booted kernel, with a recording task at RR's mailbox, the physical
// layer's double driving the frame interrupt from the chip's TCU, and doubles of the
// synchronisation handlers and of the near and monitoring jobs.
#include <gtest/gtest.h>

#include <algorithm>

#include "hal_critical_section.h"
#include "l1.h"
#include "l1_doubles.h"
#include "l1_idle.h"
#include "msg_head.h"
#include "pal_init.h"
#include "spc_mailbox.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_tksd.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using task_bench::Bytes;
using namespace l1_test;

constexpr u8 kRrMbx = 3;
constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_L1, l1_TaskParse),
    sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<kRrMbx>),
};

void RunL1(const std::function<void()>& scenario)
{
    ResetPalDouble();
    ResetJobDoubles();
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = scenario});
}

bool Called(const std::string& call)
{
    return std::ranges::find(PalCalls(), call) != PalCalls().end();
}

void InitReq(u32 sim, u8 bands, u8 total = 0)
{
    task_bench::Post(L1_MBX, L1_INIT_REQ, sim, {bands, total});
    task_bench::Sleep(100);
}

void ChangeState(u8 state, u32 sim)
{
    l1a_ASynchChangeState(L1_STATE_ARG(state, 0) | L1_STATE_ARG_SIM(sim));
    task_bench::Sleep(20);
}

TEST(L1Task, StartsThePhysicalLayerAndTheFrameClock)
{
    RunL1([] {
        task_bench::Sleep(1000);
        EXPECT_EQ(PalCalls().at(0), "init 0 10");   // global, GSM 900 + PCS 1900
        EXPECT_TRUE(Called("mask 0 14"));            // PCH, USF and equalisation causes
        EXPECT_NE(l1_Ctx.Job[L1_NEAR_JOB], L1_NO_JOB);
        EXPECT_EQ(JobStarts(), std::vector<std::string>{"near"});   // monitoring waits for L1_INIT_REQ
        // About 216 frames a second, each opened and closed once.
        EXPECT_GE(l1_Ctx.Fn, 210u);
        EXPECT_LE(l1_Ctx.Fn, 218u);
        EXPECT_EQ(l1_Ctx.T2, l1_Ctx.Fn % 26);
        EXPECT_EQ(l1_Ctx.T3, l1_Ctx.Fn % 51);
        EXPECT_LE(g_frameStarts - g_frameEnds, 1u);
    });
}

TEST(L1Task, ARepeatedInitRequestOnlyUpdatesTheBandMap)
{
    RunL1([] {
        task_bench::Sleep(20);
        InitReq(0, L1_BAND_EGSM900 | L1_BAND_DCS1800);
        EXPECT_EQ(l1_Ctx.InitDone[0], 1);
        EXPECT_EQ(l1_Ctx.BandMap[0], L1_RFBAND_GSM900 | L1_RFBAND_DCS1800);
        EXPECT_TRUE(Called("init 2 6"));
        EXPECT_EQ(JobStarts(), (std::vector<std::string>{"near", "monitoring 0", "near"}));
        const u8 monitoring = l1_Ctx.Job[L1_MONITORING_JOB];
        const size_t palCalls = PalCalls().size();

        InitReq(0, L1_BAND_PGSM900 | L1_BAND_PCS1900);
        EXPECT_EQ(l1_Ctx.BandMap[0], L1_RFBAND_GSM900 | L1_RFBAND_PCS1900);
        EXPECT_EQ(l1_Ctx.Job[L1_MONITORING_JOB], monitoring);
        EXPECT_EQ(JobStarts().size(), 3u);   // no job restarted
        const std::vector<std::string> since(PalCalls().begin() + palCalls, PalCalls().end());
        EXPECT_EQ(std::ranges::count_if(since, [](const std::string& c) { return c.starts_with("init"); }), 0);
        EXPECT_EQ(PalCalls().back(), "pcs 1");
    });
}

TEST(L1Task, BandMapsOfTheInitRequestTakeOneLowAndOneHighBand)
{
    struct Case { const char* what; u8 bands; u8 map; };
    const Case cases[] = {
        {"GSM 900 before GSM 850", L1_BAND_PGSM900 | L1_BAND_GSM850, L1_RFBAND_GSM900},
        {"E-GSM is GSM 900", L1_BAND_EGSM900, L1_RFBAND_GSM900},
        {"GSM 850 alone", L1_BAND_GSM850 | L1_BAND_RGSM900, L1_RFBAND_GSM850},
        {"DCS before PCS", L1_BAND_DCS1800 | L1_BAND_PCS1900, L1_RFBAND_DCS1800},
        {"quad band", 0xFF, L1_RFBAND_GSM900 | L1_RFBAND_DCS1800},
        {"GSM 450 and 480 are not served", L1_BAND_GSM450 | L1_BAND_GSM480, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(l1a_BandMapOfInitReq(c.bands), c.map);
    }
}

TEST(L1Task, AHighBandChangeInDedicatedModeWaitsForTheReturnToIdle)
{
    RunL1([] {
        task_bench::Sleep(20);
        InitReq(0, L1_BAND_EGSM900 | L1_BAND_DCS1800);
        ChangeState(L1_STATE_IDLE, 0);
        task_bench::Post(L1_MBX, L1_HIGBAND_CHANGE_REQ, 0, {0x80});
        task_bench::Sleep(20);
        EXPECT_EQ(l1_Ctx.BandMap[0], L1_RFBAND_GSM900 | L1_RFBAND_PCS1900);   // idle: at once

        ChangeState(L1_STATE_DEDICATED, 0);
        task_bench::Post(L1_MBX, L1_HIGBAND_CHANGE_REQ, 0, {0x40});
        task_bench::Sleep(20);
        EXPECT_EQ(l1_Ctx.BandMap[0], L1_RFBAND_GSM900 | L1_RFBAND_PCS1900);
        EXPECT_EQ(l1_Ctx.NewHighBand[0], 0x40);

        ChangeState(L1_STATE_IDLE, 0);
        EXPECT_EQ(l1_Ctx.BandMap[0], L1_RFBAND_GSM900 | L1_RFBAND_DCS1800);
        EXPECT_EQ(l1_Ctx.NewHighBand[0], 0);
    });
}

// A CCCH job of SIM 0 that asks, from inside its own frame, for SIM 0's return to null state,
// whose map stops and deletes that very job.
struct InsideJob {
    int frames = 0;
    bool ranOnAfterChange = false;
    u8 slotRightAfter = 0;
    int exitMode = -1;
};
InsideJob g_inside;
MsgHead_t g_cchReq = {L1_CCH_REQ, 0};

void ChangingJob(void*)
{
    for (;;) {
        sxr_WaitJDuration(1);
        if (++g_inside.frames == 3) {
            l1a_ChangeState(L1_STATE_ARG(L1_STATE_NULL, 0), 0);
            g_inside.ranOnAfterChange = true;
            g_inside.slotRightAfter = l1_Ctx.Job[L1_CCH_JOB];
        }
    }
}
void ChangingJobExit(void*, u8, u8 mode) { g_inside.exitMode = mode; }
const sxr_JbDesc_t kChangingJob = {ChangingJob, ChangingJobExit, "CchA job", L1_CCHA_JOB_ID, 250, 111};

TEST(L1Task, AStateChangeFromInsideAJobInTheMapLeavesItRunningUntilTheTaskStopsIt)
{
    g_inside = {};
    RunL1([] {
        task_bench::Sleep(20);
        InitReq(0, L1_BAND_EGSM900 | L1_BAND_DCS1800);
        ChangeState(L1_STATE_IDLE, 0);
        u8 job = 0;
        {
            CriticalSection cs;
            job = sxr_NewJob(&kChangingJob);
            l1_Ctx.Job[L1_CCH_JOB] = job;
            sxr_StartJob(job, &g_cchReq);
        }
        task_bench::Sleep(100);
        EXPECT_TRUE(g_inside.ranOnAfterChange);
        EXPECT_EQ(g_inside.slotRightAfter, job);   // untouched from inside the job
        EXPECT_EQ(g_inside.frames, 3);             // the task stopped it before its next frame
        EXPECT_EQ(l1_Ctx.Job[L1_CCH_JOB], L1_NO_JOB);
        EXPECT_EQ(g_inside.exitMode, SXR_JOB_DELETE);   // stopped while waiting for its next frame
        EXPECT_EQ(l1_Ctx.State[0], L1_STATE_NULL);
        EXPECT_NE(l1_Ctx.Job[L1_MONITORING_JOB], L1_NO_JOB);   // stopped, never deleted
        EXPECT_EQ(sxr_GetJobState(l1_Ctx.Job[L1_MONITORING_JOB]), SXR_STOPPED_JOB);
    });
}

TEST(L1Task, RequestsAreRoutedAndWhatIsNotServedIsFreed)
{
    RunL1([] {
        task_bench::Sleep(20);
        InitReq(1, L1_BAND_EGSM900 | L1_BAND_DCS1800);
        task_bench::Post(L1_MBX, L1_SYNCH_REQ, 1, {0x3E, 0, 60, 0, 0});
        task_bench::Post(L1_MBX, L1_STOP_SYNCH_REQ, 0, {0x3E, 0});
        task_bench::Post(L1_MBX, L1_SYNCH_UPDATE_REQ, 1, {0x3E, 0, 1, 0});
        // Later channel families, an unknown identifier, a SIM that does not exist, and the
        // packet channels that are never served: traced and freed.
        for (u32 id : {L1_POWER_REQ, L1_CCH_REQ, L1_CONNECT_REQ, L1_TBF_CFG_REQ, L1_PCCH_REQ, L1_PBCCH_REQ, 0x000200F0u}) {
            task_bench::Post(L1_MBX, id, 0, Bytes(16, 0));
        }
        task_bench::Post(L1_MBX, L1_SYNCH_REQ, 2, {0x3E, 0, 60, 0, 0});
        task_bench::PostEvent(L1_MBX, {0x40000001u, 0, 0, 0});   // a timer event: ignored
        task_bench::Post(L1_MBX, L1_ADJ_CELL_REPORT_REQ, 1, {1});
        for (int i = 0; i < 3; ++i) { task_bench::Post(L1_MBX, L1_TX_DISCARD_REQ, 0, Bytes(8, 0)); }
        task_bench::Sleep(50);
        EXPECT_EQ(SynchCalls(), (std::vector<std::string>{"synch 1", "stop synch 0", "synch update 1"}));
        EXPECT_EQ(l1_Ctx.AdjReport[1], 1);
        EXPECT_EQ(l1_Ctx.PDataPurgeReq & 2, 2);
        ASSERT_NE(l1_Ctx.TxDiscardReq, nullptr);
        ASSERT_NE(l1_Ctx.NextTxDiscardReq, nullptr);   // the third one was freed
        EXPECT_TRUE(task_bench::Received().empty());
        CriticalSection cs;
        for (Msg_t** kept : {&l1_Ctx.TxDiscardReq, &l1_Ctx.NextTxDiscardReq}) {
            void* block = *kept;
            *kept = nullptr;
            _sxr_HFree(&block);
        }
    });
}

// Messages queued for transmission, by queue; freed by the purges.
void QueueBlock(u8 queue)
{
    void* block = task_bench::NewMessage(L1_PDATA_BLOCK_ID, 0, Bytes(8, 0));
    ASSERT_TRUE(_sxr_QueueLast(block, queue, TRUE));
}

TEST(L1Task, InitialisingOneSimLeavesTheOtherSimsConnectionAlone)
{
    RunL1([] {
        task_bench::Sleep(20);
        InitReq(0, L1_BAND_EGSM900 | L1_BAND_DCS1800);
        ChangeState(L1_STATE_DEDICATED, 0);
        QueueBlock(l1_Sapi0FacchQueue);
        QueueBlock(l1_Sapi3Queue);
        QueueBlock(l1_PCtrlQueue);
        const size_t palCalls = PalCalls().size();
        InitReq(1, L1_BAND_EGSM900 | L1_BAND_DCS1800);
        const std::vector<std::string> since(PalCalls().begin() + palCalls, PalCalls().end());
        EXPECT_EQ(std::ranges::count_if(since, [](const std::string& c) { return c.starts_with("init"); }), 0);
        EXPECT_EQ(sxr_QueueGetLoad(l1_Sapi0FacchQueue), 1);   // SIM 0's connection keeps its frames
        EXPECT_EQ(sxr_QueueGetLoad(l1_Sapi3Queue), 1);
        EXPECT_EQ(sxr_QueueGetLoad(l1_PCtrlQueue), 0);        // no packet transfer to keep them for
        EXPECT_EQ(l1_Ctx.State[0], L1_STATE_DEDICATED);
        EXPECT_EQ(l1_Ctx.InitDone[1], 1);
        ChangeState(L1_STATE_NULL, 0);
        InitReq(1, L1_BAND_EGSM900, 1);   // a full one now purges them
        EXPECT_EQ(sxr_QueueGetLoad(l1_Sapi0FacchQueue), 0);
        EXPECT_EQ(sxr_QueueGetLoad(l1_Sapi3Queue), 0);
        EXPECT_EQ(PalCalls().back(), "init 3 2");
    });
}

TEST(L1Task, ReturningToIdleTwiceReplansTheNeighbourTimerOnce)
{
    RunL1([] {
        task_bench::Sleep(20);
        InitReq(0, L1_BAND_EGSM900);
        ChangeState(L1_STATE_IDLE, 0);
        ChangeState(L1_STATE_IDLE, 0);
        ChangeState(L1_STATE_SEARCH, 0);
        EXPECT_EQ(SynchCalls(), (std::vector<std::string>{"near timer 1", "near timer 1"}));
    });
}

TEST(L1Task, DeepSleepIsTakenOnlyWhenNothingIsDueAndNothingForbidsIt)
{
    struct Case { const char* what; u16 nearWait; u8 speedup, nearMode; bool cellList; u8 adjReport; bool sleeps; };
    const Case cases[] = {
        {"a job due within three frames", 2, 0, 0, false, 0, false},
        {"nothing due for 40 frames", 40, 0, 0, false, 0, true},
        {"fast neighbour reading", 40, 1, 0, false, 0, false},
        {"neighbour work in a busy SIM's free frames", 40, 0, 1, false, 0, false},
        {"adjacent-cell reports during RR's cell list", 40, 0, 0, true, 1, false},
        {"RR's cell list without adjacent-cell reports", 40, 0, 0, true, 0, true},
        {"adjacent-cell reports outside a cell list", 40, 0, 0, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunL1([&c] {
            g_nearWait = c.nearWait;
            SpeedupNearList = c.speedup;
            ZhiBoXing = c.cellList;
            task_bench::Sleep(200);   // the near job's double takes the new wait
            l1_Ctx.NearMode = c.nearMode;
            l1_Ctx.AdjReport[1] = c.adjReport;
            g_suspends = 0;
            task_bench::Sleep(500);
            EXPECT_EQ(g_suspends > 0, c.sleeps) << g_suspends;
            ZhiBoXing = false;
            SpeedupNearList = 0;
        });
    }
}

TEST(L1Task, TheFirstRequestAfterADeepSleepResumesTheFrameClockBeforeItIsHandled)
{
    RunL1([] {
        g_nearWait = 40;
        task_bench::Sleep(500);
        ASSERT_GT(g_suspends, 0u);
        task_bench::Post(L1_MBX, L1_ADJ_CELL_REPORT_REQ, 0, {1});
        task_bench::Sleep(50);
        EXPECT_EQ(l1_Ctx.AdjReport[0], 1);
        EXPECT_TRUE(Called("resume, AdjReport 0"));
    });
}

// A job that waits for the next frame's equalisation results.
bool g_equalised;
void WaitingForResults(void*)
{
    (void)sxr_WaitJEvent(L1_EVT_EQUALIZATION, SXR_NEXT_FRAME);
    g_equalised = true;
    for (;;) { sxr_WaitJDuration(10); }
}
const sxr_JbDesc_t kWaitingJob = {WaitingForResults, nullptr, "CchA job", L1_CCHA_JOB_ID, 250, 111};

TEST(L1Task, TheFrameStaysOpenUntilTheBcpuResultsAJobWaitsForArrive)
{
    g_equalised = false;
    RunL1([] {
        task_bench::Sleep(20);
        {
            CriticalSection cs;
            sxr_StartJob(sxr_NewJob(&kWaitingJob), nullptr);
        }
        const u32 starts = g_frameStarts;
        while (g_frameStarts == starts) { sxr_Sleep(1); }
        EXPECT_EQ(g_frameEnds + 1, g_frameStarts);   // left open at the frame interrupt
        {
            CriticalSection cs;   // as the BCPU interrupt runs
            l1s_DspIrq(MBOX_DSP_TASK_COMPLETE);
        }
        EXPECT_FALSE(g_equalised);
        EXPECT_EQ(g_frameEnds + 1, g_frameStarts);   // a cause layer 1 does not use only retries
        {
            CriticalSection cs;
            l1s_DspIrq(MBOX_DSP_EQUALIZATION_COMPLETE);
        }
        EXPECT_TRUE(g_equalised);
        EXPECT_EQ(g_frameEnds, g_frameStarts);       // closed once the job waits no more
    });
}

// The common box, asked as the jobs ask it in the frame interrupt: each case sets the box, the
// other SIM's next aims and modes, then SIM 0 asks.
TEST(L1Task, TheCommonBoxGivesTheRadioToOneSimAndPagingWinsUnlessTheOtherReadsInBcchMode)
{
    struct Case {
        const char* what;
        u8 owner;                 // the box before the request
        s32 otherPaging, otherBcch, otherCbch;   // frames to the other SIM's aims, -1 none
        u8 otherBcchMode;
        u8 kind;                  // what SIM 0 asks for
        s8 accessing;             // the SIM of a running random access, -1 none
        u8 granted;
        u8 ownerAfter;
    };
    constexpr u8 kFree = L1_COMBOX_FREE;
    static struct {
        MsgHead_t head;
        l1_RachOnReq_t body;
    } rachMsg {};
    const Case cases[] = {
        {"a free box and no aim of the other SIM", kFree, -1, -1, -1, 0, L1_BOX_PAGING, -1, 1, 0x00},
        {"the other SIM's paging in the same frames", kFree, 1, -1, -1, 0, L1_BOX_PAGING, -1, 1, 0x00},
        {"the other SIM reads in BCCH mode", kFree, 1, -1, -1, 1, L1_BOX_PAGING, -1, 0, kFree},
        {"an aim 6 frames ahead does not collide", kFree, 6, -1, -1, 1, L1_BOX_BCCH, -1, 1, 0x10},
        {"the other SIM's CBCH aim is ignored", kFree, -1, -1, 0, 0, L1_BOX_CBCH, -1, 1, 0x20},
        {"a BCCH read in BCCH mode needs no arbitration", kFree, 1, -1, -1, 1, L1_BOX_BCCH_MODE, -1, 1, 0x10},
        {"the accessing SIM reads its CCCH", kFree, 1, -1, -1, 1, L1_BOX_PAGING, 0, 1, 0x00},
        {"the other SIM reads nothing during an access", kFree, -1, -1, -1, 0, L1_BOX_PAGING, 1, 0, kFree},
        {"the accessing SIM's BCCH waits", kFree, -1, -1, -1, 0, L1_BOX_BCCH, 0, 0, kFree},
        {"an access job not started yet gives nothing", kFree, -1, -1, -1, 0, L1_BOX_PAGING, 2, 0, kFree},
        {"owned by the other SIM's paging", 0x01, -1, -1, -1, 0, L1_BOX_PAGING, -1, 0, 0x01},
        {"owned by the other SIM's BCCH", 0x11, -1, -1, -1, 0, L1_BOX_PAGING, -1, 0, 0x11},
        {"own paging lends it to own BCCH", 0x00, -1, -1, -1, 0, L1_BOX_BCCH, -1, 1, 0x10},
        {"a CBCH owner yields", 0x21, -1, -1, -1, 0, L1_BOX_PAGING, -1, 1, 0x00},
    };
    RunL1([&] {
        task_bench::Sleep(20);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            CriticalSection cs;   // the frame clock stands still, as inside a job
            l1_Ctx.ComBox.Owner = c.owner;
            l1s_UpdateAimFn(1, c.otherPaging, L1_BOX_PAGING);
            l1s_UpdateAimFn(1, c.otherBcch, L1_BOX_BCCH);
            l1s_UpdateAimFn(1, c.otherCbch, L1_BOX_CBCH);
            l1_Ctx.BcchMode[1] = c.otherBcchMode;
            // The job keeps its request's body, the head naming the SIM before it.
            rachMsg.head.SimId = static_cast<u32>(c.accessing & 1);
            l1_Ctx.Job[L1_RACH_JOB] = c.accessing >= 0 ? 0 : L1_NO_JOB;
            l1_Ctx.RachOnReq = c.accessing == 0 || c.accessing == 1 ? &rachMsg.body : nullptr;
            EXPECT_EQ(l1s_GetComBox(0, 1, c.kind), c.granted);
            EXPECT_EQ(l1_Ctx.ComBox.Owner, c.ownerAfter);
            EXPECT_EQ(l1_Ctx.ComBox.AimFn[0][c.kind & 0x0F], (l1_Ctx.Fn + 1) % L1_FN_MAX);
        }
        CriticalSection cs;
        // Only the owner frees the box; the initial box forgets the aim too.
        l1_Ctx.ComBox.Owner = 0x01;
        l1s_ReleaseBox(0, L1_BOX_PAGING);
        EXPECT_EQ(l1_Ctx.ComBox.Owner, 0x01);
        l1s_InitialBox(1, L1_BOX_PAGING);
        EXPECT_EQ(l1_Ctx.ComBox.Owner, L1_COMBOX_FREE);
        EXPECT_EQ(l1_Ctx.ComBox.AimFn[1][L1_BOX_PAGING], L1_NO_FN);
        l1_Ctx.Job[L1_RACH_JOB] = L1_NO_JOB;
        l1_Ctx.RachOnReq = nullptr;
        l1_Ctx.BcchMode[1] = 0;
    });
}

}  // namespace
