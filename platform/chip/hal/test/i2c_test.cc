// The I2C master driver against the simulated buses: a 24C02 EEPROM and a register sensor on
// bus 1, nobody at the other addresses.
#include <array>
#include <cstring>

#include "hal_fixture.h"
#include "hal_i2c.h"
#include "hal_timers.h"
#include "i2c.h"
#include "sim/models/i2c_model.h"

namespace {

// Runs the I2C master driver against simulated devices and checks both what the calls return and
// what ended up in the device models. RunOpen marks the bus as used, opens it and runs a test's
// body on the simulated chip; afterwards the test can inspect the models through Model(). The
// bodies are plain function pointers and cannot capture, so results leave them through statics or
// the models. The driver's open and in-use flags are globals, so the fixture clears them for each
// test.
constexpr HAL_I2C_BUS_ID_T kBus = HAL_I2C_BUS_ID_1;
constexpr UINT32 kEeprom = sim::I2cModel::kEepromAddress;
constexpr UINT32 kSensor = sim::I2cModel::kSensorAddress;
constexpr UINT32 kAbsent = 0x23;
constexpr UINT32 kTimeoutMs = 20;
// The tick counter runs at 16384 a second, so 100 ticks are about 6.1 ms.
constexpr UINT32 kWriteCycleTicks = 100;     // past the EEPROM's 5 ms programming

class I2cTest : public HalTest {
protected:
    I2cTest()
    {
        for (UINT32 b = 0; b < HAL_I2C_BUS_ID_QTY; ++b) {
            g_halI2cOpened[b] = FALSE;
            g_halI2cInUse[b] = FALSE;
        }
        doubles::g.systRate = HAL_SYS_FREQ_104M;
    }
    // Runs body with bus 1 open at `bps`.
    sim::RunResult RunOpen(void (*body)(), HAL_I2C_BPS_T bps = HAL_I2C_BPS_400K)
    {
        // The lambda handed to Run captures nothing and finds its arguments in these statics, so
        // they must be set before Run, and a nested RunOpen would overwrite them.
        static void (*s_body)();
        static HAL_I2C_BPS_T s_bps;
        s_body = body;
        s_bps = bps;
        return Run([] {
            hal_I2cSetBusUsed(kBus, s_bps);
            ASSERT_EQ(hal_I2cOpen(kBus), HAL_ERR_NO);
            s_body();
        });
    }
    sim::I2cModel& Model() { return chip.Model<sim::I2cModel>(); }
};

TEST_F(I2cTest, DividerFollowsTheRateAndTheSystemClock)
{
    struct Case { HAL_I2C_BPS_T bps; UINT32 divider; };
    for (const Case c : {Case{HAL_I2C_BPS_100K, 206}, Case{HAL_I2C_BPS_400K, 51}}) {
        // The constructor runs once for the whole test, so the second rate needs the open flag
        // cleared here to start like the first.
        g_halI2cOpened[kBus] = FALSE;
        RunOpen([] {}, c.bps);
        // The divider sits in the upper half of ctrl; at four times the rate it falls to about a
        // quarter, 206 to 51.
        EXPECT_EQ((Model().Bus(kBus).Read(offsetof(HWP_I2C_MASTER_T, ctrl)) >> 16), c.divider) << c.bps;
    }
}

TEST_F(I2cTest, EepromWriteThenReadGivesTheDataBack)
{
    RunOpen([] {
        const std::array<UINT8, 5> data {0x11, 0x22, 0x33, 0x44, 0x55};
        ASSERT_EQ(hal_I2C_WriteMem(kBus, kEeprom, 0x40, 1, data.data(), data.size(), kTimeoutMs), HAL_ERR_NO);
        std::array<UINT8, 5> back {};
        // Programming the page: the device answers nothing for 5 ms.
        EXPECT_EQ(hal_I2C_ReadMem(kBus, kEeprom, 0x40, 1, back.data(), back.size(), kTimeoutMs), HAL_ERR_COMMUNICATION_FAILED);
        hal_TimDelay(kWriteCycleTicks);
        ASSERT_EQ(hal_I2C_ReadMem(kBus, kEeprom, 0x40, 1, back.data(), back.size(), kTimeoutMs), HAL_ERR_NO);
        EXPECT_EQ(back, data);
    });
    EXPECT_EQ(Model().Eeprom().At(0x44), 0x55);
}

TEST_F(I2cTest, EepromPageWriteWrapsInsideItsPageAndReadsWrapAtTheEnd)
{
    RunOpen([] {
        const UINT8 data[] = {1, 2, 3};
        // The page is 0x00 to 0x07: 1 lands at 0x06, 2 at 0x07, and 3 wraps to 0x00 instead of
        // reaching 0x08.
        ASSERT_EQ(hal_I2C_WriteMem(kBus, kEeprom, 0x06, 1, data, 3, kTimeoutMs), HAL_ERR_NO);
        hal_TimDelay(kWriteCycleTicks);
        const UINT8 last[] = {0xAB};
        ASSERT_EQ(hal_I2C_WriteMem(kBus, kEeprom, 0xFF, 1, last, 1, kTimeoutMs), HAL_ERR_NO);
        hal_TimDelay(kWriteCycleTicks);
        UINT8 back[2] = {};
        // Reads wrap over the whole 256 bytes, not the page: after 0xFF comes 0x00.
        ASSERT_EQ(hal_I2C_ReadMem(kBus, kEeprom, 0xFF, 1, back, 2, kTimeoutMs), HAL_ERR_NO);
        EXPECT_EQ(back[0], 0xAB);
        EXPECT_EQ(back[1], 3);        // address 0 holds the third byte of the page write
    });
    EXPECT_EQ(Model().Eeprom().At(0x06), 1);
    EXPECT_EQ(Model().Eeprom().At(0x07), 2);
    EXPECT_EQ(Model().Eeprom().At(0x08), 0xFF);
}

TEST_F(I2cTest, RegisterAddressGoesMostSignificantByteFirst)
{
    // 0x1234 goes out as 0x12, 0x34: the pointer becomes 0x12, 0x34 is stored there and the
    // pointer moves on, so the read returns register 0x13, preset here.
    Model().Sensor().SetRegister(0x13, 0x5A);
    RunOpen([] {
        UINT8 reg = 0;
        // The sensor takes the first byte as its pointer and the second as data for it.
        ASSERT_EQ(hal_I2C_ReadMem(kBus, kSensor, 0x1234, 2, &reg, 1, kTimeoutMs), HAL_ERR_NO);
        EXPECT_EQ(reg, 0x5A);
        const UINT8 pointer[] = {0x20};
        const UINT8 values[] = {0x20, 7, 8};
        ASSERT_EQ(hal_I2C_Transmit(kBus, kSensor, values, 3, kTimeoutMs), HAL_ERR_NO);
        // The write above left the pointer past its last register, so 0x20 is sent again before
        // reading 0x20 and 0x21.
        ASSERT_EQ(hal_I2C_Transmit(kBus, kSensor, pointer, 1, kTimeoutMs), HAL_ERR_NO);
        UINT8 got[2] = {};
        ASSERT_EQ(hal_I2C_Receive(kBus, kSensor, got, 2, kTimeoutMs), HAL_ERR_NO);
        EXPECT_EQ(got[0], 7);
        EXPECT_EQ(got[1], 8);
    });
    EXPECT_EQ(Model().Sensor().Register(0x12), 0x34);
}

// Each failure ends the transfer with a stop, so the next transfer finds the bus free.
TEST_F(I2cTest, FailuresEndInTheirErrorsAndLeaveTheBusUsable)
{
    Model().Eeprom().SetWriteProtect(true);
    RunOpen([] {
        const UINT8 byte[] = {0x42};
        UINT8 in[1] = {};
        EXPECT_EQ(hal_I2C_Transmit(kBus, kAbsent, byte, 1, kTimeoutMs), HAL_ERR_COMMUNICATION_FAILED);
        EXPECT_EQ(hal_I2C_Receive(kBus, kAbsent, in, 1, kTimeoutMs), HAL_ERR_COMMUNICATION_FAILED);
        EXPECT_EQ(hal_I2C_ReadMem(kBus, kAbsent, 0, 1, in, 1, kTimeoutMs), HAL_ERR_COMMUNICATION_FAILED);
        // Data refused after the address was taken.
        EXPECT_EQ(hal_I2C_WriteMem(kBus, kEeprom, 0, 1, byte, 1, kTimeoutMs), HAL_ERR_COMMUNICATION_FAILED);
        // The sensor's first byte is its pointer, so 0x42 changes no register; the success shows
        // that the four failures before it left the bus free.
        EXPECT_EQ(hal_I2C_Transmit(kBus, kSensor, byte, 1, kTimeoutMs), HAL_ERR_NO);
        EXPECT_EQ(hal_I2C_Transmit(kBus, kSensor, nullptr, 0, kTimeoutMs), HAL_ERR_NO) << "an address probe";
        g_halI2cInUse[kBus] = TRUE;          // another task's transfer
        EXPECT_EQ(hal_I2C_Transmit(kBus, kSensor, byte, 1, kTimeoutMs), HAL_ERR_RESOURCE_BUSY);
        g_halI2cInUse[kBus] = FALSE;
    });
    EXPECT_EQ(Model().Eeprom().At(0), 0xFF);
}

TEST_F(I2cTest, AHeldClockEndsInTheTimeOutAfterItsTime)
{
    static UINT32 elapsed = 0;
    RunOpen([] {
        sim::Chip::Current().Model<sim::I2cModel>().Bus(kBus).HoldClockLow(true);
        const UINT8 byte[] = {1};
        const UINT32 start = hal_TimGetUpTime();
        EXPECT_EQ(hal_I2C_Transmit(kBus, kSensor, byte, 1, kTimeoutMs), HAL_ERR_RESOURCE_TIMEOUT);
        elapsed = hal_TimGetUpTime() - start;
        // The same transfer must pass once the clock is free, so the time-out may not leave the
        // bus marked in use.
        sim::Chip::Current().Model<sim::I2cModel>().Bus(kBus).HoldClockLow(false);
        EXPECT_EQ(hal_I2C_Transmit(kBus, kSensor, byte, 1, kTimeoutMs), HAL_ERR_NO);
    });
    // At least 20 * 16384 / 1000 = 327 ticks, and fewer than 983, three times the time-out.
    EXPECT_GE(elapsed, kTimeoutMs * 16384 / 1000);
    EXPECT_LT(elapsed, 3 * kTimeoutMs * 16384 / 1000);
}

TEST_F(I2cTest, MisuseStopsTheSystem)
{
    // The messages carry the zero-based bus index: HAL_I2C_BUS_ID_3 prints 2 and kBus prints 0.
    EXPECT_ASSERTED(Run([] { (void)hal_I2cOpen(HAL_I2C_BUS_ID_3); }), "I2C bus is not configured as used: 2");
    EXPECT_ASSERTED(Run([] { (void)hal_I2cOpen(static_cast<HAL_I2C_BUS_ID_T>(3)); }), "I2C bus ID out of range: 3");
    EXPECT_ASSERTED(Run([] { (void)hal_I2C_Transmit(kBus, kSensor, nullptr, 0, 1); }), "I2C resource not active: 0");
    EXPECT_ASSERTED(RunOpen([] {
        UINT8 b = 0;
        (void)hal_I2C_ReadMem(kBus, kSensor, 0, 5, &b, 1, 1);
    }), "memSize error,should be 1 ~ 4:5");
}

}  // namespace
