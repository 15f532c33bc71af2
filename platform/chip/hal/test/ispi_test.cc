// The internal SPI's driver: frames reach the die of their chip select, bad chip selects send
// nothing, and the divider follows the system clock.
#include "hal_fixture.h"
#include "hal_ispi.h"
#include "ispi.h"
#include "sim/models/pmu_model.h"
#include "sim/models/serial_models.h"

namespace {

using IspiTest = HalTest;

TEST_F(IspiTest, WritesAndReadsReachTheDieOfTheirChipSelect)
{
    // badRead starts at 1 so that the 0 of a refused read cannot be mistaken for an untouched
    // variable.
    UINT16 pmuRead = 0, abbRead = 0, badRead = 1;
    const auto result = Run([&] {
        // Both dies get a different value in the same register number, so a frame sent to the
        // wrong one shows in the reads.
        hal_IspiRegWrite(HAL_ISPI_CS_PMU, 2, 0x8001);
        hal_IspiRegWrite(HAL_ISPI_CS_ABB, 2, 0x1234);
        hal_IspiRegWrite(HAL_ISPI_CS_ALL, 2, 0xFFFF);
        hal_IspiRegWrite(static_cast<HAL_ISPI_CS_T>(3), 2, 0xFFFF);
        pmuRead = hal_IspiRegRead(HAL_ISPI_CS_PMU, 2);
        abbRead = hal_IspiRegRead(HAL_ISPI_CS_ABB, 2);
        badRead = hal_IspiRegRead(HAL_ISPI_CS_ALL, 2);
        EXPECT_EQ(hal_IspiSendData(HAL_ISPI_CS_ALL, 2u << 16 | 1, FALSE), 0u);
        // A frame carries the register above bit 15 and the data below: 3 << 16 | 0x55 puts 0x55
        // in register 3. The return value counts the frames taken.
        EXPECT_EQ(hal_IspiSendData(HAL_ISPI_CS_PMU, 3u << 16 | 0x55, FALSE), 1u);
        EXPECT_TRUE(hal_IspiTxFinished());
        EXPECT_EQ(hal_IspiTxFifoAvail(), ISPI_FIFO_DEPTH);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_EQ(pmuRead, 0x8001);
    EXPECT_EQ(abbRead, 0x1234);
    EXPECT_EQ(badRead, 0);
    EXPECT_EQ(chip.Model<sim::PmuModel>().Register(3), 0x55);
    EXPECT_EQ(chip.Model<sim::IspiModel>().Writes().size(), 3u);   // the refused frames never left
}

// The serial clock is sysFreq / (2 * (divider + 1)), rounded down to whole hertz: 104 MHz with 3
// gives 13 MHz. For 10 MHz from 52 MHz, divider 1 would give 13 MHz, too fast, so 2 is chosen and
// gives 8666666 Hz.
TEST_F(IspiTest, TheDividerHalvesTheSystemClockDownToTheSerialClock)
{
    struct Case { UINT32 spiFreq, sysFreq, divider, obtained; };
    const Case cases[] = {
        {13000000, 26000000, 0, 13000000},
        {13000000, 104000000, 3, 13000000},
        {13000000, 78000000, 2, 13000000},
        {10000000, 52000000, 2, 8666666},     // never faster than asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sysFreq);
        UINT32 obtained = 0;
        // The doubles count calls, so without a reset the second case would see two opens.
        doubles::Reset();
        const auto result = Run([&] {
            hwp_ispi->cfg = ISPI_CFG_BIT28 | 0xFFFFu;
            HAL_ISPI_CFG_T cfg {};
            cfg.spiFreq = c.spiFreq;
            hal_IspiOpen(&cfg);
            EXPECT_EQ(doubles::g.ispiOpens, 1);
            // The register is filled again after the open, so the check below sees the update
            // alone: the low sixteen bits kept, the divider replaced and bit 28 gone.
            hwp_ispi->cfg = ISPI_CFG_BIT28 | 0xFFFFu;
            obtained = hal_IspiUpdateDivider(c.sysFreq);
        });
        ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
        EXPECT_EQ(chip.Model<sim::IspiModel>().Cfg(), (c.divider << ISPI_CFG_DIVIDER_SHIFT) | 0xFFFFu);
        EXPECT_EQ(obtained, c.obtained);
    }
}

// A block whose status never changes (a stuck model bit) stops the system with the register
// named, within the FIFO's drain bound, instead of spinning for ever.
TEST_F(IspiTest, AStuckStatusBitIsFatalWithTheRegisterNamedWithinTheDrainBound)
{
    struct Case { const char* what; UINT32 mask, value; bool read; const char* named; };
    const Case cases[] = {
        {"busy for ever on a write",      ISPI_STATUS_BUSY, ISPI_STATUS_BUSY, false, "ISPI status: idle"},
        {"no TX room for a write",        ISPI_LEVEL_MASK << ISPI_TX_ROOM_SHIFT, 0, false, "ISPI status: TX FIFO room"},
        {"the answer of a read never in", ISPI_LEVEL_MASK << ISPI_RX_LEVEL_SHIFT, 0, true, "ISPI status: idle with a word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chip.Model<sim::IspiModel>().StickBits(offsetof(HWP_ISPI_T, status), c.mask, c.value);
        const sim::Time start = chip.Now();
        const auto result = Run([&] {
            // The first two cases stall a write; the third needs a read, as it is the arrival of
            // the answer that is blocked.
            if (c.read) { (void)hal_IspiRegRead(HAL_ISPI_CS_ABB, 2); } else { hal_IspiRegWrite(HAL_ISPI_CS_ABB, 2, 1); }
        });
        EXPECT_ASSERTED(result, c.named);
        // The run must stop within 34 ticks of its start, whichever status wait it hangs in.
        EXPECT_LE(result.at - start, sim::Ticks(32 + 2));
    }
}

}  // namespace
