/*
 * Checks the TCU driver in simulated time: frame interrupts at the wrap, events that take effect
 * in the frame after the one that programs them, and the limits on counts and slots. The timing
 * tests install handlers, open the interrupt lines, set the wrap and start the counter, then idle
 * until Run's time limit ends them. Results come from times and counts stored by the handlers and
 * from the model's event log, while the slot test reads the event registers directly.
 */
#include <vector>

#include "hal_fixture.h"
#include "hal_tcu.h"
#include "sim/models/tcu_model.h"
#include "tcu.h"

namespace {
std::vector<sim::Time> g_frames;
std::vector<UINT32> g_tcu0Counts;
}

TEST_F(HalTest, FrameInterruptComesEvery5000QuarterBits)
{
    g_frames.clear();
    hal_FintIrqSetHandler([] { g_frames.push_back(sim::Chip::Current().Now()); });
    Run([] {
        hwp_sysIrq->maskSet = 1u << 2;
        hal_FintIrqSetMask(TRUE);
        hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
        hal_TcuStart(0);
        // Never returns; the one-second limit given to Run ends the test.
        for (;;) { WaitForInterrupt(); }
    }, sim::Seconds(1));
    // One second holds 216.7 frames, and only whole ones raise the interrupt.
    EXPECT_EQ(g_frames.size(), 216u);     // 1 s / 4.615 ms
    for (std::size_t i = 1; i < g_frames.size(); ++i) {
        ASSERT_EQ(g_frames[i] - g_frames[i - 1], sim::QuarterBits(5000)) << "frame " << i;
    }
}

// As the physical layer does: each frame programs the events of the next one.
void ProgramNextFrame()
{
    // Starts again at slot 0, so each call overwrites the previous three events instead of using
    // up further slots.
    hal_TcuSetEvtPtr(0);
    hal_TcuSetEvent(HAL_TCU_TRIGGER_XCPU_SOFTIRQ0, 1000);
    hal_TcuSetEvent(HAL_TCU_TCO_2_SET, 2000);
    hal_TcuSetEvent(HAL_TCU_TCO_2_CLR, 3000);
}

TEST_F(HalTest, EventsProgrammedInAFrameFireAtTheirCountsInTheNext)
{
    g_tcu0Counts.clear();
    hal_TcuIrqSetHandler(HAL_TCU0_IRQ, [] { g_tcu0Counts.push_back(hal_TcuGetCount()); });
    hal_FintIrqSetHandler([] {
        // Programs once, at the first wrap, so that frame 3 shows that events do not repeat by
        // themselves.
        if (sim::Chip::Current().Model<sim::TcuModel>().Wraps() == 1) { ProgramNextFrame(); }
    });
    Run([] {
        hwp_sysIrq->maskSet = (1u << 0) | (1u << 2);
        hal_TcuIrqSetMask(HAL_TCU0_IRQ, TRUE);
        hal_FintIrqSetMask(TRUE);
        hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
        hal_TcuStart(0);
        ProgramNextFrame();                          // for frame 1; frame 1 programs frame 2
        // The limit of four frames covers frame 0, in which the first events are set, and frames 1
        // to 3.
        for (;;) { WaitForInterrupt(); }
    }, sim::QuarterBits(4 * 5000));
    const auto& log = chip.Model<sim::TcuModel>().Log();
    ASSERT_EQ(log.size(), 6u);                       // frames 1 and 2; frame 3 got nothing
    for (std::size_t i = 0; i < log.size(); ++i) {
        // For i = 4 this gives count 2000 in frame 2, the second event of the second set.
        EXPECT_EQ(log[i].count, 1000u * (i % 3 + 1));
        EXPECT_EQ(log[i].frame, i / 3 + 1);
    }
    ASSERT_EQ(g_tcu0Counts.size(), 2u);
    for (UINT32 count : g_tcu0Counts) {
        EXPECT_GE(count, 1000u);
        EXPECT_LT(count, 1010u);                     // served within a few quarter bits
    }
    EXPECT_EQ(chip.Model<sim::TcuModel>().TcoPins() & (1u << 2), 0u);  // set at 2000, cleared at 3000
}

TEST_F(HalTest, TcuLimitsAssertWithTheirMessages)
{
    hal_TcuSetEvtPtr(0);
    // 16382 for an event and 16383 for the wrap are the largest values accepted; one more of
    // either asserts.
    hal_TcuSetEvent(HAL_TCU_RX_SOC, 16382);
    hal_TcuSetWrap(16383);
    EXPECT_ASSERTED(Run([] { hal_TcuSetEvent(HAL_TCU_RX_SOC, 16383); }), "Invalid time: 0x3FFF");
    EXPECT_ASSERTED(Run([] { hal_TcuSetWrap(16384); }), "0 < TCU Val (= 16384) <= 16384 ...");

    hal_TcuSetEvtPtr(0);
    // Fills all 60 slots, so the next event finds none.
    for (int i = 0; i < 60; ++i) { hal_TcuSetEvent(HAL_TCU_RX_SOC, 10); }
    EXPECT_ASSERTED(Run([] { hal_TcuSetEvent(HAL_TCU_RX_SOC, 10); }), "No more TCU events");
}

TEST_F(HalTest, ClearingARangeEmptiesOnlyThoseSlots)
{
    hal_TcuSetEvtPtr(0);
    for (int i = 0; i < 6; ++i) { hal_TcuSetEvent(HAL_TCU_RX_SOC, 100); }
    hal_TcuClrEvtRange(5, 4);                        // last below first: nothing
    EXPECT_EQ(static_cast<UINT32>(hwp_tcu->event[5]), TcuEventWord(HAL_TCU_RX_SOC, 100));
    // Both ends are included: slots 2 to 4 are emptied, while their neighbours 1 and 5 keep their
    // events.
    hal_TcuClrEvtRange(2, 4);
    EXPECT_EQ(static_cast<UINT32>(hwp_tcu->event[1]), TcuEventWord(HAL_TCU_RX_SOC, 100));
    EXPECT_EQ(static_cast<UINT32>(hwp_tcu->event[4]), TCU_EMPTY_SLOT);
    EXPECT_EQ(static_cast<UINT32>(hwp_tcu->event[5]), TcuEventWord(HAL_TCU_RX_SOC, 100));
}
