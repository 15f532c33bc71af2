// The CS side of a combined attach through the real GPRS machine: an attach accepted for both
// domains leaves the CS machine IDLE and updated, with the TMSI the accept allocated stored on
// the card, and the completion confirms it.
#include <gtest/gtest.h>

#include <algorithm>

#include "il_window.h"
#include "mm_ctx.h"
#include "mm_fsm.h"
#include "mmc_bench.h"
#include "mmp_bench.h"
#include "mmc_proc.h"
#include "mmp_proc.h"
#include "rr_evt.h"
#include "tshark_peer.h"

namespace {

using namespace mmp_bench;

TEST(GmmCombined, AnAttachAcceptedForBothDomainsUpdatesTheCsSideWithItsTmsi)
{
    RunGmm([] {
        Start();
        GprsCell(kLai, 1, kNmoI);
        Post(MMP_ATTACH_REQ, {3});
        const auto req = NextGmm();
        ASSERT_TRUE(req.has_value());
        Sent(*req);
        mmc_bench::Forget();
        // Result 3 (combined), no MM cause, MS identity: TMSI 0x11223344 (TS 24.008 9.4.2).
        Dl(AttachAccept(0x03, true, {0x23, 0x05, 0xF4, 0x11, 0x22, 0x33, 0x44}));
        EXPECT_EQ(State(), MMP_REG);
        const auto complete = NextGmm();
        ASSERT_TRUE(complete.has_value());
        EXPECT_EQ(complete->l3, (Bytes{0x08, 0x03}));
        const mm_sim_t& s = mmCtx[mmc_bench::kSim].mmsimIf;
        EXPECT_EQ(mmc_Fsm[mmc_bench::kSim].CurState, MMC_STATE_BYTE_IDLE);
        EXPECT_EQ(s.LocUpStatus, MM_LOCUP_UPDATED);
        EXPECT_EQ(Bytes(s.Tmsi, s.Tmsi + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
        EXPECT_EQ(mmc_bench::LocUpStatuses(), std::vector<u8>{0});
        task_bench::Sleep(2000);   // the card's update, not waited for
        const Bytes loci = mmc_bench::CardLoci();
        ASSERT_EQ(loci.size(), 11u);
        EXPECT_EQ(Bytes(loci.begin(), loci.begin() + 9), (Bytes{0x11, 0x22, 0x33, 0x44, 0x62, 0xF2, 0x10, 0x00, 0x02}));
        EXPECT_EQ(loci[10], MM_LOCUP_UPDATED);
    });
}

// Attached for both domains in network mode I, then a CS connection for a short message up to
// the network's answer to its CM SERVICE REQUEST.
void CombinedThenCsConnection()
{
    Start();
    GprsCell(kLai, 1, kNmoI);
    AttachToReg(AttachAccept(0x03, true, {0x23, 0x05, 0xF4, 0x11, 0x22, 0x33, 0x44}));
    ASSERT_EQ(mmc_Fsm[mmc_bench::kSim].CurState, MMC_STATE_BYTE_IDLE);
    mmc_bench::PostMm(MM_ESTAB_REQ, {0x09, MM_CALL_SMS});
    ASSERT_TRUE(mmc_bench::Next(RR_CONNECT_REQ).has_value());
    mmc_bench::ConnectCnf();
    (void)RauStatuses();
}

// The network lost the CS registration (CM SERVICE REJECT cause 4): back in idle, GMM registers
// the IMSI again with a combined update instead of a location updating of the CS side.
TEST(GmmCombined, CmServiceRejectCause4LeavesTheImsiAttachToACombinedUpdate)
{
    RunGmm([] {
        CombinedThenCsConnection();
        mmc_bench::Air({0x05, 0x22, 0x04});
        mmc_bench::ReleaseInd();
        EXPECT_EQ(mmc_bench::State(), MMC_IDLE);
        const auto rau = NextGmm();
        ASSERT_TRUE(rau.has_value());
        ExpectTsharkReadsTheSame({{"ROUTING AREA UPDATE REQUEST (IMSI attach)", Gsmtap::DtapUplink, rau->l3,
                                   {{"gsm_a.dtap.msg_gmm_type", "0x08"}, {"gsm_a.gm.gmm.update_type", "2"}}}});
        EXPECT_EQ(State(), MMP_PIP);
        EXPECT_FALSE(mmc_bench::Next(RR_CONNECT_REQ, 500).has_value()) << "no location updating of its own";
    });
}

// A circuit-switched connection suspends GMM's LLC while it holds the radio. RR showed the cell
// while the connection was being set up (its packet transfer released), when only the CS machine
// took it, and need not show it again once the connection ends: the end resumes GMM's LLC all
// the same, so that SM's activation request goes to LLC instead of waiting for a cell
// indication that never comes.
TEST(GmmCoordination, TheEndOfACsConnectionResumesGmmsLlc)
{
    RunGmm([] {
        Start();
        GprsCell(kLai);
        AttachToReg();
        mmc_bench::PostMm(MM_ESTAB_REQ, {0x09, MM_CALL_SMS});
        ASSERT_TRUE(mmc_bench::Next(RR_CONNECT_REQ).has_value());
        GprsCell(kLai);
        mmc_bench::ConnectCnf();
        mmc_bench::ReleaseInd();
        ASSERT_EQ(mmc_bench::State(), MMC_IDLE);
        const Bytes activate{0x0A, 0x41, 0x05};   // SM's request, its last octets left out
        Post(MMP_DATA_REQ, il_BodyBytes({1}, activate, 41));
        const auto sm = NextGmm();
        ASSERT_TRUE(sm.has_value()) << "SM's message waits in GMM";
        EXPECT_EQ(sm->l3, activate);
    });
}

// An authentication reject on the CS side makes the card unusable for GPRS too.
TEST(GmmCombined, CsAuthenticationRejectInvalidatesTheGprsSide)
{
    RunGmm([] {
        CombinedThenCsConnection();
        mmc_bench::Air({0x05, 0x11});
        EXPECT_EQ(State(), MMP_NULL);
        const mm_sim_t& s = mmCtx[mmc_bench::kSim].mmsimIf;
        EXPECT_EQ(s.SimStatus & MM_SIM_READ, 0);
        EXPECT_EQ(s.RAUpStatus, MM_RAUP_RA_NA);
        EXPECT_EQ(Bytes(s.PTmsi, s.PTmsi + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
        const std::vector<u8> statuses = RauStatuses();
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), MMP_STA_SIM_INVALID), statuses.end());
        for (u32 t : {MMP_T3310_EXP, MMP_T3312_EXP, MMP_T3330_EXP}) { EXPECT_FALSE(Timer(t)); }
        mmc_bench::ReleaseInd();
        EXPECT_TRUE(NoGmm(2000)) << "no GPRS procedure with an invalid card";
    });
}

// A combined attach or update in network mode I that ends without an accept: the CS side takes
// the reject's cause, or the failure, as its own location updating would, and the registration
// status RR shows follows. A failed attempt leaves a CS side updated in the cell's location area
// as it is until the fifth; one updated elsewhere is no longer updated at once.
struct CombinedEndCase {
    const char* what;
    bool update;      // a combined update into kLai3 after a combined attach, else the attach
    u8 cause;         // of the reject; 17 (network failure) counts as an attempt failure
    int attempts;     // rejects given, each after its request
    u8 locUpStatus;   // the CS side's update status after them
    u8 status;        // the last status the CS side reported to RR
};
const Bytes kLai3{0x62, 0xF2, 0x10, 0x00, 0x03};   // 262-01, LAC 0x0003
const CombinedEndCase kCombinedEndCases[] = {
    {"attach rejected, illegal MS", false, 3, 1, MM_LOCUP_LA_NA, MMC_STA_SIM_INVALID},
    {"attach rejected, roaming not allowed in the LA", false, 13, 1, MM_LOCUP_LA_NA, MMC_STA_ROAMING_NA},
    {"attach failed five times", false, 17, 5, MM_LOCUP_NOT_UPDATED, MMC_STA_NOT_UPDATED},
    {"update rejected, LA not allowed", true, 12, 1, MM_LOCUP_LA_NA, MMC_STA_LA_NA},
    {"update failed once, into another LA", true, 17, 1, MM_LOCUP_NOT_UPDATED, MMC_STA_NOT_UPDATED},
};

TEST(GmmCombined, ARejectOrFailureIsTheCsSidesResultToo)
{
    for (const CombinedEndCase& c : kCombinedEndCases) {
        SCOPED_TRACE(c.what);
        static const CombinedEndCase* s_case;
        s_case = &c;
        RunGmm([] {
            const CombinedEndCase& c = *s_case;
            Start();
            GprsCell(kLai, 1, kNmoI);
            if (c.update) {
                AttachToReg(AttachAccept(0x03, true, {0x23, 0x05, 0xF4, 0x11, 0x22, 0x33, 0x44}));
                GprsCell(kLai3, 1, kNmoI);
            } else {
                Post(MMP_ATTACH_REQ, {3});
            }
            const mm_sim_t& s = mmCtx[mmc_bench::kSim].mmsimIf;
            for (int attempt = 1; attempt <= c.attempts; ++attempt) {
                const auto req = NextGmm(20000);
                ASSERT_TRUE(req.has_value()) << "attempt " << attempt;
                ASSERT_EQ(req->l3[1], c.update ? 0x08 : 0x01);
                // Update type, or attach type after the MS network capability (LV).
                const size_t type = c.update ? 2 : 3u + req->l3[2];
                ASSERT_GT(req->l3.size(), type);
                EXPECT_EQ(req->l3[type] & 0x07, c.update ? MMP_RAU_COMBINED : 0x03) << "combined";
                Sent(*req);
                if (attempt > 1) { EXPECT_EQ(s.LocUpStatus, MM_LOCUP_UPDATED) << "attempt " << attempt; }
                mmc_bench::Forget();
                Dl(c.update ? Bytes{0x08, 0x0B, c.cause, 0x00} : Bytes{0x08, 0x04, c.cause});
            }
            EXPECT_EQ(s.LocUpStatus, c.locUpStatus);
            const std::vector<u8> statuses = mmc_bench::LocUpStatuses();
            ASSERT_FALSE(statuses.empty());
            EXPECT_EQ(statuses.back(), c.status);
        });
    }
}

}  // namespace
