// The CS side of a combined attach through the real GPRS machine: an attach accepted for both
// domains leaves the CS machine IDLE and updated, with the TMSI the accept allocated stored on
// the card, and the completion confirms it.
#include <gtest/gtest.h>

#include "mm_ctx.h"
#include "mm_fsm.h"
#include "mmc_bench.h"
#include "mmp_bench.h"
#include "mmp_proc.h"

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

}  // namespace
