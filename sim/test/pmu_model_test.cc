// The power-management die's register file behind the internal SPI.
#include <gtest/gtest.h>

#include "ispi.h"
#include "sim/chip.h"
#include "sim/models/battery_model.h"
#include "sim/models/intc_model.h"
#include "sim/models/pmu_model.h"
#include "sim/models/pwm_model.h"
#include "sys_irq.h"

namespace sim {
namespace {

std::uint16_t ReadPmu(std::uint32_t reg)
{
    hwp_ispi->fifo = IspiReadFrame(0, reg);
    return static_cast<std::uint16_t>(hwp_ispi->fifo);
}

TEST(PmuModel, AChargerComingOrGoingRaisesTheInterruptUntilAcknowledged)
{
    Board board;
    Chip chip(board);
    hwp_sysIrq->maskSet = 1u << PmuModel::kLine;
    chip.Model<sim::PmuModel>().PlugCharger(true);
    EXPECT_TRUE(board.chargerAttached);
    EXPECT_EQ(ReadPmu(20) & PmuModel::kChargerPresent, PmuModel::kChargerPresent);
    EXPECT_EQ(ReadPmu(1) & PmuModel::kIrqPending, PmuModel::kIrqPending);
    EXPECT_TRUE(chip.IrqPending());
    hwp_ispi->fifo = IspiFrame(0, 1, PmuModel::kIrqMask);           // masked: the line drops, the cause stays
    EXPECT_FALSE(chip.IrqPending());
    EXPECT_EQ(ReadPmu(1) & PmuModel::kIrqPending, PmuModel::kIrqPending);
    hwp_ispi->fifo = IspiFrame(0, 1, PmuModel::kIrqAck);
    EXPECT_EQ(ReadPmu(1), 0);
    chip.Model<sim::PmuModel>().PlugCharger(true);                                    // no change, no interrupt
    EXPECT_FALSE(chip.IrqPending());
    chip.Model<sim::PmuModel>().PlugCharger(false);
    EXPECT_TRUE(chip.IrqPending());
    EXPECT_EQ(ReadPmu(20) & PmuModel::kChargerPresent, 0);
}

TEST(PmuModel, ChargingNeedsTheChargerAndBothEnableBits)
{
    Board board;
    Chip chip(board);
    hwp_ispi->fifo = IspiFrame(0, 21, 0xC000);
    EXPECT_FALSE(chip.Model<sim::PmuModel>().ChargingEnabled());
    chip.Model<sim::PmuModel>().PlugCharger(true);
    EXPECT_TRUE(chip.Model<sim::PmuModel>().ChargingEnabled());
    hwp_ispi->fifo = IspiFrame(0, 21, 0x8000);                       // stopped
    EXPECT_FALSE(chip.Model<sim::PmuModel>().ChargingEnabled());
    hwp_ispi->fifo = IspiFrame(0, 19, 0x1000 | 0x280 | 0x40E);
    EXPECT_EQ(chip.Model<sim::PmuModel>().ChargeCurrentMa(), 500u);
    EXPECT_EQ(chip.Model<sim::PmuModel>().VfbCode(), 14u);
}

TEST(PmuModel, RegistersBeyondTheDiesSeventySixAreAFault)
{
    Board board;
    Chip chip(board);
    hwp_ispi->fifo = IspiFrame(0, 75, 1);
    EXPECT_TRUE(chip.Faults().empty());
    hwp_ispi->fifo = IspiFrame(0, 76, 1);
    ASSERT_EQ(chip.Faults().size(), 1u);
    EXPECT_NE(chip.Faults()[0].find("PMU register 76"), std::string::npos);
}


// The battery pin: the voltage at rest plus the net current through the internal resistance; the
// charger holds the pin at its end-of-charge voltage; without a battery the pin shows the
// charger's unloaded output.
TEST(BatteryModel, ThePinShowsTheCurrentThroughTheInternalResistance)
{
    Board board;
    Chip chip(board);
    BatteryModel& battery = chip.Model<sim::BatteryModel>();
    battery.SetBatteryMv(3800);
    battery.SetInternalMilliohm(200);
    battery.SetLoadMa(100);
    EXPECT_NEAR(battery.TerminalMv(), 3780, 0.5);                      // 100 mA of load: 20 mV down
    EXPECT_EQ(chip.Model<sim::GpadcModel>().Channel(BatteryModel::kBatteryChannel), 1260u);
    battery.PlugCharger(true);
    hwp_ispi->fifo = IspiFrame(0, 19, 0x1000 | 0x280 | 0x40E);      // 500 mA, end of charge 4.22 V
    hwp_ispi->fifo = IspiFrame(0, 21, 0xC000);
    EXPECT_NEAR(battery.ChargeMa(), 500, 0.5);
    EXPECT_NEAR(battery.TerminalMv(), 3880, 0.5);                      // 400 mA net into the battery: 80 mV up
    battery.SetBatteryMv(4200);                                         // the pin would pass 4.22 V: held there
    EXPECT_NEAR(battery.TerminalMv(), 4220, 0.5);
    EXPECT_NEAR(battery.ChargeMa(), 200, 0.5);
    hwp_ispi->fifo = IspiFrame(0, 21, 0x8000);                          // stopped: back to rest less the load
    EXPECT_NEAR(battery.TerminalMv(), 4180, 0.5);
}

TEST(BatteryModel, WithoutABatteryThePinShowsTheChargersUnloadedOutput)
{
    Board board;
    Chip chip(board);
    BatteryModel& battery = chip.Model<sim::BatteryModel>();
    battery.SetBatteryPresent(false);
    EXPECT_NEAR(battery.TerminalMv(), 0, 0.5);
    battery.PlugCharger(true);
    hwp_ispi->fifo = IspiFrame(0, 19, 0x404);                          // the lowest code: the highest voltage
    EXPECT_NEAR(battery.TerminalMv(), BatteryModel::VfbMv(4) + 400, 0.5);
    hwp_ispi->fifo = IspiFrame(0, 19, 0x40E);
    EXPECT_NEAR(battery.TerminalMv(), BatteryModel::VfbMv(14), 0.5);
    battery.SetBatteryPresent(true);
    EXPECT_NEAR(battery.TerminalMv(), 3800, 0.5);
}

}  // namespace
}  // namespace sim
