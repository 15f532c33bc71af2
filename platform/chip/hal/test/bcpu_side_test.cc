// The main processor's side of the BCPU: communication-register slots, the cipher key, and the
// debug aids of the fatal path.
#include "comregs.h"
#include "hal_comregs.h"
#include "hal_debug.h"
#include "hal_fixture.h"
#include "hal_timers.h"
#include "page_spy.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/memory_bus_models.h"

namespace {

// Checks the driver against simulated communication registers, cipher and debug blocks, partly by
// what the interrupt handlers receive and partly by reading the models back. The handlers capture
// nothing, so they log slot and cause bits to this shared list, which the interrupt test empties
// first. Code that takes interrupts or has to end in a fatal assertion goes through Run; the rest
// is called directly.
std::vector<std::pair<int, UINT8>> g_slotCalls;

TEST_F(HalTest, EachSlotsCausesReachItsHandlerAndAreCleared)
{
    g_slotCalls.clear();
    hal_ComregsSetIrqHandler(HAL_COMREGS_XCPU_IRQ_SLOT_0, [](UINT8 bits) { g_slotCalls.emplace_back(0, bits); });
    hal_ComregsSetIrqHandler(HAL_COMREGS_XCPU_IRQ_SLOT_1, [](UINT8 bits) { g_slotCalls.emplace_back(1, bits); });
    Run([this] {
        hwp_sysIrq->maskSet = (1u << 3) | (1u << 4);
        hal_ComregsSetMask(HAL_COMREGS_XCPU_IRQ_SLOT_0, 0x0F);
        hal_ComregsSetMask(HAL_COMREGS_XCPU_IRQ_SLOT_1, 0xFF);
        EXPECT_EQ(hal_ComregsGetMask(HAL_COMREGS_XCPU_IRQ_SLOT_0), 0x0F);
        chip.Model<sim::ComregsModel>().RaiseCause(0, 0x30);   // masked: no interrupt
        chip.Model<sim::ComregsModel>().RaiseCause(1, 0x81);
        chip.Model<sim::ComregsModel>().RaiseCause(0, 0x05);
        hal_TimDelay(1);   // interrupts are taken at the next access
    });
    // Slot 1 was raised first, yet slot 0 is served first.
    EXPECT_EQ(g_slotCalls, (std::vector<std::pair<int, UINT8>>{{0, 0x05}, {1, 0x81}}));   // in line order
    // Slot 0 still holds the cause 0x30, so zero here means that the word shows what the masks let
    // through, not what is pending.
    EXPECT_EQ(static_cast<UINT32>(hwp_comregs->cause), 0u);
    Run([] {
        // No new cause is raised: changing the mask alone delivers the 0x30 from before.
        hal_ComregsSetMask(HAL_COMREGS_XCPU_IRQ_SLOT_0, 0x30);
        hal_TimDelay(1);
    });
    EXPECT_EQ(g_slotCalls.back(), (std::pair<int, UINT8>{0, 0x30})) << "the masked cause was kept for later";

    EXPECT_ASSERTED(Run([] { hal_ComregsSetIrqHandler(static_cast<HAL_COMREGS_XCPU_IRQ_SLOT_T>(2), nullptr); }), "Mbx overslot 2");
    EXPECT_ASSERTED(Run([] { hal_ComregsSetMask(static_cast<HAL_COMREGS_XCPU_IRQ_SLOT_T>(2), 1); }), "Improper mbx slot");
}

TEST_F(HalTest, TheCipherKeyIsLoadedOnlyWhileTheCipherIsIdle)
{
    chip.Model<sim::A5CipherModel>().SetBusy(true);
    EXPECT_EQ(hal_CipherKcInit(0x11111111u, 0x22222222u), HAL_ERR_RESOURCE_BUSY);
    // A refused load leaves the key as it was, so it has to be repeated once the cipher is idle.
    EXPECT_EQ(chip.Model<sim::A5CipherModel>().Kc(), 0u);
    chip.Model<sim::A5CipherModel>().SetBusy(false);
    EXPECT_EQ(hal_CipherKcInit(0x11111111u, 0x22222222u), HAL_ERR_NO);
    // The first argument becomes the low half of the 64-bit key, the second the high half.
    EXPECT_EQ(chip.Model<sim::A5CipherModel>().Kc(), 0x2222222211111111ull);
}

TEST_F(HalTest, DebugAidsStopTheBcpuArmPagesAndKeepTheLast64PalLines)
{
    hal_DbgTriggerBcpuDebugIrq();
    EXPECT_EQ(chip.Model<sim::BcpuDebugModel>().DebugIrqs(), 1u);
    EXPECT_EQ(hal_CpuGetStatus() & (1u << 14), 0u) << "our own debug interrupt is off";

    hal_DbgPageProtectSetup(HAL_DBG_PAGE_CODEWATCH, HAL_DBG_PAGE_WRITE_TRIGGER, 0x82010000u, 0x82020000u);
    hal_DbgPageProtectEnable(HAL_DBG_PAGE_CODEWATCH);
    EXPECT_EQ(chip.Model<sim::PageSpyModel>().GetPage(2).start, (2u << 30) | 0x02010000u);
    EXPECT_EQ(chip.Model<sim::PageSpyModel>().Enabled(), 1u << 2);
    EXPECT_ASSERTED(Run([] { hal_DbgPageProtectEnable(16); }), "page number tried: 16");

    // Ids 0 to 64 go into 64 places: id 63 fills the last, the write position wraps to 0, and id
    // 64 replaces id 0. The position then stands at 1, on the oldest line left.
    for (UINT32 i = 0; i < 65; ++i) { hal_DbgPalFillTrace(i, i, 0, 0, 0, 0, 0); }
    EXPECT_EQ(g_halDbgPalTrc.wrPtr, 1);
    EXPECT_EQ(g_halDbgPalTrc.Line[0].id, 64u);   // the 65th line took the oldest place
    EXPECT_EQ(g_halDbgPalTrc.Line[1].id, 1u);
    hal_SoftAbort();
    EXPECT_TRUE(hal_DbgPalTraceFlushed());
}

}  // namespace
