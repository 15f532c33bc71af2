// The SIM interface driver against the interface model and a card in its slot.
#include "hal_fixture.h"
#include "sim/host_page.h"
#include "sim/models/sim_if_model.h"
#include "hal_ifc.h"
#include "sim_irq_recorder.h"

namespace {

// The transfers the IFC driver started for a request since it was opened.
int IfcStarts(HAL_IFC_REQUEST_ID_T request)
{
    int n = 0;
    for (UINT32 i = 0; i < g_halModuleIfcDebugPos; ++i) { n += g_halModuleIfcChannelDebug[i].request == request; }
    return n;
}

using sim_irq::RxBuffer;
std::vector<UINT32>& g_reports = sim_irq::Reports();

constexpr UINT32 kAtrStart = 1u << 5, kAtrSuccess = 1u << 3, kDmaSuccess = 1u << 4, kWwt = 1u << 6, kResetTimeout = 1u << 0;

class SimDriverTest : public HalTest {
protected:
    SimDriverTest()
    {
        g_reports.clear();
        g_halModuleIfcDebugPos = 0;      // counts the transfers of this test only
        chip.Model<sim::SimIfModel>().Insert(0, sim_irq::DefaultCard());
        chip.Model<sim::SimIfModel>().SetSupply(0, sim::SimSupply::ClassC);
        chip.Model<sim::SimIfModel>().SelectSlots(1);
    }

    static void Open()
    {
        hal_SimOpen();
        sim_irq::ReportAll();
    }

    // Waits until the handler has reported `count` times in all.
    static void WaitReports(std::size_t count)
    {
        while (g_reports.size() < count) { WaitForInterrupt(); }
    }
};

TEST_F(SimDriverTest, ColdResetReceivesTheAtrByDma)
{
    Run([] {
        Open();
        hal_SimReset(RxBuffer(), 255);
        WaitReports(2);
    });
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0], kAtrStart);
    EXPECT_EQ(g_reports[1], kAtrSuccess);    // a shorter ATR than asked for ends at the waiting time
    EXPECT_EQ(hal_SimGetNumRxBytes(), 22u);
    EXPECT_EQ(RxBuffer()[0], 0x3B);
    EXPECT_EQ(RxBuffer()[2], 0x96);
    EXPECT_EQ(IfcStarts(HAL_IFC_SCI_RX), 1);
}

// The driver hands the IFC the caller's buffer: one at a host address sharing its low bits with
// a chip memory's window (a plain build's data lie in the flash's) still receives the answer.
TEST_F(SimDriverTest, TheAnswerReachesAHostBufferWhateverMemoryItsLowBitsName)
{
    sim::HostPage target(sim::HostAliasOf(HX_PSRAM_BASE, 0x100000u));
    ASSERT_NE(target.Bytes(), nullptr) << "host address taken";
    UINT8* const psram = reinterpret_cast<UINT8*>(std::uintptr_t{HX_PSRAM_BASE + 0x100000u});
    std::memset(psram, 0xA5, 32);
    const auto result = Run([&] {
        Open();
        hal_SimReset(target.Bytes(), 255);
        WaitReports(2);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_EQ(target.Bytes()[0], 0x3B);
    EXPECT_EQ(target.Bytes()[2], 0x96);
    EXPECT_EQ(psram[0], 0xA5);
    EXPECT_EQ(psram[2], 0xA5);
}

// The user's mask opens the interface's line: a cause wanted reaches the handler without the
// user touching the interrupt controller.
TEST_F(SimDriverTest, TheLineIsOpenWhileTheUserWantsACause)
{
    UINT32 open = 0, closed = 0;
    Run([&] {
        hal_SimOpen();
        hal_SimIrqSetHandler(sim_irq::Record);
        HAL_SIM_IRQ_STATUS_T mask{};
        mask.atrSuccess = 1;
        hal_SimIrqSetMask(mask);
        open = hwp_sysIrq->maskSet;
        hal_SimReset(RxBuffer(), 255);
        WaitReports(1);
        hal_SimIrqSetMask(HAL_SIM_IRQ_STATUS_T{});
        closed = hwp_sysIrq->maskSet;
    });
    EXPECT_NE(open & (1u << SIM_IF_IRQ_LINE), 0u);
    EXPECT_EQ(closed & (1u << SIM_IF_IRQ_LINE), 0u);
    EXPECT_EQ(g_reports, std::vector<UINT32>{kAtrSuccess});
}

TEST_F(SimDriverTest, EtuDurationSetsTheWaitingTimeAndTheDividerTable)
{
    Run([] {
        hal_SimOpen();
        hal_SimSetEtuDuration(372, 12, 0);
    });
    EXPECT_EQ((hwp_simIf->times >> 16) & 0xFFu, 120u);
    EXPECT_EQ(hwp_simIf->clkDiv & 0x00FF01FFu, 0x0001001Eu);
    Run([] { hal_SimSetEtuDuration(512, 8, 1); });
    EXPECT_EQ((hwp_simIf->times >> 16) & 0xFFu, 80u);
    EXPECT_EQ(hwp_simIf->clkDiv & 0x80FF01FFu, 0x8003003Fu);
}

TEST_F(SimDriverTest, AHeaderWithAStatusAnswerUsesNoDmaAndASilentCardEndsInTheWaitingTime)
{
    Run([] {
        Open();
        hal_SimReset(RxBuffer(), 255);
        WaitReports(2);
        const UINT8 sleep[5] = {0xA0, 0xFA, 0x00, 0x00, 0x00};
        hal_SimTxByteRxByte(5, sleep, 2, RxBuffer(), TRUE);
        WaitReports(3);
    });
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(g_reports[2], kDmaSuccess);
    EXPECT_EQ(IfcStarts(HAL_IFC_SCI_TX), 0);
    EXPECT_EQ(IfcStarts(HAL_IFC_SCI_RX), 1);     // the ATR's only
    EXPECT_EQ(RxBuffer()[0], 0x90);
    EXPECT_EQ(RxBuffer()[1], 0x00);

    chip.Model<sim::SimIfModel>().Remove(0);    // the card is pulled out: the next command meets silence
    Run([] {
        const UINT8 status[5] = {0xA0, 0xF2, 0x00, 0x00, 0x16};
        hal_SimTxByteRxByte(5, status, 0x16 + 3, RxBuffer(), TRUE);
        WaitReports(4);
    });
    ASSERT_EQ(g_reports.size(), 4u);
    EXPECT_EQ(g_reports[3], kWwt);
}

TEST_F(SimDriverTest, NoCardOrNoSupplyIsAResetTimeout)
{
    chip.Model<sim::SimIfModel>().SetSupply(0, sim::SimSupply::ClassA);   // a class the card does not take
    Run([] {
        Open();
        hal_SimReset(RxBuffer(), 255);
        WaitReports(1);
    });
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], kResetTimeout);
}

TEST_F(SimDriverTest, ALongCommandGoesByDmaAndItsProcedureByteByInterrupt)
{
    Run([] {
        Open();
        hal_SimReset(RxBuffer(), 255);
        WaitReports(2);
        const UINT8 verify[13] = {0xA0, 0x20, 0x00, 0x01, 0x08, '1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF};
        hal_SimTxByteRxByte(5, verify, 1, RxBuffer(), FALSE);
        WaitReports(3);
        if (RxBuffer()[0] != 0x20) { return; }
        hal_SimTxByteRxByte(8, verify + 5, 2, RxBuffer(), TRUE);
        WaitReports(4);
    });
    ASSERT_EQ(g_reports.size(), 4u);
    EXPECT_EQ(IfcStarts(HAL_IFC_SCI_TX), 1);
    EXPECT_EQ(RxBuffer()[0], 0x90);
    EXPECT_EQ(RxBuffer()[1], 0x00);
}

}  // namespace
