// Location updating by the circuit-switched machine, MM in the booted kernel with the real
// "Sim" task: the request as tshark reads it, the accept stored on the card, the attempt counter
// with T3211 and T3212, and the reject causes.
#include <gtest/gtest.h>

#include "api_msg.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_tools.h"
#include "mmc_bench.h"
#include "mmc_proc.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "sxr_queu.h"
#include "sim_task.h"
#include "sxr_tim.h"
#include "tshark_peer.h"

namespace {

using namespace mmc_bench;

// LOCATION UPDATING ACCEPT (TS 24.008 9.2.13): LAI 001-01/0x0001, TMSI 0x12345678.
const Bytes kAcceptWithTmsi{0x05, 0x02, 0x00, 0xF1, 0x10, 0x00, 0x01, 0x17, 0x05, 0xF4, 0x12, 0x34, 0x56, 0x78};

// One updating up to the network's answer: the request, the connection.
Bytes UpdatingRequested(u32 limitMs = 2000)
{
    const auto req = Next(RR_CONNECT_REQ, limitMs);
    EXPECT_TRUE(req.has_value());
    if (!req) { return {}; }
    EXPECT_EQ(EstCause(*req), MMC_EST_LOCUP);
    ConnectCnf();
    EXPECT_EQ(State(), MMC_WNKRSP);
    return L3(*req);
}

// A test SIM's first updating in the test area, up to the network's answer.
Bytes FirstUpdatingRequested()
{
    OpenSim(kImsiTest);
    StartStack();
    Cell(kLaiTest);
    return UpdatingRequested();
}

TEST(MmcLocationUpdating, AcceptWithTmsiIsStoredOnTheCardAndConfirmed)
{
    RunMm([] {
        OpenSim(kImsiTest);
        StartStack();
        Cell(kLaiTest);
        const Bytes request = UpdatingRequested();
        // tshark reads the request as MM set it: a normal updating from the SIM's invalid LAI,
        // with the IMSI, no key.
        ExpectTsharkReadsTheSame({{"LOCATION UPDATING REQUEST", Gsmtap::DtapUplink, request,
                                   {{"gsm_a.dtap.msg_mm_type", "0x08"}, {"gsm_a.dtap.updating_type", "0"},
                                    {"gsm_a.dtap.ciphering_key_sequence_number", "7"}, {"e212.imsi", "001010123456789"},
                                    {"gsm_a.lac", "0xfffe"}}}});
        Forget();
        Air(kAcceptWithTmsi);
        const auto complete = Next(RR_DATA_REQ);
        ASSERT_TRUE(complete.has_value());
        EXPECT_EQ(L3(*complete), (Bytes{0x05, 0x1B}));   // TMSI REALLOCATION COMPLETE
        EXPECT_EQ(LocUpStatuses(), (std::vector<u8>{MMC_STA_UPDATED}));
        EXPECT_EQ(State(), MMC_WNKCMD);
        task_bench::Sleep(2000);   // the card's update, not waited for
        EXPECT_EQ(CardLoci(), (Bytes{0x12, 0x34, 0x56, 0x78, 0x00, 0xF1, 0x10, 0x00, 0x01, 0x0A, 0x00}));
        ReleaseInd();
        EXPECT_EQ(State(), MMC_IDLE);
        EXPECT_TRUE(TimerRunning(MMC_T3212_EXP));
        EXPECT_FALSE(TimerRunning(MMC_T3211_EXP));
    });
}


// Updating failures in one area: the network never answers and releases. The first three
// report "not updated" and retry after T3211; the fourth reports the counter exhausted, starts
// no T3211, and the idle entry starts T3212 instead.
TEST(MmcLocationUpdating, FourFailuresInOneAreaGiveUpUntilT3212)
{
    RunMm([] {
        OpenSim(kImsiTest);
        StartStack();
        Cell(kLaiTest);
        for (int attempt = 1; attempt <= 4; ++attempt) {
            SCOPED_TRACE(attempt);
            if (attempt > 1) {
                // T3211: 15 s after the failure, not a tick sooner.
                EXPECT_FALSE(Next(RR_CONNECT_REQ, 14900).has_value());
            }
            ASSERT_FALSE(UpdatingRequested().empty());
            ReleaseInd(RRD_REL_NORMAL);
            EXPECT_EQ(State(), MMC_IDLE);
            const std::vector<u8> statuses = LocUpStatuses();
            ASSERT_FALSE(statuses.empty());
            EXPECT_EQ(statuses.back(), attempt < 4 ? MMC_STA_NOT_UPDATED : MMC_STA_ATTEMPTS_OUT);
            EXPECT_EQ(TimerRunning(MMC_T3211_EXP), attempt < 4);
        }
        // T3212's first run is random within the cell's period (1 hour here); its expiry
        // brings a normal updating.
        ASSERT_TRUE(TimerRunning(MMC_T3212_EXP));
        EXPECT_LE(sxs_ExistTimer(mm_TimerIdForSim(MMC_T3212_EXP, kSim)), 10u * MMC_T3212_UNIT);
        const auto again = Next(RR_CONNECT_REQ, 3600 * 1000, 1000);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(L3(*again).at(2) & 0x03, MMC_LU_NORMAL);
    });
}

// A USIM without GSM access has no EF Kc. A failed updating resets the location data, and
// with it the key sequence number, which such a card has nowhere to keep: writing it there was
// refused, reported as a card error, and the stack interface closed the card, so the module
// stayed without service after the network's first silence.
TEST(MmcLocationUpdating, AUsimWithoutEfKcKeepsItsServiceThroughFailures)
{
    RunMm([] {
        OpenSim(kImsiTest, true);
        StartStack();
        Cell(kLaiTest);
        ASSERT_FALSE(UpdatingRequested().empty());
        ReleaseInd(RRD_REL_NORMAL);
        EXPECT_EQ(LocUpStatuses(), (std::vector<u8>{MMC_STA_NOT_UPDATED}));
        EXPECT_FALSE(Next(SIM_STATUS_ERROR_IND, 3000).has_value()) << "the card reported in error";
        EXPECT_NE(mmCtx[kSim].mmsimIf.SimStatus & MM_SIM_VALID_CS, 0);
        EXPECT_TRUE(Next(RR_CONNECT_REQ, 16000).has_value()) << "retried on T3211";
    });
}

// The network's reject causes: what RR and CC hear (the status and the cause itself), what happens to the SIM, the area and
// the attempt counter.
TEST(MmcLocationUpdating, RejectCauses)
{
    struct Case {
        const char* what;
        u8 cause;
        const Bytes* imsi;
        int failuresBefore;
        u8 status;
        bool simValid;
        bool areaForbidden;
        u8 attempts;
    };
    static const Case kCases[] = {
        {"IMSI unknown in HLR", 2, &kImsiOrdinary, 0, MMC_STA_SIM_INVALID, false, false, 0},
        {"illegal MS", 3, &kImsiOrdinary, 0, MMC_STA_SIM_INVALID, false, false, 0},
        {"PLMN not allowed", 11, &kImsiOrdinary, 0, MMC_STA_PLMN_NA, true, false, 0},
        {"LA not allowed", 12, &kImsiOrdinary, 0, MMC_STA_LA_NA, true, true, 0},
        {"LA not allowed, test SIM", 12, &kImsiTest, 0, MMC_STA_LA_NA_TEST_SIM, true, false, 0},
        {"roaming not allowed in this LA", 13, &kImsiOrdinary, 0, MMC_STA_ROAMING_NA, true, false, 0},
        {"no suitable cells in LA", 15, &kImsiOrdinary, 0, MMC_STA_NO_SUITABLE_CELL, true, false, 0},
        {"congestion, first time", 17, &kImsiOrdinary, 0, MMC_STA_NOT_UPDATED, true, false, 1},
        {"congestion after three failures", 17, &kImsiOrdinary, 3, MMC_STA_ATTEMPTS_OUT, true, false, 4},
        {"protocol error", 111, &kImsiOrdinary, 0, MMC_STA_ATTEMPTS_OUT, true, false, 5},
    };
    static const Case* c;
    for (const Case& each : kCases) {
        SCOPED_TRACE(each.what);
        c = &each;
        RunMm([] {
            const Bytes& lai = *c->imsi == kImsiTest ? kLaiTest : kLaiOther;
            OpenSim(*c->imsi);
            StartStack();
            Cell(lai);
            for (int i = 0; i < c->failuresBefore; ++i) {
                ASSERT_FALSE(UpdatingRequested(16000).empty());
                ReleaseInd(RRD_REL_NORMAL);
            }
            ASSERT_FALSE(UpdatingRequested(16000).empty());
            Forget();
            Air({0x05, 0x04, c->cause});
            EXPECT_EQ(LocUpReports(), (std::vector<std::vector<u8>>{{c->status, c->cause}}));
            EXPECT_EQ(State(), MMC_WNKCMD);
            const mm_Ctxt_t& ctx = mmCtx[kSim];
            EXPECT_EQ((ctx.mmsimIf.SimStatus & MM_SIM_VALID_CS) != 0, c->simValid);
            pMMCtx = &mmCtx[kSim];
            EXPECT_EQ(mm_GiveFLaiPtr(lai.data()) != nullptr, c->areaForbidden);
            EXPECT_EQ(ctx.mmcCtx.LUAttemptCter, c->attempts);
            // The area is listed once however often it is refused.
            if (c->areaForbidden) {
                mm_InsFLai(lai.data());
                EXPECT_EQ(sxr_QueueGetLoad(ctx.LaiQ), 1);
            }
            ReleaseInd();
            EXPECT_EQ(State(), MMC_IDLE);
        });
    }
}

TEST(MmcLocationUpdating, T3212FollowsTheCellsPeriodAndFiresOnTime)
{
    RunMm(
        [] {
            OpenSim(kImsiTest);
            StartStack();
            Cell(kLaiTest, RR_SERV_NORMAL, 1, 30);   // 3 hours
            ASSERT_FALSE(UpdatingRequested().empty());
            Air(kAcceptWithTmsi);
            ReleaseInd();
            ASSERT_EQ(State(), MMC_IDLE);
            Forget();
            // The full period after an accept: nothing a second before it, the periodic updating at it.
            for (int minutes = 0; minutes < 179; ++minutes) { task_bench::Sleep(60000); }
            task_bench::Sleep(59000);
            EXPECT_TRUE(task_bench::Of(task_bench::Message(RR_CONNECT_REQ)).empty());
            const auto periodic = Next(RR_CONNECT_REQ, 2000);
            ASSERT_TRUE(periodic.has_value());
            EXPECT_EQ(L3(*periodic).at(2) & 0x03, MMC_LU_PERIODIC);
            ConnectCnf();
            Air(kAcceptWithTmsi);
            ReleaseInd();
            ASSERT_TRUE(TimerRunning(MMC_T3212_EXP));
            // The cell stops periodic updating: T3212 stops.
            Cell(kLaiTest, RR_SERV_NORMAL, 1, 0, 21);
            EXPECT_FALSE(TimerRunning(MMC_T3212_EXP));
        },
        Card(), sim::Seconds(4 * 3600));
}

TEST(MmcLocationUpdating, LimitedServiceInIdleStaysWithoutUpdating)
{
    RunMm([] {
        ASSERT_FALSE(FirstUpdatingRequested().empty());
        Air(kAcceptWithTmsi);
        ReleaseInd();
        Forget();
        Cell(kLaiOther, RR_SERV_LIMITED);
        EXPECT_EQ(State(), MMC_IDLE);
        EXPECT_NE(mmCtx[kSim].mmcCtx.Flags & MMC_FLAG_NO_LU_DUE, 0);
        EXPECT_FALSE(Next(RR_CONNECT_REQ, 1000).has_value());
    });
}

// A stop while the network is answering an updating waits for the updating's end; then the
// IMSI detach goes on a connection of its own and the stop is confirmed.
TEST(MmcLocationUpdating, StopDuringUpdatingWaitsThenDetaches)
{
    RunMm([] {
        ASSERT_FALSE(FirstUpdatingRequested().empty());
        PostMm(kStkStopReq, {0});
        task_bench::Sleep(10);
        EXPECT_EQ(State(), MMC_WNKRSP);
        EXPECT_FALSE(Next(kStkStopCnf, 100).has_value());
        Air(kAcceptWithTmsi);
        ReleaseInd();
        const auto detach = Next(RR_CONNECT_REQ);
        ASSERT_TRUE(detach.has_value());
        EXPECT_EQ(EstCause(*detach), MMC_EST_OTHER);
        ExpectTsharkReadsTheSame({{"IMSI DETACH INDICATION", Gsmtap::DtapUplink, L3(*detach),
                                   {{"gsm_a.dtap.msg_mm_type", "0x01"}, {"3gpp.tmsi", "305419896"}}}});
        ConnectCnf();
        EXPECT_EQ(State(), MMC_WNKCMD);
        ReleaseInd();
        EXPECT_TRUE(Next(kStkStopCnf).has_value());
        EXPECT_EQ(State(), MMC_NULL);
    });
}

// A switch-off while the network is answering an updating: the device waits 5 s for the stack's
// stop, so neither T3210 (20 s) nor the wait for the network's release (10 s) may hold it. The
// updating gets the switch-off's time and no more; then the connection is given up and the stop
// confirmed, with no IMSI detach left time for: owed once the updating was accepted.
struct SwitchOffDuringUpdating {
    const char* what;
    bool accepted;   // the network accepts the updating but never releases the connection
    u8 imsiDetach;   // API_DETACH_ of the confirmation
};
const SwitchOffDuringUpdating kSwitchOffsDuringUpdating[] = {
    {"the network never answers", false, API_DETACH_NONE},
    {"the network accepts and never releases", true, API_DETACH_NOT_SENT},
};

TEST(MmcLocationUpdating, SwitchOffDuringUpdatingEndsWithinItsTime)
{
    for (const SwitchOffDuringUpdating& c : kSwitchOffsDuringUpdating) {
        SCOPED_TRACE(c.what);
        static const SwitchOffDuringUpdating* s_case;
        s_case = &c;
        RunMm([] {
            ASSERT_FALSE(FirstUpdatingRequested().empty());
            PostMm(kStkStopReq, {1});
            if (s_case->accepted) { Air(kAcceptWithTmsi); }
            Forget();
            ASSERT_TRUE(Next(RR_ABORT_REQ, 4100, 20).has_value()) << "the connection is held past the switch-off";
            ReleaseInd();
            std::optional<Got> cnf;   // the CS machine's, beside the GPRS machine's
            while ((cnf = Next(kStkStopCnf, 100)) && (cnf->At(0) & API_STOP_MM_CS) == 0) {}
            ASSERT_TRUE(cnf.has_value());
            EXPECT_EQ(cnf->At(1), s_case->imsiDetach);
            EXPECT_FALSE(Next(RR_CONNECT_REQ, 100).has_value()) << "no IMSI detach after the time";
            EXPECT_EQ(State(), MMC_NULL);
        });
    }
}

// A switch-off only shortens the wait it finds running, never lengthens it nor starts it again:
// T3210 with 2 s left still ends the updating at its own time, and the wait for the network's
// release that has already run out (the connection is being aborted) is not run a second time.
TEST(MmcLocationUpdating, SwitchOffBoundsOnlyARunningTimer)
{
    RunMm([] {
        ASSERT_FALSE(FirstUpdatingRequested().empty());
        task_bench::Sleep(18000);   // T3210 (20 s) has 2 s left
        PostMm(kStkStopReq, {1});
        Forget();
        EXPECT_FALSE(Next(RR_ABORT_REQ, 1900).has_value()) << "T3210 cut shorter than the switch-off needs";
        EXPECT_TRUE(Next(RR_ABORT_REQ, 200).has_value()) << "T3210 held past its own expiry";
    });
    RunMm([] {
        ASSERT_FALSE(FirstUpdatingRequested().empty());
        Air(kAcceptWithTmsi);
        ASSERT_EQ(State(), MMC_WNKCMD);
        Forget();
        ASSERT_TRUE(Next(RR_ABORT_REQ, 31000, 20).has_value()) << "the network's release never waited for";
        ASSERT_FALSE(TimerRunning(MMC_TWNKC_EXP));
        PostMm(kStkStopReq, {1});
        EXPECT_FALSE(Next(RR_ABORT_REQ, 5000, 20).has_value()) << "the ended wait started again";
        EXPECT_FALSE(TimerRunning(MMC_TWNKC_EXP));
        ReleaseInd();
        std::optional<Got> cnf;
        while ((cnf = Next(kStkStopCnf, 100)) && (cnf->At(0) & API_STOP_MM_CS) == 0) {}
        EXPECT_TRUE(cnf.has_value());
    });
}

}  // namespace
