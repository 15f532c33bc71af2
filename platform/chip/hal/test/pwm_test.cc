/*
 * Checks the buzzer and the two PWL lights by running the HAL calls on the simulated chip and then
 * reading the register words back from its PWM model. Beside each word the tests compare the
 * number of users of the PWM clock, which should be requested only while an output needs it. The
 * fixture supplies the board configuration that names the glowing light, and initialises the PWM
 * clock before each test body.
 */
#include <functional>

#include "hal_board.h"
#include "hal_fixture.h"
#include "hal_timers.h"
#include "hal_pwm.h"
#include "pwm.h"
#include "sim/models/pwm_model.h"

namespace {

class PwmTest : public HalTest {
protected:
    PwmTest()
    {
        board_ = HAL_CFG_CONFIG_T{};
        board_.pwmCfg.pwlGlowPosition = HAL_PWL_NONE;
        // The driver sees board_ through this pointer, so a test can change the glowing light
        // between runs by writing to board_ alone. The destructor clears it because board_ dies
        // with the fixture.
        g_halCfg = &board_;
        Run([] { clkInitPWM(); });
    }
    ~PwmTest() override { g_halCfg = nullptr; }

    HAL_CFG_CONFIG_T board_;
};

struct BuzzCase { const char* what; UINT16 freq; UINT16 level; UINT32 word; const char* assertion; };
// The dividers match 162500 / freq rounded down, and the compare is that divider times level /
// 100: 440 Hz gives 369, and half of it 184. At 80 Hz the divider of 2031 is accepted, but at
// level 100 the equally large compare is not.
const BuzzCase kBuzz[] = {
    {"440 Hz at half level",          440, 50,  369u << 16 | 184u << 4 | 1u, nullptr},
    {"level 0 silences",              440, 0,   0,                           nullptr},
    {"level 100 just fits",           440, 100, 369u << 16 | 369u << 4 | 1u, nullptr},
    {"level 101",                     440, 101, 0, "hal_BuzzStart: Invalid level: 101"},
    {"60 Hz: divider of 2708",        60,  50,  0, "hal_BuzzStart: noteDiv cannot fit in h/w: 2708"},
    {"0 Hz",                          0,   50,  0, "hal_BuzzStart: noteDiv cannot fit in h/w"},
    {"80 Hz loud: compare of 2031",   80,  100, 0, "hal_BuzzStart: dutyCmp cannot fit in h/w: 2031"},
};

TEST_F(PwmTest, BuzzerTonesAndTheOnesThatDoNotFit)
{
    for (const BuzzCase& c : kBuzz) {
        SCOPED_TRACE(c.what);
        // Silences the previous row's tone, so that a word of 0 after an assertion shows that this
        // row wrote nothing.
        const sim::RunResult r = Run([] { hal_BuzzStop(); });
        ASSERT_EQ(r.reason, sim::StopReason::Returned);
        const sim::RunResult result = Run([&c] { hal_BuzzStart(c.freq, c.level); });
        if (c.assertion != nullptr) {
            EXPECT_ASSERTED(result, c.assertion);
            EXPECT_EQ(chip.Model<sim::PwmModel>().Pwt(), 0u) << "nothing written";
        } else {
            EXPECT_EQ(chip.Model<sim::PwmModel>().Pwt(), c.word);
            EXPECT_EQ(doubles::g.pwmClockUsers, c.word != 0 ? 1 : 0);
        }
    }
}

struct LightCase { const char* what; UINT8 glow; HAL_PWL_ID_T id; UINT8 level; unsigned reg; UINT32 word; int clockUsers; };
// With no glowing light each PWL has the register of its own number. Once one glows it takes
// register 0, and the other light moves to register 1, whichever it is.
const LightCase kLights[] = {
    {"PWL 0, no glowing light",        HAL_PWL_NONE, HAL_PWL_0, 100, 0, PWL_LIT | 100, 1},
    {"PWL 1, no glowing light",        HAL_PWL_NONE, HAL_PWL_1, 1,   1, PWL_LIT | 1,   1},
    {"PWL 0 beside a glowing PWL 1",   HAL_PWL_1,    HAL_PWL_0, 7,   1, PWL_LIT | 7,   1},
    {"PWL 1 beside a glowing PWL 0",   HAL_PWL_0,    HAL_PWL_1, 7,   1, PWL_LIT | 7,   1},
    {"level 0 forces off",             HAL_PWL_NONE, HAL_PWL_0, 0,   0, PWL_FORCED_OFF, 0},
    {"level 255 forces on, no clock",  HAL_PWL_NONE, HAL_PWL_0, 255, 0, PWL_FORCED_ON,  0},
};

TEST_F(PwmTest, EachLightHasItsRegisterAndTheClockRunsOnlyForPwm)
{
    for (const LightCase& c : kLights) {
        SCOPED_TRACE(c.what);
        board_.pwmCfg.pwlGlowPosition = c.glow;
        Run([&c] {
            // The rows share one chip, so a light left on by the row before would still need the
            // clock and spoil the count.
            hwp_pwm->pwlConfig[0] = 0;       // both lights off to start with
            hwp_pwm->pwlConfig[1] = 0;
            (void)hal_PwmResourceMgmt();
            hal_PwlSelLevel(c.id, c.level);
        });
        EXPECT_EQ(chip.Model<sim::PwmModel>().Pwl(c.reg), c.word);
        EXPECT_EQ(doubles::g.pwmClockUsers, c.clockUsers);
    }
}

TEST_F(PwmTest, GlowingUsesTheFirstRegister)
{
    board_.pwmCfg.pwlGlowPosition = HAL_PWL_1;
    Run([] { hal_PwlGlow(10, 200, 3, TRUE); });
    EXPECT_EQ(chip.Model<sim::PwmModel>().Pwl(0), PWL_GLOW | 3u << 24 | 200u << 8 | 10u);
    EXPECT_EQ(doubles::g.pwmClockUsers, 1);
    Run([] { hal_PwlGlow(10, 200, 3, FALSE); });
    // Ending the glow leaves the light steady at the lower level, 10.
    EXPECT_EQ(chip.Model<sim::PwmModel>().Pwl(0), PWL_LIT | 10u);
}

TEST_F(PwmTest, BadLightsAreFatalAndChangeNothing)
{
    board_.pwmCfg.pwlGlowPosition = HAL_PWL_1;
    EXPECT_ASSERTED(Run([] { hal_PwlSelLevel(HAL_PWL_1, 50); }), "hal_PwlSelLevel: PWL Id (3) is configured as Glowing");
    EXPECT_ASSERTED(Run([] { hal_PwlSelLevel(static_cast<HAL_PWL_ID_T>(4), 50); }), "hal_PwlSelLevel: Invalid PWL Id (4)");
    Run([] { hal_PwlSelLevel(HAL_PWL_NONE, 50); });
    EXPECT_EQ(chip.Model<sim::PwmModel>().Pwl(0), 0u);
    EXPECT_EQ(chip.Model<sim::PwmModel>().Pwl(1), 0u);
}

TEST_F(PwmTest, AMissingPwmClockIsFatalAtStart)
{
    // The fixture's constructor has already initialised the clock successfully, so only the second
    // call, below, meets the missing one.
    doubles::g.pwmClockExists = false;
    EXPECT_ASSERTED(Run([] { clkInitPWM(); }), "Clk PWM not found!");
}

}  // namespace
