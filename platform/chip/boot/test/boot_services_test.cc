/*
 * Tests the boot's clock, internal-SPI and transceiver services one by one, without a full start.
 * Each test sets the clock registers or a peripheral model, calls the service and compares its
 * result with what the model recorded. The clock comes first in most of them, because the dividers
 * and the transceiver link depend on it. Failure cases run inside the simulator, which turns a
 * breakpoint into a stop whose text can be checked.
 */
#include <functional>

#include "boot_fixture.h"
#include "boot_sys.h"
#include "boot_xcv.h"
#include "hal_sys.h"
#include "ispi.h"
#include "rf_spi.h"
#include "sim/models/serial_models.h"
#include "sim/models/sysctrl_model.h"
#include "sys_ctrl.h"

namespace {

// The registers take these writes between the unlock and lock words. A selClock of 0 selects the
// PLL, and only then does the index count.
void SetClock(UINT32 selClock, UINT32 pllCfg, UINT32 index)
{
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->selClock = selClock;
    hwp_sysCtrl->pllCfg = pllCfg;
    hwp_sysCtrl->cfgClkSys = index;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

// A clock setting with the system rate and the internal-SPI divider it must give. In the doubled
// row 33 is 0x21: the mask drops the upper bit and leaves 1, the value for 52 MHz.
struct FreqCase { const char* what; UINT32 sel; UINT32 pllCfg; UINT32 index; UINT32 freq; UINT32 ispiDivider; };
const FreqCase kFreqs[] = {
    {"slow crystal",           SYS_CTRL_SEL_SLOW,                    0,  0,  HAL_SYS_FREQ_26M, 0},
    {"slow crystal doubled",   SYS_CTRL_SEL_SLOW,                    33, 0,  HAL_SYS_FREQ_52M, 1},
    {"32 kHz",                 SYS_CTRL_SEL_SLOW | SYS_CTRL_SEL_32K, 0,  0,  HAL_SYS_FREQ_32K, 0},
    {"PLL index 4",            0,                                    0,  4,  89142857,         3},
    {"PLL index 13",           0,                                    0,  13, HAL_SYS_FREQ_312M, 11},
};

TEST_F(BootTest, SystemClockAndIspiDividerFollowTheClockRegisters)
{
    for (const FreqCase& c : kFreqs) {
        SCOPED_TRACE(c.what);
        SetClock(c.sel, c.pllCfg, c.index);
        EXPECT_EQ(boot_SysGetFreq(), c.freq);
        // Starts with bit 28 and the low 16 bits set: the update must clear the first and keep the
        // others.
        hwp_ispi->cfg = ISPI_CFG_BIT28 | 0xFFFFu;
        boot_UpdateIspiDivider();
        EXPECT_EQ(chip.Model<sim::IspiModel>().Cfg(), (c.ispiDivider << ISPI_CFG_DIVIDER_SHIFT) | 0xFFFFu);
    }
    // Index 13 is the last the table knows, so 14 is the first that must stop.
    SetClock(0, 0, 14);
    EXPECT_STOPPED_AT(Run([] { (void)boot_SysGetFreq(); }), "unknown system clock index");
}

TEST_F(BootTest, TransceiverWordsCarryA9BitAddressAnd18BitValue)
{
    // boot_XcvOpen accepts only the crystal rates, so the clock is set to 26 MHz first.
    SetClock(SYS_CTRL_SEL_SLOW, 0, 0);
    boot_XcvOpen();
    boot_XcvWrite(0x101, 0x04926);
    // All address and value bits set, so a field packed too narrow would show.
    boot_XcvWrite(0x1FF, 0x3FFFF);
    ASSERT_EQ(chip.Model<sim::RfSpiModel>().Writes().size(), 2u);
    EXPECT_EQ(chip.Model<sim::RfSpiModel>().Writes()[0].addr, 0x101u);
    EXPECT_EQ(chip.Model<sim::RfSpiModel>().Writes()[0].data, 0x04926u);
    EXPECT_EQ(chip.Model<sim::RfSpiModel>().Writes()[1].addr, 0x1FFu);
    EXPECT_EQ(chip.Model<sim::RfSpiModel>().Writes()[1].data, 0x3FFFFu);
    chip.Model<sim::RfSpiModel>().SetRegister(0x0C5, 0x2A5A5);
    EXPECT_EQ(boot_XcvRead(0x0C5), 0x2A5A5u);
    EXPECT_EQ(chip.Model<sim::RfSpiModel>().Cfg(), RF_SPI_CFG_BOOT);               // the read's configuration is undone
    boot_XcvClose();

    boot_XcvConfigure();
    // The two writes from above plus the 12 boot settings, which is why the table's first entry is
    // at index 2.
    ASSERT_EQ(chip.Model<sim::RfSpiModel>().Writes().size(), 14u);
    EXPECT_EQ(chip.Model<sim::RfSpiModel>().Writes()[2].addr, 0x30u);
    EXPECT_EQ(chip.Model<sim::RfSpiModel>().Writes().back().addr, 0x05u);
    EXPECT_EQ(chip.Model<sim::RfSpiModel>().Writes().back().data, 0x0A950u);
    // A PLL clock is neither 26 nor 52 MHz, so opening the link must stop.
    SetClock(0, 0, 5);
    EXPECT_STOPPED_AT(Run([] { boot_XcvOpen(); }), "26 or 52 MHz");
}

TEST_F(BootTest, IspiReadAsksThePowerManagementDie)
{
    chip.Model<sim::IspiModel>().SetRegister(0, 20, 0x0080);
    EXPECT_EQ(boot_IspiRead(0, 20), 0x0080u);
}

// Blocks that never answer (stuck model bits) stop the boot with the register named, within
// their bound, instead of holding the chip in its first loop for ever.
TEST_F(BootTest, ABlockThatNeverAnswersStopsTheBootWithTheRegisterNamed)
{
    // Names the status bits to hold at zero, the call that waits for them and the text its
    // breakpoint must contain.
    struct Case { const char* what; std::function<void()> stick; std::function<void()> body; const char* named; };
    const Case cases[] = {
        {"the PLL never locks",
         [this] { chip.Model<sim::SysCtrlModel>().StickBits(offsetof(HWP_SYS_CTRL_T, selClock), SYS_CTRL_PLL_LOCKED, 0); },
         [] { boot_SysSetupPLL(); }, "select clock: PLL not locked"},
        {"the power die never answers",
         [this] { chip.Model<sim::IspiModel>().StickBits(offsetof(HWP_ISPI_T, status), ISPI_LEVEL_MASK << ISPI_RX_LEVEL_SHIFT, 0); },
         [] { (void)boot_IspiRead(0, 20); }, "ISPI status: nothing received"},
        {"the transceiver never answers",
         [this] { chip.Model<sim::RfSpiModel>().StickBits(offsetof(HWP_RF_SPI_T, status), RF_SPI_RX_LEVEL_MASK << RF_SPI_RX_LEVEL_SHIFT, 0); },
         [] { (void)boot_XcvRead(0x0C5); }, "RF SPI status: answer not received"},
    };
    SetClock(SYS_CTRL_SEL_SLOW, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bits stay stuck for the later cases; that does no harm, as each case uses a
        // different block.
        c.stick();
        EXPECT_STOPPED_AT(Run(c.body), c.named);
    }
}

}  // namespace
