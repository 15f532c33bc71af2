// The power-management driver on the die's register model.
#include <vector>

#include "hal_fixture.h"
#include "pmd_test_support.h"
#include "pmd_m.h"
#include "sim/models/battery_model.h"
#include "sim/models/gpio_model.h"
#include "sim/models/pmu_model.h"
#include "sim/models/serial_models.h"

namespace {

class PmdTest : public HalTest {
protected:
    PmdTest()
    {
        g_simCalls.clear();
        chip.Model<sim::BatteryModel>().SetBatteryMv(3800);   // a battery that can run the module
    }
    sim::PmuModel& Pmu() { return chip.Model<sim::PmuModel>(); }
    size_t Writes() { return chip.Model<sim::IspiModel>().Writes().size(); }
    // Setting-1 "off" bit of an LDO in a profile.
    bool LdoOff(PMD_LDO_VORL_ID_T ldo, unsigned reg = 3) { return (Pmu().Register(reg) & (ldo & 0xFFFF)) != 0; }
    sim::RunResult Open(const PMD_CONFIG_T& cfg, std::function<void()> then = [] {})
    {
        return Run([&] {
            pmd_Open(&cfg);
            then();
        });
    }
    PMD_CONFIG_T cfg = BoardConfig();
};

TEST_F(PmdTest, OpenWritesTheBoardsStartStateAndDeselectsTheSims)
{
    const auto result = Open(cfg, [&] {
        EXPECT_TRUE(pmd_IsOpen());
        EXPECT_EQ(pmd_GetBatteryGpadcChannel(), 7u);
        EXPECT_EQ(pmd_GetEarpieceGpadcChannel(), 2u);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_FALSE(LdoOff(PMD_LDO_LCD));          // the LCD's power-on state
    EXPECT_EQ(Pmu().Register(25), 0xAA);
    EXPECT_EQ(Pmu().Register(54), 0xFE00);
    EXPECT_EQ(Pmu().Register(1), 5);
    EXPECT_EQ((Pmu().Register(72) >> 8) & 7, 3);   // buck 2
    // SIM level 0 stops the interface, then no slot is connected.
    EXPECT_EQ(g_simCalls, (std::vector<std::string>{"disable", "disable", "switch 0"}));
    for (unsigned slot = 0; slot < 4; ++slot) { EXPECT_FALSE(Pmu().SimSupplyOn(slot)); }
}

// Users of one LDO: the first enable switches it on, the last disable off; the microphone's
// LDO brings the analog baseband's with it, and the USB LDO is never switched here.
TEST_F(PmdTest, AnLdoStaysOnWhileAnyOfItsUsersWantsIt)
{
    const auto result = Open(cfg, [&] {
        const PMD_LDO_ID_T cam {PMD_LDO_CAM};
        const PMD_LDO_ID_T mic {PMD_LDO_MIC};
        const PMD_LDO_ID_T usb {PMD_LDO_USB};
        pmd_EnableVorlLdo(cam, TRUE, PMD_PROFILE_MODE_NORMAL, 1);
        EXPECT_FALSE(LdoOff(PMD_LDO_CAM));
        const size_t before = Writes();
        pmd_EnableVorlLdo(cam, TRUE, PMD_PROFILE_MODE_NORMAL, 2);
        EXPECT_EQ(Writes(), before);              // already on: nothing written
        pmd_EnableVorlLdo(cam, FALSE, PMD_PROFILE_MODE_NORMAL, 1);
        EXPECT_FALSE(LdoOff(PMD_LDO_CAM));
        pmd_EnableVorlLdo(cam, FALSE, PMD_PROFILE_MODE_NORMAL, 2);
        EXPECT_TRUE(LdoOff(PMD_LDO_CAM));

        pmd_EnableVorlLdo(mic, FALSE, PMD_PROFILE_MODE_LOWPOWER, 4);   // off from the start
        EXPECT_TRUE(LdoOff(PMD_LDO_ABB, 8));
        pmd_EnableVorlLdo(mic, TRUE, PMD_PROFILE_MODE_LOWPOWER, 4);
        EXPECT_FALSE(LdoOff(PMD_LDO_MIC, 8));
        EXPECT_FALSE(LdoOff(PMD_LDO_ABB, 8));
        const UINT16 setting1 = Pmu().Register(3);
        pmd_EnableVorlLdo(usb, FALSE, PMD_PROFILE_MODE_NORMAL, 1);
        pmd_EnableVorlLdo(usb, TRUE, PMD_PROFILE_MODE_NORMAL, 1);
        EXPECT_EQ(Pmu().Register(3), setting1);

        pmd_EnablePower(PMD_POWER_CAMERA, TRUE);     // a consumer is a user too
        EXPECT_FALSE(LdoOff(PMD_LDO_CAM));
        pmd_EnablePower(PMD_POWER_CAMERA, FALSE);
        EXPECT_TRUE(LdoOff(PMD_LDO_CAM));
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// Consumers switched by a GPIO: open drives each pin to its start state and makes it an output,
// active high or low as the board says.
TEST_F(PmdTest, OpenDrivesTheSupplyPinsAsOutputs)
{
    auto& gpio = chip.Model<sim::GpioModel>();
    gpio.SetInput(21, true);                     // what an input would read: must not be seen
    gpio.SetInput(22, false);
    cfg.power[PMD_POWER_CAMERA].ldo.pin = HAL_APO_ID_T{.id = 21, .type = HAL_GPIO_TYPE_IO};
    cfg.power[PMD_POWER_CAMERA].polarity = TRUE;
    cfg.power[PMD_POWER_CAMERA].powerOnState = FALSE;
    cfg.power[PMD_POWER_SDMMC].ldo.pin = HAL_APO_ID_T{.id = 22, .type = HAL_GPIO_TYPE_IO};
    cfg.power[PMD_POWER_SDMMC].polarity = FALSE;  // active low
    cfg.power[PMD_POWER_SDMMC].powerOnState = FALSE;
    const auto result = Open(cfg, [&] {
        EXPECT_TRUE(gpio.IsOutput(21));
        EXPECT_TRUE(gpio.IsOutput(22));
        EXPECT_FALSE(gpio.Level(21));
        EXPECT_TRUE(gpio.Level(22));
        pmd_EnablePower(PMD_POWER_CAMERA, TRUE);
        pmd_EnablePower(PMD_POWER_SDMMC, TRUE);
        EXPECT_TRUE(gpio.Level(21));
        EXPECT_FALSE(gpio.Level(22));
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

TEST_F(PmdTest, TheSimLevelSetsAllFourSuppliesAndTheClassesSetEachSlot)
{
    const auto result = Open(cfg, [&] {
        pmd_SetLevel(PMD_LEVEL_SIM, 1);
        for (unsigned slot = 0; slot < 4; ++slot) {
            EXPECT_TRUE(Pmu().SimSupplyOn(slot));
            EXPECT_TRUE(Pmu().SimSupply1v8(slot));
        }
        pmd_SetLevel(PMD_LEVEL_SIM, 2);
        for (unsigned slot = 0; slot < 4; ++slot) { EXPECT_FALSE(Pmu().SimSupply1v8(slot)); }
        EXPECT_EQ(Pmu().Register(12), Pmu().Register(7));   // the low-power profile alike

        EXPECT_EQ(pmd_FourSimSetVoltageClass(DUALSIM_SIM_VOLTAGE_CLASS_A, DUALSIM_SIM_VOLTAGE_CLASS_C,
                                             DUALSIM_SIM_VOLTAGE_NULL, DUALSIM_SIM_VOLTAGE_CLASS_B),
                  DUALSIM_ERR_NO);
        const bool on[] = {true, true, false, true};
        const bool low[] = {false, true, false, false};
        for (unsigned slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(Pmu().SimSupplyOn(slot), on[slot]) << slot;
            if (on[slot]) { EXPECT_EQ(Pmu().SimSupply1v8(slot), low[slot]) << slot; }
        }
        pmd_SetLevel(PMD_LEVEL_SIM, 0);
        for (unsigned slot = 0; slot < 4; ++slot) { EXPECT_FALSE(Pmu().SimSupplyOn(slot)); }
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// The interface is never left running onto a slot without supply.
TEST_F(PmdTest, SelectingASlotSwitchesTheInterfaceOnlyOntoASuppliedSlot)
{
    const auto result = Open(cfg, [&] {
        (void)pmd_FourSimSetVoltageClass(DUALSIM_SIM_VOLTAGE_NULL, DUALSIM_SIM_VOLTAGE_CLASS_C, DUALSIM_SIM_VOLTAGE_NULL,
                                         DUALSIM_SIM_VOLTAGE_NULL);
        g_simCalls.clear();
        EXPECT_TRUE(pmd_SelectSimCard(1));
        EXPECT_EQ(g_simCalls, (std::vector<std::string>{"switch 2", "enable"}));
        g_simCalls.clear();
        EXPECT_TRUE(pmd_SelectSimCard(0));
        EXPECT_EQ(g_simCalls, (std::vector<std::string>{"disable", "switch 1"}));
        g_simCalls.clear();
        EXPECT_TRUE(pmd_SelectSimCard(9));
        EXPECT_EQ(g_simCalls, (std::vector<std::string>{"disable", "switch 0"}));
        g_simCalls.clear();
        // Slot 1 selected, then its supply goes: the interface stops first.
        (void)pmd_SelectSimCard(1);
        g_simCalls.clear();
        (void)pmd_FourSimSetVoltageClass(DUALSIM_SIM_VOLTAGE_NULL, DUALSIM_SIM_VOLTAGE_NULL, DUALSIM_SIM_VOLTAGE_NULL,
                                         DUALSIM_SIM_VOLTAGE_NULL);
        EXPECT_EQ(g_simCalls, (std::vector<std::string>{"disable"}));
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

TEST_F(PmdTest, MisuseIsFatalAndChangesNothing)
{
    struct Case { const char* what; std::function<void()> call; };
    const Case cases[] = {
        {"SIM level 4", [] { pmd_SetLevel(PMD_LEVEL_SIM, 4); }},
        {"unknown SIM class", [] {
             (void)pmd_FourSimSetVoltageClass(DUALSIM_SIM_VOLTAGE_CLASS_C, DUALSIM_SIM_VOLTAGE_CLASS_C,
                                              DUALSIM_SIM_VOLTAGE_CLASS_C, static_cast<DUALSIM_SIM_VOLTAGE_T>(7));
         }},
        {"a pin as a die LDO", [] {
             PMD_LDO_ID_T pin {};
             pin.type = PMD_LDO_ID_TYPE_IO;
             pmd_EnableVorlLdo(pin, TRUE, PMD_PROFILE_MODE_NORMAL, 1);
         }},
        {"profile 2", [] { pmd_EnableVorlLdo(PMD_LDO_ID_T{PMD_LDO_CAM}, TRUE, static_cast<PMD_PROFILE_MODE_T>(2), 1); }},
        {"power id 14", [] { pmd_EnablePower(PMD_POWER_ID_QTY, TRUE); }},
        {"level id 10", [] { pmd_SetLevel(PMD_LEVEL_ID_QTY, 1); }},
        {"register 76", [] { pmd_RegWrite(QOZ_ADDR_QTY, 1); }},
        {"pad voltage 8", [] { pmd_SetPadVoltage(8); }},
        {"memory card voltage 8", [] { pmd_SetMmcVoltage(8); }},
        {"buck 2 voltage 8", [] { pmd_SetVa24Buck2Voltage(8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = 0;
        const auto result = Open(cfg, [&] {
            before = Writes();
            c.call();
        });
        EXPECT_ASSERTED(result, "View GDB");
        EXPECT_EQ(Writes(), before);
    }
}

// Each setter writes its own field and keeps the rest of the register, in the profile it names.
TEST_F(PmdTest, SupplyVoltagesWriteTheirOwnFields)
{
    UINT16 before[5] = {};
    const auto result = Open(cfg, [&] {
        EXPECT_EQ((Pmu().Register(6) >> 3) & 7, 1);   // memory card at start
        for (const unsigned reg : {4u, 9u}) { EXPECT_EQ(Pmu().Register(reg) & 0x1000, 0); }
        before[0] = Pmu().Register(6);
        before[1] = Pmu().Register(72);
        before[2] = Pmu().Register(4);
        before[3] = Pmu().Register(9);
        before[4] = Pmu().Register(5);
        pmd_SetMmcVoltage(6);
        pmd_SetVa24Buck2Voltage(5);
        pmd_SetPadVoltageModeLP(TRUE);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_EQ(Pmu().Register(6), (before[0] & ~0x38) | 6 << 3);
    EXPECT_EQ(Pmu().Register(72), (before[1] & ~0x700) | 5 << 8);
    EXPECT_EQ(Pmu().Register(9), before[3] | 0x1000);
    EXPECT_EQ(Pmu().Register(4), before[2]);       // the normal profile untouched
    EXPECT_EQ(Pmu().Register(5), before[4]);
    const auto back = Run([] {
        pmd_SetPadVoltageMode(TRUE);
        pmd_SetPadVoltageModeLP(FALSE);
        pmd_InitCoreVoltage();
    });
    ASSERT_EQ(back.reason, sim::StopReason::Returned) << back.message;
    EXPECT_EQ(Pmu().Register(4), before[2] | 0x1000);
    EXPECT_EQ(Pmu().Register(9), before[3]);
    EXPECT_EQ((Pmu().Register(72) >> 8) & 7, 3);
}

TEST_F(PmdTest, LightLevelsDriveTheBacklightAndKeypadFields)
{
    const auto result = Open(cfg, [&] {
        pmd_SetLevel(PMD_LEVEL_LCD, 2);
        EXPECT_EQ(Pmu().Register(26) & 0xF04, 4u << 8);     // 64 / 16, lit
        EXPECT_NE(Pmu().Register(72) & (1u << 5), 0u);      // low range
        EXPECT_FALSE(LdoOff(PMD_LDO_BLLED));
        pmd_SetLevel(PMD_LEVEL_LCD, 9);                     // counts as 7
        EXPECT_EQ(Pmu().Register(26) & 0xF04, 14u << 8);
        EXPECT_EQ(Pmu().Register(72) & (1u << 5), 0u);
        pmd_SetLevel(PMD_LEVEL_KEYPAD, 4);
        EXPECT_EQ(Pmu().Register(62) & 0x3600, 0u);
        EXPECT_EQ(Pmu().Register(62) & 0x1FF, 4u * 73);
        pmd_SetLevel(PMD_LEVEL_LCD, 0);
        EXPECT_NE(Pmu().Register(26) & 4, 0u);
        EXPECT_FALSE(LdoOff(PMD_LDO_BLLED));                // the keypad still lights
        pmd_SetLevel(PMD_LEVEL_KEYPAD, 0);
        EXPECT_EQ(Pmu().Register(62) & 0x3600, 0x3600);
        EXPECT_TRUE(LdoOff(PMD_LDO_BLLED));
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

TEST_F(PmdTest, TheGpadcControlSelectsOneChannelOnTheDie)
{
    const auto result = Open(cfg, [&] {
        pmd_GpadcEnableChannel(3);
        EXPECT_TRUE(pmd_GpadcChannelEnabled(3));
        EXPECT_FALSE(pmd_GpadcChannelEnabled(7));
        EXPECT_EQ(Pmu().Register(59) & 0x1FF, 0x001u | (2u << 3));
        pmd_GpadcSetInterval(5);
        EXPECT_EQ(Pmu().Register(59) >> 13, 5u);
        pmd_GpadcDisable();
        EXPECT_FALSE(pmd_GpadcChannelEnabled(3));
        pmd_GpadcEnableChannel(8);                            // no such channel: nothing
        EXPECT_FALSE(pmd_GpadcChannelEnabled(3));
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// The die's start-up sets its own fields of the touch-screen and audio controls and keeps the
// rest; switching the controller restarts it with a reset pulse.
TEST_F(PmdTest, TheTouchScreenStartsWithTheDieAndRestartsWhenSwitched)
{
    Pmu().SetRegister(29, 0xFFFF);
    Pmu().SetRegister(28, 0x0081);
    const auto result = Open(cfg, [&] {
        EXPECT_EQ(Pmu().Register(29), 0xFDFF);
        EXPECT_EQ(Pmu().Register(28), 0x3381);
        const size_t before = Writes();
        pmd_TsdEnableTsc(TRUE);
        EXPECT_TRUE(pmd_TsdTscEnabled());
        EXPECT_NE(Pmu().Register(2) & 8, 0);
        const auto& writes = chip.Model<sim::IspiModel>().Writes();
        ASSERT_EQ(writes.size(), before + 3);
        EXPECT_EQ(writes[before + 1].reg, 55u);
        EXPECT_EQ(writes[before + 1].data & 0xC000, 0x8000u);   // held in reset
        EXPECT_EQ(writes[before + 2].data & 0xC000, 0x4000u);   // then released
        pmd_TsdEnableTsc(FALSE);
        EXPECT_FALSE(pmd_TsdTscEnabled());
        EXPECT_EQ(Pmu().Register(2) & 8, 0);
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// Anti-flicker changes only the LED output's bits of setting 5; the SIM supplies beside them stay.
TEST_F(PmdTest, ScreenAntiFlickerSetsTheLedOutputAndRestoresTheOneOpenWrote)
{
    const auto result = Open(cfg, [&] {
        pmd_SetLevel(PMD_LEVEL_SIM, 1);
        const UINT16 atOpen = Pmu().Register(7);
        pmd_EnableScreenAntiFlicker(TRUE);
        EXPECT_EQ(Pmu().Register(7), (atOpen & ~0x3F) | 5 << 3);
        pmd_SetLevel(PMD_LEVEL_SIM, 2);                       // kept across a supply change
        EXPECT_EQ(Pmu().Register(7) & 0x3F, 5 << 3);
        pmd_SetLevel(PMD_LEVEL_SIM, 1);
        pmd_EnableScreenAntiFlicker(FALSE);
        EXPECT_EQ(Pmu().Register(7), atOpen);
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

TEST_F(PmdTest, TheAntiFlickerThresholdComesFromTheBoard)
{
    struct Case { UINT16 boardMv; UINT16 offset; BOOL actThresh; UINT16 expected; };
    const Case cases[] = {
        {0, 150, TRUE, 10000},        // none given: above any battery
        {0, 150, FALSE, 10150},
        {3500, 150, TRUE, 3500},
        {3500, 150, FALSE, 3650},
        {65500, 100, FALSE, 0xFFFF},  // no wrap past 16 bits
    };
    for (const Case& c : cases) {
        cfg.batteryMVScreenAntiFlicker = c.boardMv;
        cfg.batteryOffsetScreenNormal = c.offset;
        UINT16 mv = 0;
        const auto result = Open(cfg, [&] { mv = pmd_GetScreenAntiFlickerVolt(c.actThresh); });
        ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
        EXPECT_EQ(mv, c.expected) << c.boardMv << " " << c.actThresh;
    }
}

// Whoever drives the auxiliary clock hears of each Bluetooth power change, and only of those.
TEST_F(PmdTest, TheBluetoothPowerIsReportedToTheAuxClockHandler)
{
    static std::vector<BOOL> reports;
    reports.clear();
    const auto result = Open(cfg, [&] {
        pmd_EnablePower(PMD_POWER_BT, TRUE);                  // none registered: nothing to tell
        pmd_SetAuxClockStatusHandler([](BOOL on) { reports.push_back(on); });
        pmd_EnablePower(PMD_POWER_BT, TRUE);
        pmd_EnablePower(PMD_POWER_CAMERA, TRUE);
        pmd_EnablePower(PMD_POWER_BT, FALSE);
        pmd_SetAuxClockStatusHandler(nullptr);
        pmd_EnablePower(PMD_POWER_BT, TRUE);
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_EQ(reports, (std::vector<BOOL>{TRUE, FALSE}));
}

// The amplifier starts in class D on both channels; one channel at a time gets the die's
// sequence, ending with its own enable bit; both at once is misuse.
TEST_F(PmdTest, TheSpeakerAmplifierSelectsOneChannelWithTheDiesSequence)
{
    const auto result = Open(cfg, [&] {
        EXPECT_EQ(Pmu().Register(64), 0xC0A0);
        EXPECT_EQ(Pmu().Register(65), 0x1C);
        pmd_SpeakerPaSelectChannel(TRUE, FALSE);
        EXPECT_EQ(Pmu().Register(65), 0x4);
        EXPECT_EQ(Pmu().Register(66), 0x2AC9);
        pmd_SpeakerPaSelectChannel(FALSE, TRUE);
        EXPECT_EQ(Pmu().Register(65), 0x1C);
        EXPECT_EQ(Pmu().Register(66), 0x3E86);
        pmd_SpeakerPaSelectChannel(FALSE, FALSE);
        EXPECT_EQ(Pmu().Register(66), 0x3FCF);
        pmd_SpeakerPaPreEnable(TRUE);
        EXPECT_NE(Pmu().Register(72) & 4, 0);
        pmd_SpeakerPaPostEnable(TRUE);                 // on: the enable stays
        EXPECT_NE(Pmu().Register(72) & 4, 0);
        pmd_SpeakerPaPostEnable(FALSE);
        EXPECT_EQ(Pmu().Register(72) & 4, 0);
        EXPECT_EQ((Pmu().Register(72) >> 8) & 7, 3);   // buck 2 untouched
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_ASSERTED(Open(cfg, [] { pmd_SpeakerPaSelectChannel(TRUE, TRUE); }), "View GDB");
}

// Around the memory's sleep: the die's low-power misc value (the 4 MHz clock kept only while a
// user needs it), the pad supply off, buck 1 in its sleep setting, and all of it back on exit.
TEST_F(PmdTest, DeepSleepStepsGoDownAndComeBackInOrder)
{
    g_flashCalls.clear();
    const auto result = Open(cfg, [&] {
        pmd_EnterDeepSleepStep1();
        EXPECT_EQ(Pmu().Register(24), 0x2C0);
        EXPECT_EQ(Pmu().Register(23) & 1, 1);
        EXPECT_EQ((Pmu().Register(5) >> 3) & 7, 0);
        pmd_EnterDeepSleepStep2();
        EXPECT_EQ(Pmu().Register(45), 0xF084);
        pmd_ExitDeepSleepStep1();
        EXPECT_EQ(Pmu().Register(45), 0x90AE);
        pmd_ExitDeepSleepStep2();
        EXPECT_EQ(Pmu().Register(23) & 1, 0);
        EXPECT_EQ(Pmu().Register(24), 0);
        EXPECT_EQ((Pmu().Register(5) >> 3) & 7, 7);
        pmd_EnableClk4mAvdd3InLpMode(3, TRUE);
        pmd_EnterDeepSleepStep1();
        EXPECT_EQ(Pmu().Register(24), 0x40);           // clock and AVDD3 kept
        pmd_EnableClk4mAvdd3InLpMode(3, FALSE);
        pmd_EnterDeepSleepStep1();
        EXPECT_EQ(Pmu().Register(24), 0x2C0);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_EQ(g_flashCalls, (std::vector<std::string>{"sleep", "wake", "sleep", "sleep"}));
}

}  // namespace
