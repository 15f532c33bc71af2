// The circuit-switched machine and GMM of one SIM acting on each other, MM in the booted kernel
// with the real CS machine and "Sim" task: a dedicated connection suspends LLC of both SIMs and
// the idle entry gives the other SIM its LLC back; the result of a combined GMM procedure
// updates the CS side, on the card too.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "itf_llc.h"
#include "mm_coord.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mmc_bench.h"
#include "mmc_proc.h"
#include "rr_evt.h"
#include "rr_nas.h"

namespace {

using namespace mmc_bench;

// LOCATION UPDATING ACCEPT (TS 24.008 9.2.13): LAI 001-01/0x0001, no identity.
const Bytes kAccept{0x05, 0x02, 0x00, 0xF1, 0x10, 0x00, 0x01};

// LLC_SUSPEND_REQ and LLC_RESUME_REQ that reached LLC, as {identifier, SIM}, taken out.
std::vector<std::pair<u32, u32>> LlcOrders()
{
    task_bench::Sleep(10);
    std::vector<std::pair<u32, u32>> out;
    for (const Got& g : task_bench::Take(task_bench::ToMailbox(MM_LLC_MBX))) {
        if (g.id == LLC_SUSPEND_REQ || g.id == LLC_RESUME_REQ) { out.push_back({g.id, g.sim}); }
    }
    return out;
}
using Orders = std::vector<std::pair<u32, u32>>;

bool g_sim1SuspendedItself;

void ConnectionAndBackToIdle()
{
    OpenSim(kImsiTest);
    mmCtx[1].mmpCtx.FlagsSusp = g_sim1SuspendedItself ? 1 : 0;
    StartStack();
    Cell(kLaiTest);
    ASSERT_TRUE(Next(RR_CONNECT_REQ).has_value());
    EXPECT_EQ(State(), MMC_WRRCX);
    if (g_sim1SuspendedItself) {
        EXPECT_EQ(LlcOrders(), (Orders{{LLC_SUSPEND_REQ, 0}})) << "SIM 1's LLC is already held";
    } else {
        EXPECT_EQ(LlcOrders(), (Orders{{LLC_SUSPEND_REQ, 0}, {LLC_SUSPEND_REQ, 1}}));
    }
    ConnectCnf();
    Air(kAccept);
    ReleaseInd();
    EXPECT_EQ(State(), MMC_IDLE);
    if (g_sim1SuspendedItself) {
        EXPECT_EQ(LlcOrders(), Orders{}) << "SIM 1 resumes its own LLC";
        EXPECT_EQ(mmCtx[1].mmpCtx.FlagsSusp, 1);
    } else {
        EXPECT_EQ(LlcOrders(), (Orders{{LLC_RESUME_REQ, 1}}));
        EXPECT_EQ(mmCtx[1].mmpCtx.FlagsSusp, 0);
    }
    // This SIM's own LLC waits for GMM, which resumes it once it knows the cell again.
    EXPECT_EQ(mmCtx[0].mmpCtx.FlagsSusp & 1, 1);
}

TEST(MmCoordination, ACsConnectionOnSim0SuspendsSim1sLlcUntilIdleUnlessSim1HeldItItself)
{
    for (const bool itself : {false, true}) {
        SCOPED_TRACE(itself ? "SIM 1 had suspended its LLC" : "SIM 1's LLC running");
        g_sim1SuspendedItself = itself;
        RunMm(ConnectionAndBackToIdle);
    }
}

// The combined results, applied by the MM task as GMM applies them.
struct CombCase {
    const char* what;
    u16 cause;
    bool completion;             // mmc_mmpCombResult's result
    std::vector<u8> statuses;    // RR_LOCUP_STA to RR
    u8 locUpStatus;
    Bytes loci;                  // EF LOCI on the card afterwards; empty: as before
    bool simValid;
};
const Bytes kTmsi{0xF4, 0x11, 0x22, 0x33, 0x44};
const CombCase kCombCases[] = {
    {"accepted for both: updated, the new TMSI on the card", MMP_COMB_SUCCESS, true, {MMC_STA_UPDATED}, MM_LOCUP_UPDATED,
     {0x11, 0x22, 0x33, 0x44, 0x00, 0xF1, 0x10, 0x00, 0x03, 0x0A, 0x00}, true},
    {"16, MSC not reachable: not updated reported only", 16, false, {MMC_STA_NOT_UPDATED}, MM_LOCUP_UPDATED, {}, true},
    {"a cause no rule names: an attempt failure, no stop", 200, false, {MMC_STA_NOT_UPDATED}, MM_LOCUP_NOT_UPDATED,
     {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF1, 0x10, 0xFF, 0xFE, 0x00, 0x01}, true},
    {"3, illegal MS: SIM invalid", 3, false, {MMC_STA_SIM_INVALID}, MM_LOCUP_LA_NA, {}, false},
};
const CombCase* g_comb;
std::function<void()> g_inMm;
u8 RunInMm()
{
    g_inMm();
    return 0;
}

void CombinedResult()
{
    OpenSim(kImsiTest, false, kLaiTest, true);
    StartStack();
    Cell(kLaiTest, RR_SERV_NORMAL, 0);   // updated here, no IMSI attach asked: no updating
    EXPECT_EQ(State(), MMC_IDLE);
    (void)LocUpStatuses();
    // The GPRS machine's place taken by one transition that runs the step in the MM task.
    static const FsmEvtFunc_t kRow[] = {{&mmp_RestartProcEvt, RunInMm}};
    static FsmState_t states[MMP_STATE_NB];
    states[0] = {"GENE", 1, kRow, nullptr, FSM_NEXT_ANY};
    for (u8 s = 1; s < MMP_STATE_NB; ++s) { states[s] = {"ANY", 0, nullptr, nullptr, FSM_NEXT_ANY}; }
    const FsmState_t* real = mmp_Fsm[kSim].StateList;
    mmp_Fsm[kSim].StateList = states;
    static bool completion;
    g_inMm = [] {
        const u8 lai3[5] = {0x00, 0xF1, 0x10, 0x00, 0x03};
        const mmp_mmcCombRes_t r{g_comb->cause, MMP_COMB_RA_LA, static_cast<u8>(kTmsi.size()), lai3, kTmsi.data()};
        completion = mmc_mmpCombResult(&r);
    };
    completion = !g_comb->completion;
    PostMm(MMP_RESTART_PROC, {0});
    task_bench::Sleep(10);
    EXPECT_EQ(completion, g_comb->completion);
    EXPECT_EQ(LocUpStatuses(), g_comb->statuses);
    EXPECT_EQ(mmCtx[kSim].mmsimIf.LocUpStatus, g_comb->locUpStatus);
    EXPECT_EQ((mmCtx[kSim].mmsimIf.SimStatus & MM_SIM_VALID_CS) != 0, g_comb->simValid);
    EXPECT_EQ(State(), MMC_IDLE);
    task_bench::Sleep(2000);   // the card's update, not waited for
    if (!g_comb->loci.empty()) { EXPECT_EQ(CardLoci(), g_comb->loci); }
    mmp_Fsm[kSim].StateList = real;
}

TEST(MmCoordination, ACombinedResultUpdatesTheCsSideAndAnUnlistedCauseIsAFailedAttempt)
{
    for (const CombCase& c : kCombCases) {
        SCOPED_TRACE(c.what);
        g_comb = &c;
        RunMm(CombinedResult);
    }
}

}  // namespace
