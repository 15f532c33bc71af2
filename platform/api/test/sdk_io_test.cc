// The I/O families through the interface table on the simulated chip: GPIO pins, pads and
// interrupts, the ADC inputs, the supplies, the watchdog, the I2C EEPROM and sensor, the SPI
// devices; and the families' refusals of bad arguments.
#include <array>
#include <cstring>

#include "gpio.h"
#include "hal_drivers.h"
#include "hal_gouda.h"
#include "iomux.h"
#include "pmd_m.h"
#include "sdk_fixture.h"
#include "sxs_idle.h"
#include "sim/models/battery_model.h"
#include "sim/models/gouda_model.h"
#include "sim/models/gpio_model.h"
#include "sim/models/i2c_model.h"
#include "sim/models/pwm_model.h"
#include "sim/models/spi_model.h"
#include "sim/models/timer_model.h"
#include "sim/models/word_block_model.h"
#include "sys_irq.h"
#include "tgt_pmd_cfg.h"

// Each test enters a task through InTask, or through WithPower when the power driver has to be up
// first, and calls the SDK through the sdk_itf table as an application does. The simulated chip's
// models play both ends: they feed pin levels, voltages and device answers in, and show which
// registers, frames or pixels a call produced. Valid opens sit among refused ones, so return codes
// are checked before a device is open and while it is. Results that outlive the task, such as
// recorded pin calls, SPI frames and panel pixels, are compared after it ends.
extern "C" const T_INTERFACE_VTBL_TAG sdk_itf;

namespace {

// Bit number in the system interrupt mask: the GPIO test sets 1 << 7, which is 0x80.
constexpr uint32_t kGpioLine = 7;

// Lets the captureless lambdas, which cannot reach the fixture's chip member, look up the chip of
// the running test.
sim::Chip& Chip() { return sim::Chip::Current(); }

// What the ADC, battery and I2C families need of the power driver's registration with the HAL:
// the GPADC's channel selection and the I2C pads' supply. The start-up and memory-clock hooks,
// which these tests never reach, stay NULL.
const HAL_PMD_HOOKS_T kGpadcHooks {
    .setVcoreToDefaultVolt = nullptr,
    .open = nullptr,
    .isOpen = nullptr,
    .close = nullptr,
    .deactivate = nullptr,
    .enableI2cPower = [](BOOL on) { pmd_EnablePower(PMD_POWER_I2C, on); },
    .gpadcChannelEnabled = pmd_GpadcChannelEnabled,
    .gpadcEnableChannel = pmd_GpadcEnableChannel,
    .gpadcSetInterval = pmd_GpadcSetInterval,
    .gpadcDisable = pmd_GpadcDisable,
    .batteryGpadcChannel = pmd_GetBatteryGpadcChannel,
    .tscEnabled = pmd_TsdTscEnabled,
    .enableTsc = pmd_TsdEnableTsc,
    .ddrCoreVoltageRequest = nullptr,
    .ddrCoreVoltageFor = nullptr,
    .setDdrCoreVoltageDelayed = nullptr,
    .ddrVcoreKey = nullptr,
    .configureRfLowPower = nullptr,
    .enablePower = nullptr,
    .speakerPaPreEnable = nullptr,
    .speakerPaPostEnable = nullptr,
    .speakerPaSelectChannel = nullptr,
    .speakerPaCpLowOutput = nullptr,
};
// Reads a pad's whole register word by its offset in the pad block. One pad can serve several
// families: 0x50 reads 3 once I2C1 is open and 2 once SPI1 is.
uint32_t Pad(uint32_t offset) { return Chip().Model<sim::IomuxModel>().Word(offset); }

// The battery level is set in the constructor, so it is in place before a body can open the power
// driver; a test that needs another level sets it before calling WithPower.
class SdkIoTest : public SdkTest {
protected:
    // A charged battery: the power driver's start switches a module with a weak one off.
    SdkIoTest() { chip->Model<sim::BatteryModel>().SetBatteryMv(3800); }

    // The power driver's GPADC channel selection registered with the chip support and the driver
    // opened, as the board and the HAL's start do, then `body`.
    void WithPower(void (*body)(), sim::Time limit = sim::Milliseconds(400))
    {
        // The lambda below captures nothing, so the body reaches it through static storage. Each
        // call overwrites the pointer before the task starts.
        static void (*s_body)();
        s_body = body;
        InTask([] {
            hal_RegisterPmdHooks(&kGpadcHooks);
            pmd_Open(tgt_GetPmdConfig());
            s_body();
        }, limit);
    }
};

// At file scope because OnPin is a plain function pointer with no context of the test's own.
std::vector<uint32_t> g_pinCalls;
// The parameter points to a 32-bit word holding the pin number; the number is copied out during
// the call and the pointer is not kept.
void OnPin(void* param) { g_pinCalls.push_back(*static_cast<uint32_t*>(param)); }

TEST_F(SdkIoTest, GpioPinsPadsLevelsAndInterrupts)
{
    // The list outlives a test, so a repeated run in the same process would otherwise start with
    // the old entries.
    g_pinCalls.clear();
    InTask([] {
        hwp_sysIrq->maskSet = 1u << kGpioLine;
        const GPIO_config_t in3 {static_cast<GPIO_PIN>(3), GPIO_MODE_INPUT, GPIO_LEVEL_HIGH, {}};
        ASSERT_TRUE(sdk_itf.GPIO_Init(in3));
        EXPECT_EQ(Pad(0x9C), 0x10200u);
        ASSERT_TRUE(sdk_itf.GPIO_Init({static_cast<GPIO_PIN>(10), GPIO_MODE_INPUT, GPIO_LEVEL_HIGH, {}}));
        // The pad word is compared whole; pin 10 differs from pin 3 only in the lowest bit,
        // 0x10201 against 0x10200.
        EXPECT_EQ(Pad(0x54), 0x10201u);
        Chip().Model<sim::GpioModel>().SetInput(3, true);
        // Starts low, so the high level expected below can only have been written by GPIO_Get.
        GPIO_LEVEL level = GPIO_LEVEL_LOW;
        EXPECT_TRUE(sdk_itf.GPIO_Get(static_cast<GPIO_PIN>(3), &level));
        EXPECT_EQ(level, GPIO_LEVEL_HIGH);

        const GPIO_config_t out5 {static_cast<GPIO_PIN>(5), GPIO_MODE_OUTPUT, GPIO_LEVEL_HIGH, {}};
        ASSERT_TRUE(sdk_itf.GPIO_Init(out5));
        EXPECT_TRUE(Chip().Model<sim::GpioModel>().IsOutput(5));
        // The configured level is already on the pin after GPIO_Init, before any GPIO_SetLevel.
        EXPECT_TRUE(Chip().Model<sim::GpioModel>().Level(5));
        EXPECT_TRUE(sdk_itf.GPIO_SetLevel(out5, GPIO_LEVEL_LOW));
        EXPECT_FALSE(Chip().Model<sim::GpioModel>().Level(5));
        EXPECT_FALSE(sdk_itf.GPIO_SetLevel(in3, GPIO_LEVEL_LOW)) << "an input's configuration";

        const GPIO_config_t int2 {static_cast<GPIO_PIN>(2), GPIO_MODE_INPUT_INT, GPIO_LEVEL_LOW, {0, GPIO_INT_TYPE_RISING_EDGE, OnPin}};
        ASSERT_TRUE(sdk_itf.GPIO_Init(int2));
        // One rise and one fall, each followed by a sleep that gives the interrupt time to be
        // served. Only the rise may call OnPin: were the fall reported too, the list would be 2,
        // 2.
        Chip().Model<sim::GpioModel>().SetInput(2, true);
        OS_Sleep(5);
        Chip().Model<sim::GpioModel>().SetInput(2, false);
        OS_Sleep(5);
        GPIO_config_t back {};
        ASSERT_TRUE(sdk_itf.GPIO_GetConfig(static_cast<GPIO_PIN>(2), &back));
        EXPECT_EQ(back.mode, GPIO_MODE_INPUT_INT);
        EXPECT_EQ(back.intConfig.type, GPIO_INT_TYPE_RISING_EDGE);
        EXPECT_EQ(back.intConfig.callback, OnPin);

        // Refusals leave the pins alone.
        const uint32_t pad8 = Pad(0x4C);
        // The same interrupt settings that pin 2 accepted are refused for pin 8, and the unchanged
        // pad word shows that the refusal comes without leaving the pad altered.
        EXPECT_FALSE(sdk_itf.GPIO_Init({static_cast<GPIO_PIN>(8), GPIO_MODE_INPUT_INT, GPIO_LEVEL_HIGH, {0, GPIO_INT_TYPE_RISING_EDGE, OnPin}}));
        EXPECT_EQ(Pad(0x4C), pad8);
        EXPECT_FALSE(sdk_itf.GPIO_Init({GPIO_PIN_MAX, GPIO_MODE_OUTPUT, GPIO_LEVEL_HIGH, {}}));
        EXPECT_FALSE(sdk_itf.GPIO_Set(GPIO_PIN_MAX, GPIO_LEVEL_HIGH));
        EXPECT_FALSE(sdk_itf.GPIO_Get(static_cast<GPIO_PIN>(3), nullptr));
        // Pin 3 was set up with an empty interrupt configuration, so it has no callback to switch
        // to.
        EXPECT_FALSE(sdk_itf.GPIO_ChangeMode(static_cast<GPIO_PIN>(3), GPIO_MODE_INPUT_INT));
        EXPECT_TRUE(sdk_itf.GPIO_Close(static_cast<GPIO_PIN>(2)));
    });
    EXPECT_EQ(g_pinCalls, std::vector<uint32_t>{2}) << "the rising edge only, with the pin's word";
}

TEST_F(SdkIoTest, AdcReadsRawValuesAndMillivoltsOfAnOpenChannelOnly)
{
    chip->Model<sim::GpadcModel>().SetChannel(1, 1266);
    WithPower([] {
        EXPECT_FALSE(sdk_itf.ADC_Init({static_cast<ADC_Channel_t>(2), ADC_SAMPLE_PERIOD_1MS}));
        EXPECT_FALSE(sdk_itf.ADC_Init({ADC_CHANNEL_1, ADC_SAMPLE_PERIOD_MAX}));
        // The 7s are markers: a refused read must leave both outputs as they were.
        uint16_t raw = 7, mv = 7;
        EXPECT_FALSE(sdk_itf.ADC_Read(ADC_CHANNEL_1, &raw, &mv)) << "a closed channel";
        EXPECT_EQ(raw, 7);
        EXPECT_EQ(mv, 7);
        ASSERT_TRUE(sdk_itf.ADC_Init({ADC_CHANNEL_1, ADC_SAMPLE_PERIOD_1MS}));
        // Either output may be null, so the raw value and the millivolts can be asked for
        // separately.
        EXPECT_TRUE(sdk_itf.ADC_Read(ADC_CHANNEL_1, &raw, nullptr));
        // The raw value must match the model's own conversion of 1266 mV exactly, while the
        // millivolts below may be off by 2 because they pass through the calibration.
        EXPECT_EQ(raw, Chip().Model<sim::GpadcModel>().Convert(1266));
        EXPECT_TRUE(sdk_itf.ADC_Read(ADC_CHANNEL_1, nullptr, &mv));
        EXPECT_NEAR(mv, 1266, 2);               // through the power die's fused references
        EXPECT_TRUE(sdk_itf.ADC_Close(ADC_CHANNEL_1));
        EXPECT_FALSE(sdk_itf.ADC_Read(ADC_CHANNEL_1, &raw, &mv));
    });
}

TEST_F(SdkIoTest, SuppliesBatteryAndTheWatchdog)
{
    // Replaces the fixture's 3800 mV before the power driver opens; the tolerance below accepts
    // 3888 to 3912.
    chip->Model<sim::BatteryModel>().SetBatteryMv(3900);
    WithPower([] {
        EXPECT_TRUE(sdk_itf.PM_PowerEnable(POWER_TYPE_MMC, true));
        EXPECT_TRUE(sdk_itf.PM_PowerEnable(POWER_TYPE_VPAD, true));
        EXPECT_FALSE(sdk_itf.PM_PowerEnable(POWER_TYPE_MAX, true));
        uint8_t percent = 0;
        EXPECT_NEAR(sdk_itf.PM_Voltage(&percent), 3900, 12);
        EXPECT_GT(percent, 0);
        EXPECT_LT(percent, 100);

        const sim::TimerModel& timer = Chip().Model<sim::TimerModel>();
        // The timer's period is twice the value given, as 32768 reading back as 65536 shows below.
        // Doubled, 0x800000 becomes 0x1000000, one more than the 0xFFFFFF that 24 bits can hold.
        sdk_itf.WatchDog_Open(0x800000);       // past the 24-bit counter: refused, not fatal
        EXPECT_FALSE(timer.WatchdogRunning());
        EXPECT_FALSE(watchdogDoNotFeedInIdle);
        sdk_itf.WatchDog_Open(16384);          // half a second
        EXPECT_TRUE(timer.WatchdogRunning());
        EXPECT_TRUE(watchdogDoNotFeedInIdle);
        // Each 250 ms sleep is half the watchdog's period, and the four together last twice that
        // period, so the loop gets through only if WatchDog_KeepAlive restarts the count. These
        // sleeps are also why the test asks for 2 seconds instead of the default 400 ms.
        for (int i = 0; i < 4; ++i) {          // a second in all, fed in time
            OS_Sleep(250);
            sdk_itf.WatchDog_KeepAlive();
        }
        sdk_itf.WatchDogSetPeriod(32768);
        EXPECT_EQ(timer.WatchdogPeriod(), 65536u);
        sdk_itf.WatchDog_Close();
        EXPECT_FALSE(timer.WatchdogRunning());
    }, sim::Seconds(2));
}

TEST_F(SdkIoTest, I2cEepromWriteThenReadAndTheRefusals)
{
    WithPower([] {
        EXPECT_FALSE(sdk_itf.I2C_Init(static_cast<I2C_ID_t>(0), {I2C_FREQ_100K}));
        EXPECT_FALSE(sdk_itf.I2C_Init(I2C1, {static_cast<I2C_FREQ_t>(2)}));
        uint8_t byte = 0;
        // I2C2 is a real bus that was not opened, hence "not enabled"; the bus number 0 used
        // further down gives "bad parameter" instead.
        EXPECT_EQ(sdk_itf.I2C_Transmit(I2C2, 0x50, &byte, 1, 10), I2C_ERROR_RESOURCE_NOT_ENABLED);
        ASSERT_TRUE(sdk_itf.I2C_Init(I2C1, {I2C_FREQ_400K}));
        EXPECT_EQ(Pad(0x4C), 3u);
        EXPECT_EQ(Pad(0x50), 3u);
        uint8_t data[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        ASSERT_EQ(sdk_itf.I2C_WriteMem(I2C1, sim::I2cModel::kEepromAddress, 0x10, 1, data, 4, 10), I2C_ERROR_NONE);
        // An EEPROM does not answer while it programs a page, so reading back at once could fail.
        OS_Sleep(100);                          // the page is programmed
        uint8_t back[4] = {};
        ASSERT_EQ(sdk_itf.I2C_ReadMem(I2C1, sim::I2cModel::kEepromAddress, 0x10, 1, back, 4, 10), I2C_ERROR_NONE);
        EXPECT_EQ(std::memcmp(back, data, 4), 0);
        // The arguments are valid but no device answers at 0x11, so the failure is one of
        // communication.
        EXPECT_EQ(sdk_itf.I2C_Transmit(I2C1, 0x11, data, 1, 10), I2C_ERROR_COMMUNICATION_FAILED);
        EXPECT_EQ(sdk_itf.I2C_ReadMem(I2C1, sim::I2cModel::kEepromAddress, 0, 5, back, 1, 10), I2C_ERROR_BAD_PARAMETER);
        EXPECT_EQ(sdk_itf.I2C_WriteMem(I2C1, sim::I2cModel::kEepromAddress, 0, 1, nullptr, 1, 10), I2C_ERROR_BAD_PARAMETER);
        EXPECT_EQ(sdk_itf.I2C_Receive(static_cast<I2C_ID_t>(0), 0x50, back, 1, 10), I2C_ERROR_BAD_PARAMETER);
        EXPECT_TRUE(sdk_itf.I2C_Close(I2C1));
        EXPECT_EQ(sdk_itf.I2C_Transmit(I2C1, 0x50, data, 1, 10), I2C_ERROR_RESOURCE_NOT_ENABLED);
    });
}

TEST_F(SdkIoTest, SpiReachesTheChipSelectWithTheApplicationsModeAndRefusesBadArguments)
{
    WithPower([] {
        SPI_Config_t cfg {SPI_CS_0, SPI_MODE_DIRECT_POLLING, SPI_MODE_DIRECT_POLLING, 1000000, SPI_LINE_4, false, 1, 1, true,
                          SPI_DATA_BITS_8, nullptr, {}};
        EXPECT_FALSE(sdk_itf.SPI_Init(static_cast<SPI_ID_t>(3), cfg));
        // Each bad configuration starts again from the good one and changes one field, so a
        // refusal can only be due to that field.
        SPI_Config_t bad = cfg;
        bad.freq = 0;
        EXPECT_FALSE(sdk_itf.SPI_Init(SPI1, bad));
        bad = cfg;
        bad.cs = SPI_CS_1;
        EXPECT_FALSE(sdk_itf.SPI_Init(SPI2, bad)) << "SPI2 has chip select 0 only";
        bad = cfg;
        bad.dataBits = static_cast<SPI_Data_Bits_t>(12);
        EXPECT_FALSE(sdk_itf.SPI_Init(SPI1, bad));
        // Register number and value for the device on chip select 0: register 2 must hold 0x5A at
        // the end.
        const uint8_t write[] = {0x02, 0x5A};
        EXPECT_EQ(sdk_itf.SPI_Write(SPI1, write, 2), 0u) << "not initialised";

        ASSERT_TRUE(sdk_itf.SPI_Init(SPI1, cfg));
        EXPECT_EQ(Pad(0x50), 2u);
        EXPECT_FALSE(sdk_itf.SPI_Init(SPI1, cfg)) << "already initialised";
        EXPECT_EQ(sdk_itf.SPI_Write(SPI1, write, 2), 2u);
        // SPI_Write's count says what was taken, not what has left the port, so the port is closed
        // only after the transfer is done.
        while (!sdk_itf.SPI_IsTxDone(SPI1)) { OS_Sleep(1); }
        EXPECT_EQ(sdk_itf.SPI_Write(SPI1, nullptr, 2), 0u);
        EXPECT_TRUE(sdk_itf.SPI_Close(SPI1));

        // The second session differs in chip select, clock mode and frame size. It needs the
        // SPI_Close above, since an open port refuses SPI_Init.
        SPI_Config_t words = cfg;
        words.cs = SPI_CS_1;
        words.cpol = 0;
        words.cpha = 0;
        words.dataBits = SPI_DATA_BITS_16;
        ASSERT_TRUE(sdk_itf.SPI_Init(SPI1, words));
        const uint8_t three[3] = {1, 2, 3};
        // Three bytes are one and a half 16-bit frames and nothing is sent; four bytes make two
        // frames.
        EXPECT_EQ(sdk_itf.SPI_Write(SPI1, three, 3), 0u) << "not a whole number of 16-bit frames";
        const uint8_t four[4] = {1, 2, 3, 4};
        EXPECT_EQ(sdk_itf.SPI_Write(SPI1, four, 4), 4u);
        while (!sdk_itf.SPI_IsTxDone(SPI1)) { OS_Sleep(1); }
        uint8_t echo[4] = {};
        EXPECT_EQ(sdk_itf.SPI_Read(SPI1, echo, 4), 4u);
        EXPECT_EQ(std::memcmp(echo, four, 4), 0) << "the loop-back on chip select 1";
        EXPECT_TRUE(sdk_itf.SPI_Close(SPI1));
    });
    const sim::SpiRegisterDevice& dev = chip->Model<sim::SpiModel>().RegisterDevice(0);
    EXPECT_EQ(dev.Register(2), 0x5A);
    ASSERT_FALSE(dev.Frames().empty());
    // The first recorded frame comes from the first session, so it must show both clock settings
    // at 1 and 8-bit frames.
    EXPECT_TRUE(dev.Frames()[0].setup.cpol && dev.Frames()[0].setup.cpha);
    EXPECT_EQ(dev.Frames()[0].setup.frameBits, 8u);
}

// The LCD family reaches the driver and the panel; arguments the driver would stop the system
// for are refused with HAL_ERR_BAD_PARAMETER, calls before the panel is open with
// HAL_ERR_RESOURCE_NOT_ENABLED.
TEST_F(SdkIoTest, LcdSlotsDriveThePanelAndRefuseBadArguments)
{
    InTask([] {
        constexpr uint32_t kNotEnabled = 4, kBadParameter = 5;
        HAL_GOUDA_LCD_CONFIG_T cfg {};
        cfg.outputFormat = HAL_GOUDA_LCD_OUTPUT_FORMAT_16_bit_RGB565;
        // The corners are inclusive, so roi covers 2 by 2 pixels, the size of the picture below;
        // flat repeats 3 in its first and third fields and is refused by the blit.
        const HAL_GOUDA_WINDOW_T roi {0, 0, 1, 1}, flat {3, 0, 3, 5};
        EXPECT_EQ(sdk_itf.hal_GoudaWriteCmd(0x2C), kNotEnabled);
        EXPECT_EQ(sdk_itf.hal_GoudaBlitRoi(&roi, 0, nullptr, nullptr), kNotEnabled);
        HAL_GOUDA_LCD_CONFIG_T eightBit = cfg;
        eightBit.outputFormat = HAL_GOUDA_LCD_OUTPUT_FORMAT_8_bit_RGB565;
        EXPECT_EQ(sdk_itf.hal_GoudaSerialOpen(HAL_GOUDA_SPI_LINE_4, 13000000, &eightBit, 0), kBadParameter);
        ASSERT_EQ(sdk_itf.hal_GoudaSerialOpen(HAL_GOUDA_SPI_LINE_4, 13000000, &cfg, 0), 0u);

        // The layer keeps only the address of the pixels, so they are static. Four different
        // colours make a swapped row or column visible.
        static const uint16_t pixels[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
        const HAL_GOUDA_OVL_LAYER_DEF_T layer {const_cast<UINT32*>(reinterpret_cast<const UINT32*>(pixels)), HAL_GOUDA_IMG_FORMAT_RGB565, 0,
                                               {0, 0, 1, 1}, 255, FALSE, 0, HAL_GOUDA_CKEY_MASK_OFF};
        EXPECT_EQ(sdk_itf.hal_GoudaOvlLayerOpen(3, &layer), kBadParameter);
        ASSERT_EQ(sdk_itf.hal_GoudaOvlLayerOpen(0, &layer), 0u);
        // FALSE marks a command and TRUE its data. 0x2A sets columns 10 to 11 and 0x2B rows 20 to
        // 21, each bound sent high byte first; 0x2C starts the pixel write. That makes 5 + 5 + 1 =
        // 11 entries, the count given to the blit.
        const HAL_GOUDA_LCD_CMD_T cmds[] = {{FALSE, 0x2A}, {TRUE, 0}, {TRUE, 10}, {TRUE, 0}, {TRUE, 11},
                                            {FALSE, 0x2B}, {TRUE, 0}, {TRUE, 20}, {TRUE, 0}, {TRUE, 21}, {FALSE, 0x2C}};
        EXPECT_EQ(sdk_itf.hal_GoudaBlitRoi(&flat, 0, nullptr, nullptr), kBadParameter);
        EXPECT_EQ(sdk_itf.hal_GoudaBlitRoi(&roi, 11, nullptr, nullptr), kBadParameter);
        EXPECT_EQ(sdk_itf.hal_GoudaBlitRoi(&roi, 11, cmds, nullptr), 0u);
        uint32_t ram[2];
        EXPECT_EQ(sdk_itf.hal_GoudaBlitRoi2Ram(ram, 1, &roi, nullptr), kBadParameter);
        uint8_t id[5];
        EXPECT_EQ(sdk_itf.hal_GoudaReadData(0x04, id, 5), kBadParameter);
        sdk_itf.hal_GoudaOvlLayerClose(0);
        EXPECT_EQ(sdk_itf.hal_GoudaClose(), 0u);
    }, sim::Seconds(2));
    const sim::LcdPanel& panel = Chip().Model<sim::GoudaModel>().Panel();
    // The window sent with the commands moves the picture's corner to (10, 20); pixels follow row
    // by row, so the third one, 0x001F, lands at (10, 21).
    EXPECT_EQ(panel.Pixel(10, 20), 0xF800);
    EXPECT_EQ(panel.Pixel(11, 20), 0x07E0);
    EXPECT_EQ(panel.Pixel(10, 21), 0x001F);
    EXPECT_EQ(panel.Pixel(11, 21), 0xFFFF);
}

}  // namespace
