// TBF configuration and release through the "Layer 1" task in the booted kernel, with a recording
// task at RR's mailbox and the physical layer's double: when the configuration is confirmed, the
// multislot refusal, and the return to idle once the only TBF is released.
#include <gtest/gtest.h>

#include <cstring>

#include "l1.h"
#include "l1_doubles.h"
#include "l1_packet.h"
#include "sxr_jbsd.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace l1_tbf_task {

using task_bench::Bytes;
using task_bench::Message;

constexpr u8 kRrMbx = 3;
constexpr u8 kRluMbx = 12;
// Only layer 1 runs its real task. Recorders stand at the RR and RLU mailboxes so that scenarios
// can wait for what it sends.
constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_L1, l1_TaskParse),
    sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<kRrMbx>),
    sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<kRluMbx>),
};

void RunL1(const std::function<void()>& scenario)
{
    // The doubles are reset before the chip boots, so a scenario does not see what an earlier one
    // left in them.
    l1_test::ResetPalDouble();
    l1_test::ResetJobDoubles();
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = scenario});
}

void IdleSim0()
{
    task_bench::Sleep(20);
    task_bench::Post(L1_MBX, L1_INIT_REQ, 0, {L1_BAND_EGSM900 | L1_BAND_DCS1800, 0});
    task_bench::Sleep(100);
    // The idle state is set by a direct call instead of by camping on a cell. It comes after the
    // wait for L1_INIT_REQ to be handled, and the sleep after it lets the change take effect.
    l1a_ASynchChangeState(L1_STATE_ARG(L1_STATE_IDLE, 0) | L1_STATE_ARG_SIM(0));
    task_bench::Sleep(20);
}

// An air-interface timeslot bitmap: the most significant bit is timeslot 0.
u8 AirTs(std::initializer_list<u8> slots)
{
    u8 bits = 0;
    // Timeslot 2 is 0x20 in the request, but the context stores it as 1u << 2, the opposite bit
    // order.
    for (u8 t : slots) { bits = static_cast<u8>(bits | (0x80u >> t)); }
    return bits;
}

// Posts a dynamic-mode request for SIM 0. The bitmaps ul and dl are in air-interface order, and ta
// may be null, which leaves the timing advance out of the request.
void PostCfg(u8 bitmap, u8 ul, u8 dl, u16 st = L1_ST_NONE, const l1_GPTimAdv_t* ta = nullptr)
{
    l1_TBFCfgReq_t req {};
    req.TBFBitmap = bitmap;
    req.CmnAssgt.MacMode = L1_MAC_DYNAMIC;
    req.CmnAssgt.TsAlloc[0] = ul;
    req.CmnAssgt.TsAlloc[1] = dl;
    req.CmnAssgt.ST = st;
    // The bitmap tells which optional fields count. Both TFIs are flagged whatever the direction,
    // the starting time only when one is given.
    req.CmnAssgt.ParamBitmap = static_cast<u16>(L1_TBF_PAR_DL_TFI | L1_TBF_PAR_UL_TFI | (st != L1_ST_NONE ? L1_TBF_PAR_ST : 0));
    // Index 0 is the uplink and 1 the downlink. The two values differ, so a swap would show in the
    // check of Tfi[1].
    req.CmnAssgt.TFI[0] = 3;
    req.CmnAssgt.TFI[1] = 4;
    if (ta != nullptr) {
        req.CmnAssgt.GPTimAdv = *ta;
        req.CmnAssgt.ParamBitmap = static_cast<u16>(req.CmnAssgt.ParamBitmap | L1_TBF_PAR_TA);
    }
    Bytes body(sizeof(req));
    std::memcpy(body.data(), &req, sizeof(req));
    task_bench::Post(L1_MBX, L1_TBF_CFG_REQ, 0, body);
}

TEST(L1Tbf, ConfirmedAtOnceOrAtTheStartingTimeAndReleasedBackToIdle)
{
    RunL1([] {
        IdleSim0();
        // Read before the request is posted, so the difference below covers the whole time to the
        // confirmation.
        u32 fn = l1_Ctx.Fn;
        PostCfg(L1_TBF_DL, 0, AirTs({2}));
        auto cnf = task_bench::WaitFor(Message(L1_TBF_CFG_CNF, 0), 100, 1);
        ASSERT_TRUE(cnf);
        EXPECT_LE(l1_Ctx.Fn - fn, 1u) << "without starting time before the first frame";
        EXPECT_EQ(cnf->At(0), L1_TBF_DL);
        // About eight TDMA frames of 4.615 ms, because the confirmation can come before the set-up
        // job has run.
        task_bench::Sleep(40);
        EXPECT_EQ(l1_Ctx.State[0], L1_STATE_PACKET);
        EXPECT_EQ(l1_Ctx.SubState[0] & L1_SUBSTATE_PACKET, L1_SUBSTATE_PACKET);
        EXPECT_NE(l1_Ctx.Job[L1_PDCH_JOB], L1_NO_JOB);
        ASSERT_NE(l1_Ctx.TBFCtx, nullptr);
        EXPECT_EQ(l1_Ctx.TBFCtx->TsAlloc[1], 1u << 2);
        EXPECT_EQ(l1_Ctx.TBFCtx->Tfi[1], 4);
        EXPECT_EQ(l1_Ctx.Job[L1_DL_TBF_SETUP_JOB], L1_NO_JOB) << "the set-up job deletes itself";

        // An uplink TBF beside it, 40 frames ahead.
        fn = l1_Ctx.Fn;
        // The starting time is a reduced frame number, so the sum must wrap at L1_RFN_MAX. Forty
        // frames last about 185 ms, hence the longer wait for the confirmation.
        PostCfg(L1_TBF_UL | L1_TBF_DYN, AirTs({2}), 0, static_cast<u16>((l1_Ctx.RFn + 40) % L1_RFN_MAX));
        cnf = task_bench::WaitFor(Message(L1_TBF_CFG_CNF, 0), 1000, 1);
        ASSERT_TRUE(cnf);
        // The window allows four frames either side of the 40 asked for.
        EXPECT_GE(l1_Ctx.Fn - fn, 36u) << "with a starting time once it is reached";
        EXPECT_LE(l1_Ctx.Fn - fn, 44u);
        EXPECT_EQ(l1_Ctx.TBFCtx->TsAlloc[0], 1u << 2);

        // Releasing one direction must clear its timeslots and keep the context, which the
        // downlink still uses.
        task_bench::Post(L1_MBX, L1_TBF_REL_REQ, 0, {L1_TBF_UL});
        task_bench::Sleep(100);
        EXPECT_EQ(l1_Ctx.State[0], L1_STATE_PACKET) << "the downlink TBF remains";
        ASSERT_NE(l1_Ctx.TBFCtx, nullptr);
        EXPECT_EQ(l1_Ctx.TBFCtx->TsAlloc[0], 0);
        EXPECT_TRUE(task_bench::WaitFor(Message(L1_PDATA_PURGE_IND, 0), 20)) << "the uplink's data queue is purged";

        // With the last TBF gone the context goes too, and neither the PDCH job nor the release
        // job itself may remain.
        task_bench::Post(L1_MBX, L1_TBF_REL_REQ, 0, {L1_TBF_DL});
        task_bench::Sleep(100);
        EXPECT_EQ(l1_Ctx.State[0], L1_STATE_IDLE);
        EXPECT_EQ(l1_Ctx.TBFCtx, nullptr);
        EXPECT_EQ(l1_Ctx.Job[L1_PDCH_JOB], L1_NO_JOB);
        EXPECT_EQ(l1_Ctx.Job[L1_TBF_RELEASE_JOB], L1_NO_JOB);
    });
}

TEST(L1Tbf, AnAllocationBeyondTheMultislotClassIsNotApplied)
{
    RunL1([] {
        IdleSim0();
        // Four up and four down make eight slots against the five that class 12 allows. Both
        // directions come in one request, and neither is set up.
        PostCfg(L1_TBF_UL | L1_TBF_DL, AirTs({1, 2, 3, 4}), AirTs({0, 1, 2, 3}));
        EXPECT_FALSE(task_bench::WaitFor(Message(L1_TBF_CFG_CNF, 0), 100));
        EXPECT_EQ(l1_Ctx.State[0], L1_STATE_IDLE);
        EXPECT_EQ(l1_Ctx.TBFCtx, nullptr);
        EXPECT_EQ(l1_Ctx.SubState[0] & L1_SUBSTATE_PACKET, 0);
        EXPECT_EQ(l1_Ctx.Job[L1_UL_TBF_SETUP_JOB], L1_NO_JOB);
    });
}

TEST(L1Tbf, TheTimingAdvanceChannelStopsWithoutATimeslotAmongTheFourFromTheBase)
{
    RunL1([] {
        IdleSim0();
        // The downlink's only timeslot is 0, so the base is 0 and the four from it are 0-3.
        // Timeslot 6 lies outside.
        const l1_GPTimAdv_t outside {L1_TA_UNKNOWN, {0, 3}, {0xFF, 6}, 0};
        PostCfg(L1_TBF_DL, 0, AirTs({0}), L1_ST_NONE, &outside);
        ASSERT_TRUE(task_bench::WaitFor(Message(L1_TBF_CFG_CNF, 0), 100));
        task_bench::Sleep(40);
        // The identifier is kept because the later request must restart this same job, not create
        // another.
        const u8 job = l1_Ctx.Job[L1_PTCCH_JOB];
        ASSERT_NE(job, L1_NO_JOB);
        EXPECT_EQ(sxr_GetJobState(job), SXR_STOPPED_JOB) << "timeslot 6 is not within 0-3";

        l1_PwrCtrlTAReq_t req {};
        req.ParamBitmap = L1_TBF_PAR_TA;
        req.GPTimAdv = {L1_TA_UNKNOWN, {0, 3}, {0xFF, 2}, 0};
        Bytes body(sizeof(req));
        std::memcpy(body.data(), &req, sizeof(req));
        task_bench::Post(L1_MBX, L1_PWRCTRL_TA_REQ, 0, body);
        task_bench::Sleep(40);
        EXPECT_EQ(sxr_GetJobState(job), SXR_WAIT_DURATION_JOB) << "a timeslot within them starts it again";
        EXPECT_EQ(l1_Ctx.TBFCtx->GPTimAdv.TAValue, L1_TA_UNKNOWN) << "255 keeps the timing advance";
        task_bench::Post(L1_MBX, L1_TBF_REL_REQ, 0, {L1_TBF_DL});
        task_bench::Sleep(100);
        EXPECT_EQ(l1_Ctx.Job[L1_PTCCH_JOB], L1_NO_JOB);
    });
}

TEST(L1Tbf, UplinkPowerFollowsTheOpenLoopRuleWithinTheMaximum)
{
    // Static because the layer-1 context stores a pointer to it. GSM power levels run backwards: a
    // lower number is more power, so a maximum of 5 means no level below 5.
    static l1_PMeasCtrlReq_t params {};
    params.TxPwrMax = 5;
    RunL1([] {
        IdleSim0();
        l1_Ctx.PMeasCtrlReq[0] = &params;
        l1_Ctx.ServMeasCfg[0].C = 70u << 15;   // -70 dBm
        PostCfg(L1_TBF_DL, 0, AirTs({0}));
        ASSERT_TRUE(task_bench::WaitFor(Message(L1_TBF_CFG_CNF, 0), 100));
        // alpha 1.0: 1.0 x (-70 + 48) dB is 11 levels below the gamma, plus the band's 2 levels.
        l1_PwrCtrlTAReq_t req {};
        req.ParamBitmap = L1_TBF_PAR_PWR;
        // 22 dB is 11 steps of 2 dB, so gamma 20 gives 20 - 11 + 2 = 11. Gamma 0 gives -9, held at
        // 5; gamma 40 gives 31, held at 19; and 255 is taken as 0, which again ends at 5.
        req.PwrCtrl = {10, {20, 0, 40, 255, 255, 255, 255, 255}};
        Bytes body(sizeof(req));
        std::memcpy(body.data(), &req, sizeof(req));
        task_bench::Post(L1_MBX, L1_PWRCTRL_TA_REQ, 0, body);
        task_bench::Sleep(20);
        const u8* power = l1_Ctx.ServMeasCfg[0].TxPower;
        EXPECT_EQ(power[0], 11);
        EXPECT_EQ(power[1], 5) << "not above the maximum";
        EXPECT_EQ(power[2], 19) << "not below the band's lowest";
        EXPECT_EQ(power[3], 5) << "an unknown gamma counts 0";
        task_bench::Post(L1_MBX, L1_TBF_REL_REQ, 0, {L1_TBF_DL});
        task_bench::Sleep(100);
        l1_Ctx.PMeasCtrlReq[0] = nullptr;
    });
}

TEST(L1Tbf, TheChannelQualityReportMarksTimeslotsWithoutEnoughInterferenceSamples)
{
    RunL1([] {
        IdleSim0();
        {
            l1_ServMeasCfg_t& m = l1_Ctx.ServMeasCfg[0];
            m.C = 70u << 15;              // -70 dBm
            // This 5 lies between the two sample counts below: 6 is enough and 4 is not.
            m.IntvF = 5;
            m.Int[2] = 80 * 256;          // -80 dBm of interference, enough samples
            m.Intn[2] = 6;
            m.Int[3] = 60 * 256;          // too few samples
            m.Intn[3] = 4;
            // The reported variance is the mean, 100 / 4 = 25.
            m.BlVarCumul = 100;
            m.NbBlVar = 4;
            m.WrongBitCumul = 0;
            m.TotalBit = 4560;
        }
        task_bench::Post(L1_MBX, L1_CHN_QUALITY_REQ, 0, {});
        const auto ind = task_bench::WaitFor(Message(L1_CHN_QUALITY_IND, 0), 100);
        ASSERT_TRUE(ind);
        EXPECT_EQ(ind->At(0), 0) << "RXQUAL";
        EXPECT_EQ(ind->At(1), 25) << "signal variance";
        EXPECT_EQ(ind->At(2), 1u << 2) << "valid interference";
        // The interference is 10 dB below the signal, which in steps of 2 dB is 5. Timeslots
        // without a valid measurement report 255. These eight octets fill positions 3-10, so RXLEV
        // follows at 11.
        for (u8 tn = 0; tn < 8; ++tn) { EXPECT_EQ(ind->At(3 + tn), tn == 2 ? 5 : 255) << "timeslot " << int(tn); }
        // RXLEV counts in dB from -110 dBm: -70 gives 40.
        EXPECT_EQ(ind->At(11), 40) << "RXLEV";
        EXPECT_EQ(l1_Ctx.ServMeasCfg[0].NbBlVar, 0) << "sums start again";
        EXPECT_EQ(l1_Ctx.ServMeasCfg[0].TotalBit, 0);
    });
}

}  // namespace l1_tbf_task
