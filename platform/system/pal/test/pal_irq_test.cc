// The relays of the BCPU, SIM and frame interrupts to layer 1's handlers.
#include <bit>

#include "hal_comregs.h"
#include "hal_tcu.h"
#include "pal_bcpu_fixture.h"
#include "pal_irq_relays.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/tcu_model.h"
#include "spc_mailbox.h"
#include "sys_irq.h"

namespace {

std::vector<UINT32> g_relayed;
void Record(UINT32 arg) { g_relayed.push_back(arg); }

class PalIrqTest : public PalBcpuTest {
protected:
    // The list is global and outlives a test, so it is emptied before each one; the tests compare
    // its whole content.
    PalIrqTest() { g_relayed.clear(); }
};

TEST_F(PalIrqTest, BcpuCausesReachLayerOneOneByOneInUrgencyOrder)
{
    HAL_COMREGS_IRQ_STATUS_T maskAfter = 0;
    const sim::RunResult r = Run([&] {
        hwp_sysIrq->maskSet = 1u << 3;                // the HAL's open unmasks the line
        pal_SetUsrVector(PAL_DSP_IRQ, Record);
        pal_SetUsrVectorMsk(PAL_DSP_IRQ, 0x7F);
        // Raises bits 0 to 6 together, so one interrupt has to be split into a call per cause. The
        // expected list is not in bit order, and bit 4 (16) is not in it.
        bcpu.RaiseCauses(0x7F);
        WaitForInterrupt();
        // Read inside the run, once the interrupt has been served, to catch the mask as the relay
        // leaves it.
        maskAfter = hal_ComregsGetMask(HAL_COMREGS_XCPU_IRQ_SLOT_0);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(g_relayed, (std::vector<UINT32>{4, 8, 1, 2, 32, 64}));
    // The equalisation cause stays masked until a frame asks for the next one.
    EXPECT_EQ(maskAfter, 0x7F & ~MBOX_DSP_EQUALIZATION_COMPLETE);
}

TEST_F(PalIrqTest, SimCausesAreReportedByBitAndAFinishedReceptionOnlyWithoutAnExtraCharacter)
{
    // The causes are a bit mask and the relayed values are bit numbers: 0x28 is bits 3 and 5. Bit
    // 4 comes last, after 5 and 6, and is dropped when bit 7 is set too: 0x90 gives only 7.
    struct Case {
        const char* what;
        UINT32 causes;
        std::vector<UINT32> relayed;
    } cases[] = {
        {"all but the extra character", 0x7F, {0, 1, 2, 3, 5, 6, 4}},
        {"reception done and an extra character", 0x90, {7}},
        {"reception done", 0x10, {4}},
        {"ATR start and success", 0x28, {3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_relayed.clear();
        ASSERT_EQ(Run([&] {
                      pal_SetUsrVector(PAL_SIM_IRQ, Record);
                      // The handler is called directly with the cause word in the shape of the
                      // status register, so no interrupt has to be raised.
                      pal_SimIrqHandler(std::bit_cast<HAL_SIM_IRQ_STATUS_T>(c.causes));
                  }).reason,
                  sim::StopReason::Returned);
        EXPECT_EQ(g_relayed, c.relayed);
    }
}

TEST_F(PalIrqTest, TheFrameInterruptRunsWhileUnmaskedAndStopsWithTheTcu)
{
    bool runningAfterMask = true;
    const sim::RunResult r = Run([&] {
        hwp_sysIrq->maskSet = 1u << 2;
        pal_SetUsrVector(PAL_FINT_IRQ, Record);
        pal_SetUsrVectorMsk(PAL_FINT_IRQ, 1);
        while (g_relayed.size() < 3) { WaitForInterrupt(); }
        // Masked right after the third call; a fourth entry in the list would mean that a frame
        // still got through.
        pal_SetUsrVectorMsk(PAL_FINT_IRQ, 0);
        runningAfterMask = chip.Model<sim::TcuModel>().Running();
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(g_relayed, (std::vector<UINT32>{1, 1, 1}));
    EXPECT_FALSE(runningAfterMask);
}

TEST_F(PalIrqTest, AnUnknownInterruptIdIsFatal)
{
    // Each call has a run of its own, since the first assertion ends the run it happens in.
    EXPECT_ASSERTED(Run([] { pal_SetUsrVector(3, Record); }), "pal_SetUsrVector: bad interrupt id 3");
    EXPECT_ASSERTED(Run([] { pal_SetUsrVectorMsk(3, 1); }), "pal_SetUsrVectorMsk: bad interrupt id 3");
}

}  // namespace
