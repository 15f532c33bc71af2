// The camera interface's driver against the camera model, its pins and the sensor clock output.
#include "camera.h"
#include "hal_camera.h"
#include "hal_config.h"
#include "hal_fixture.h"
#include "sim/models/camera_model.h"
#include "sim/models/gpio_model.h"
#include "sim/models/sysctrl_model.h"
#include "sys_ctrl.h"

namespace camera_test {

// Opens, configures and closes the camera driver for two sensors on one board, sensor 0 on the
// controller's own reset and power-down lines and sensor 1 on GPIOs. The fixture publishes the
// board's configuration through g_halCfg, the tests call the driver inside Run, and the results
// are read from the camera, GPIO and system control models. With both sensors' lines active low, a
// low level means held and a high one released. A stop reason of Returned shows that the calls ran
// to their end.
constexpr HAL_APO_ID_T kNoPin {0, HAL_GPIO_TYPE_NONE};
constexpr HAL_APO_ID_T Gpio(UINT16 n) { return {n, HAL_GPIO_TYPE_IO}; }

class CameraTest : public HalTest {
protected:
    CameraTest()
    {
        // Sensor 0 on the controller's own lines, sensor 1 on GPIOs 5 (power-down) and 6
        // (reset), both active low.
        board_.camCfg.camUsed = 1;
        board_.camCfg.camPdnActiveH = FALSE;
        board_.camCfg.camRstActiveH = FALSE;
        board_.camCfg.camPdnRemap = kNoPin;
        board_.camCfg.camRstRemap = kNoPin;
        board_.camCfg.cam1Used = 1;
        board_.camCfg.cam1PdnActiveH = FALSE;
        board_.camCfg.cam1RstActiveH = FALSE;
        board_.camCfg.cam1PdnRemap = Gpio(5);
        board_.camCfg.cam1RstRemap = Gpio(6);
        // The driver sees the board through this pointer into the fixture, so the destructor
        // clears it before board_ is gone.
        g_halCfg = &board_;
        doubles::g.systRate = 104000000;
    }
    ~CameraTest() override { g_halCfg = nullptr; }

    // Static, so that lambdas without captures can call it. One activeH sets the sense of both
    // lines; the tests that expect an open to succeed pass FALSE, which agrees with the board's
    // settings.
    static HAL_CAMERA_CFG_T Sensor(UINT8 id, BOOL activeH)
    {
        HAL_CAMERA_CFG_T cfg {};
        cfg.rstActiveH = activeH;
        cfg.pdnActiveH = activeH;
        cfg.camClkDiv = 0xFF;
        cfg.camId = id;
        return cfg;
    }
    UINT32 ClockOut() { return chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, camClkOut)); }
    sim::CameraModel& Camera() { return chip.Model<sim::CameraModel>(); }
    bool Pin(unsigned n) { return chip.Model<sim::GpioModel>().Level(n); }

    HAL_CFG_CONFIG_T board_ {};
};

TEST_F(CameraTest, OpenReleasesTheSensorAndCloseParksItInResetAndPoweredDown)
{
    ASSERT_EQ(Run([] {
        HAL_CAMERA_CFG_T cfg = Sensor(0, FALSE);
        hal_CameraOpen(&cfg);
    }).reason, sim::StopReason::Returned);
    EXPECT_FALSE(Camera().ResetAsserted());
    EXPECT_FALSE(Camera().PowerDownAsserted());
    EXPECT_TRUE(Camera().ResetLevelHigh());     // active low, released
    EXPECT_EQ(ClockOut() & CAMERA_CLK_OUT_ENABLE, CAMERA_CLK_OUT_ENABLE);
    EXPECT_EQ(doubles::g.cameraClockVote, 208000000u);
    EXPECT_FALSE(Pin(5));                       // the other sensor held powered down
    ASSERT_EQ(Run([] { hal_CameraClose(); }).reason, sim::StopReason::Returned);
    EXPECT_TRUE(Camera().ResetAsserted());
    EXPECT_TRUE(Camera().PowerDownAsserted());
    // Asserted and low at the same time: the active-low sense still holds while the line is
    // parked.
    EXPECT_FALSE(Camera().PowerDownLevelHigh());
    // The whole word is zero, so the divider goes along with the enable bit.
    EXPECT_EQ(ClockOut(), 0u);
    EXPECT_EQ(doubles::g.cameraClockVote, 0u);

    // Sensor 1 through its pins.
    ASSERT_EQ(Run([] {
        HAL_CAMERA_CFG_T cfg = Sensor(1, FALSE);
        hal_CameraOpen(&cfg);
    }).reason, sim::StopReason::Returned);
    // Both pins high means reset and power-down are released; the close below pulls both low
    // again.
    EXPECT_TRUE(Pin(6));
    EXPECT_TRUE(Pin(5));
    EXPECT_TRUE(Camera().PowerDownAsserted());  // sensor 0 held powered down on the controller's line
    ASSERT_EQ(Run([] { hal_CameraClose(); }).reason, sim::StopReason::Returned);
    EXPECT_FALSE(Pin(6));
    EXPECT_FALSE(Pin(5));
}

TEST_F(CameraTest, ClockDividerIsLimitedAndKeptInFourBits)
{
    const struct {
        UINT8 divider;
        // The divider is first limited to 2 to 17, then its low four bits are stored. So 1 becomes
        // 2, 16 is stored as 0 and 17 as 1. 30 also reads 1 because it is limited to 17 first; its
        // own low bits would give 14.
        UINT32 field;
    } cases[] = {{1, 2}, {2, 2}, {15, 15}, {16, 0}, {17, 1}, {30, 1}};
    for (const auto& c : cases) {
        // The word carries over from case to case, so 16 reading back as 0 right after 15 also
        // shows that the old divider is replaced and not merged.
        ASSERT_EQ(Run([&] { hal_CameraSetupClockDivider(c.divider); }).reason, sim::StopReason::Returned);
        EXPECT_EQ((ClockOut() >> CAMERA_CLK_OUT_DIV_SHIFT) & 0xFu, c.field) << int{c.divider};
    }
}

TEST_F(CameraTest, ControlWordCarriesRatiosCropAndLineSenses)
{
    ASSERT_EQ(Run([] {
        HAL_CAMERA_CFG_T cfg = Sensor(0, FALSE);
        cfg.rowRatio = ROW_RATIO_1_2;
        cfg.colRatio = COL_RATIO_1_4;
        cfg.cropEnable = TRUE;
        cfg.dstWinColStart = 8;
        cfg.dstWinColEnd = 327;
        cfg.dstWinRowStart = 4;
        cfg.dstWinRowEnd = 243;
        cfg.reOrder = 5;
        cfg.dropFrame = TRUE;
        hal_CameraOpen(&cfg);
        // Closing before the checks shows that the control and window words keep their values
        // through a close.
        hal_CameraClose();
    }).reason, sim::StopReason::Returned);
    // ROW_RATIO_1_2 lands as 1 at bit 20, COL_RATIO_1_4 as 3 at bit 18 and the order 5 at bit 24.
    // The two active-low bits come from the FALSE given to Sensor.
    EXPECT_EQ(Camera().Word(0), CAMERA_CTRL_BIT4 | 1u << 20 | 3u << 18 | CAMERA_CTRL_CROP | CAMERA_CTRL_RST_ACTIVE_LOW
                                    | CAMERA_CTRL_PDN_ACTIVE_LOW | CAMERA_CTRL_DROP_FRAME | 5u << 24);
    // The end goes in the upper half and the start in the lower. With both ends counted, 8 to 327
    // is 320 columns and 4 to 243 is 240 rows.
    EXPECT_EQ(Camera().Word(offsetof(HWP_CAMERA_T, cropColumns)), 327u << 16 | 8u);
    EXPECT_EQ(Camera().Word(offsetof(HWP_CAMERA_T, cropRows)), 243u << 16 | 4u);
    EXPECT_EQ(Camera().Word(offsetof(HWP_CAMERA_T, cfg44)), 0x1000240u);
}

TEST_F(CameraTest, MisuseIsFatal)
{
    const struct {
        const char* message;
        void (*call)();
    } cases[] = {
        {"configurations incompatibles", [] {
             HAL_CAMERA_CFG_T cfg = Sensor(0, FALSE);
             // The reset sense still agrees with the board; the power-down sense alone departs
             // from it, and that is enough to stop the open.
             cfg.pdnActiveH = TRUE;
             hal_CameraOpen(&cfg);
         }},
        {"unsupported spi mode", [] {
             HAL_CAMERA_CFG_T cfg = Sensor(0, FALSE);
             cfg.spi_mode = SPI_MODE_SLAVE;
             hal_CameraOpen(&cfg);
         }},
        {"Wrong row ratio: 4", [] {
             HAL_CAMERA_CFG_T cfg = Sensor(0, FALSE);
             // The cast carries a number the driver rejects into the enumeration, and the message
             // repeats that number.
             cfg.rowRatio = static_cast<HAL_CAMERA_ROW_RATIO_T>(4);
             hal_CameraOpen(&cfg);
         }},
    };
    // The assertion ends just the one Run, so the next case can use the same fixture.
    for (const auto& c : cases) { EXPECT_ASSERTED(Run(c.call), c.message); }
}

}  // namespace camera_test
