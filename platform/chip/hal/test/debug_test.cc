/*
 * Drives the debug services through the HAL fixture and reads the results back from the profiling
 * ring, the simulated debug host and the captured raise text. Fatal assertions go through Run,
 * which turns the stop into a result, while the other calls are made directly. Uptime differences
 * measure how long an unread event is waited for.
 */
#include <string>

#include "hal_assert.h"
#include "hal_dbg_pxts.h"
#include "hal_fixture.h"
#include "hal_os_port_double.h"
#include "hal_timers.h"
#include "hx41_map.h"
#include "sim/models/misc_models.h"

TEST_F(HalTest, ProfilingCodesAndTheRingWrapsAfter12288Words)
{
    hal_DbgPxtsOpen();
    hal_DbgPxtsProfileJobEnter(HAL_DBG_PXTS_SX, 40);
    hal_DbgPxtsProfileTask(HAL_DBG_PXTS_SX, 5);
    hal_DbgPxtsProfileWindowEnter(HAL_DBG_PXTS_PAL, 0x4001);
    hal_DbgPxtsProfileWindowExit(HAL_DBG_PXTS_PAL, 0x4001);
    const UINT32* ring = g_halProfileControl.startAddr;
    // Only the low halves are compared. Task 5 gives 0x3F05 and job 40 gives 0x3F5F, which is
    // 0x3F00 + 55 + 40. Window 0x4001 loses bit 14 on entry, and its exit sets bit 15.
    EXPECT_EQ(ring[0] & 0xFFFF, 0x3F5Fu);
    EXPECT_EQ(ring[1] & 0xFFFF, 0x3F05u);
    EXPECT_EQ(ring[2] & 0xFFFF, 0x0001u);
    EXPECT_EQ(ring[3] & 0xFFFF, 0x8001u);

    // Opening again rewinds the ring past the four codes above; otherwise 12288 more would not end
    // at the start address.
    hal_DbgPxtsOpen();
    for (int i = 0; i < 12288; ++i) { hal_DbgPxtsSendCode(HAL_DBG_PXTS_HAL, 7); }
    EXPECT_EQ(g_halProfileControl.writePointer, g_halProfileControl.startAddr);   // wrapped once
    EXPECT_EQ(g_halProfileControl.remainingSize, 12288u * 4);

    hal_DbgPxtsSetEnabled(FALSE);
    hal_DbgPxtsSendCode(HAL_DBG_PXTS_HAL, 7);
    EXPECT_EQ(g_halProfileControl.remainingSize, 12288u * 4);
}

TEST_F(HalTest, AssertionStopsTheSystemWithItsMessageAndTellsTheHost)
{
    sim::RunResult r = Run([] { hal_DbgAssert("Bad thing %d", 42); });
    EXPECT_ASSERTED(r, "Bad thing 42");
    EXPECT_NE(os_port_double::g.lastRaise.find("# FATAL assert \n#    --> Bad thing 42"), std::string::npos) << os_port_double::g.lastRaise;
    const auto& events = chip.Model<sim::DebugHostModel>().Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].word, HAL_ASSERT_EVENT);
    // The second word carries the address of the formatted text, so it is widened to pointer size
    // before the cast.
    EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(events[1].word)), "Bad thing 42");
    EXPECT_EQ(HX_FIXED_WORD(HX_XCPU_ERROR_CODE_ADDR), 0xA55Eu);

    EXPECT_ASSERTED(Run([] { hal_DbgAssert(nullptr); }), "/no string/");
}

TEST_F(HalTest, EventWordGivesUpWhenTheHostDoesNotRead)
{
    chip.Model<sim::DebugHostModel>().SetHostReading(false);
    const UINT32 start = hal_TimGetUpTime();
    // TRUE means the word was not delivered, here after at least five ticks of waiting.
    EXPECT_TRUE(hal_HstSendEvent(0x57));
    EXPECT_GE(hal_TimGetUpTime() - start, 5u);
    chip.Model<sim::DebugHostModel>().SetHostReading(true);
    EXPECT_FALSE(hal_HstSendEvent(0x57));
    EXPECT_EQ(chip.Model<sim::DebugHostModel>().Events().back().word, 0x57u);
}
