// SIM open and close with the real "Sim" task and card model: what MM reads of the card, the
// GPRS data it keeps in memory for a card without GPRS files, and a card that cannot be read.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "api_msg.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_harness.h"
#include "mm_sim_io.h"
#include "sap_cust.h"
#include "sim_task.h"

namespace {

using namespace mm_test;

const Bytes kImsi = {0x08, 0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98};      // 001010123456789
const Bytes kOtherImsi = {0x08, 0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x99};

Bytes Of(const u8* p, size_t n) { return Bytes(p, p + n); }

// Opens the SIM as the stack interface task does, and waits until MM has read it.
void OpenSim(u32 sim, bool usim = false)
{
    Bytes open(STK_SIM_OPEN_IND_SIZE, 0);
    open[offsetof(api_SimOpenInd_t, SimStatus)] = usim ? 1 : 0;
    Post(MM_MBX, STK_SIM_OPEN_IND, sim, open);
    EXPECT_EQ(WaitFor(STK_SIM_OPEN_IND, sim, 5000).mbx, MM_RR_MBX) << "passed on to RR";
    Sleep(500);
}

TEST(MmSimOpen, ACardWithoutGprsFilesKeepsItsGprsDataInMemoryAndAnotherCardGetsNone)
{
    RunMm(
        [] {
            std::memset(GsimUnaware, 0, SXS_GSIM_UNAWARE_BYTES);
            OpenCard(0, false);
            OpenSim(0);
            const mm_sim_t& s = mmCtx[0].mmsimIf;
            EXPECT_EQ(Of(s.Imsi, 9), kImsi);
            EXPECT_EQ(Of(s.Tmsi, 11), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF1, 0x10, 0x00, 0x00, 0xFF, 0x01}));
            EXPECT_EQ(s.CKSN, 7);
            EXPECT_EQ(s.SimStatus, MM_SIM_VALID_CS | MM_SIM_READ);
            EXPECT_EQ(TakeRan(), (std::vector<Ran>{{"mmp_0_Fsm", 0, "STK_SIM_OPEN_IND"}, {"mmc_0_Fsm", 0, "STK_SIM_OPEN_IND"}}));
            // No GPRS files (the service table is 8 octets): invalid GPRS data, kept in memory.
            EXPECT_EQ(s.GPRSCKSN, 7);
            EXPECT_EQ(Of(s.RAI, 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFE}));
            EXPECT_EQ(s.RAUpStatus, MM_RAUP_NOT_UPDATED);
            EXPECT_EQ(Of(GsimUnaware, 9), kImsi);
            // GPRS registers this card: its location and key go to memory, then the card comes back.
            const u8 loci[14] = {0x11, 0x22, 0x33, 0x44, 0x01, 0x02, 0x03, 0x00, 0xF1, 0x10, 0x00, 0x01, 0x07, 0x00};
            std::memcpy(&GsimUnaware[18], loci, sizeof loci);
            GsimUnaware[17] = 3;
            Post(MM_MBX, STK_SIM_CLOSED_IND, 0, {});
            Sleep(20);
            EXPECT_EQ(mmCtx[0].mmsimIf.SimStatus, 0);
            OpenSim(0);
            EXPECT_EQ(Of(s.PTmsi, 14), Of(loci, 14)) << "the same card keeps its GPRS location";
            EXPECT_EQ(s.GPRSCKSN, 3);
            // Another card without GPRS files gets none of it.
            OpenCard(1, false);
            OpenSim(1);
            const mm_sim_t& other = mmCtx[1].mmsimIf;
            EXPECT_EQ(Of(other.Imsi, 9), kOtherImsi);
            EXPECT_EQ(Of(other.PTmsi, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
            EXPECT_EQ(other.GPRSCKSN, 7);
            EXPECT_EQ(Of(GsimUnaware, 9), kOtherImsi);
            EXPECT_EQ(Of(&GsimUnaware[18], 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF})) << "the memory is the new card's own";
            EXPECT_TRUE(Take(MM_API_MBX).empty()) << "no SIM error";
        },
        {Card(), Card({{"08 09 10 10 10 32 54 76 98", "08 09 10 10 10 32 54 76 99"}})});
}

// The simulator's default card is such a USIM: no GSM access directory, so no EF Kc (the card
// answers 6A82). It holds no key yet, and is no less usable for that.
TEST(MmSimOpen, AUsimWithoutGsmAccessHoldsNoKeyAndStaysUsable)
{
    RunMm(
        [] {
            OpenCard(0, true);
            OpenSim(0, true);
            const mm_sim_t& s = mmCtx[0].mmsimIf;
            EXPECT_EQ(Of(s.Imsi, 9), kImsi);
            EXPECT_EQ(s.CKSN, 7) << "no key";
            EXPECT_EQ(s.SimStatus, MM_SIM_VALID_CS | MM_SIM_USIM | MM_SIM_READ | MM_SIM_NO_KC);
            EXPECT_EQ(TakeRan(), (std::vector<Ran>{{"mmp_0_Fsm", 0, "STK_SIM_OPEN_IND"}, {"mmc_0_Fsm", 0, "STK_SIM_OPEN_IND"}}));
            EXPECT_TRUE(Take(MM_API_MBX).empty()) << "no SIM error";
        },
        {Card()});
}

TEST(MmSimOpen, ACardThatCannotBeReadIsReportedAndLeftUnusable)
{
    RunMm(
        [] {
            // Reset, but PIN 1 not given: the card refuses to read its files.
            Post(MM_SIM_MBX, SIM_RESET_REQ, 0, {MM_API_MBX, 0});
            ASSERT_EQ(WaitFor(SIM_RESET_CNF, 0).At(0), SIM_RESET_FIRST_TRY);
            Post(MM_MBX, STK_SIM_OPEN_IND, 0, Bytes(STK_SIM_OPEN_IND_SIZE, 0));
            const Got err = WaitFor(SIM_STATUS_ERROR_IND, 0, 5000);
            EXPECT_EQ(err.mbx, MM_API_MBX);
            EXPECT_EQ(err.At(0), MM_SIM_ERR_FILE);
            Sleep(200);
            EXPECT_EQ(mmCtx[0].mmsimIf.SimStatus, 0);
            EXPECT_TRUE(TakeRan().empty()) << "the machines never see the SIM open";
        },
        {Card()});
}

}  // namespace
