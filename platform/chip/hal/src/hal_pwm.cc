// The PWL and PWT drivers over the PWM block.
#include "hal_pwm.h"

#include "hal_assert.h"
#include "hal_board.h"
#include "hal_clk.h"
#include "pwm.h"

namespace {
// Drives two lights and a buzzer by packing a level, a glow pulse or a tone into one register word
// per output. Each change goes to its register first; hal_PwmResourceMgmt then reads the enable
// bits back and switches the shared clock to match. The board configuration names the glowing
// light, which decides the register each light uses.
struct clk* g_halPwmClk = nullptr;
bool g_halPwmClkOn = false;

constexpr UINT8 kLevelOff = 0;
constexpr UINT8 kLevelFull = 255;
constexpr UINT32 kMaxBuzzLevel = 100;

HAL_PWL_ID_T GlowingPwl()
{
    const UINT32 position = g_halCfg != nullptr ? g_halCfg->pwmCfg.pwlGlowPosition : static_cast<UINT32>(HAL_PWL_NONE);
    return position == HAL_PWL_0 || position == HAL_PWL_1 ? static_cast<HAL_PWL_ID_T>(position) : HAL_PWL_NONE;
}

// The glowing light always has the first register; the other light then takes the second.
Reg32& PwlRegister(HAL_PWL_ID_T id)
{
    const HAL_PWL_ID_T glowing = GlowingPwl();
    // With HAL_PWL_1 glowing, it maps to register 0 and HAL_PWL_0 to register 1, so hal_PwlGlow
    // can write register 0 without being given an id.
    if (glowing != HAL_PWL_NONE) { return hwp_pwm->pwlConfig[id == glowing ? 0 : 1]; }
    return hwp_pwm->pwlConfig[id == HAL_PWL_0 ? 0 : 1];
}

constexpr UINT32 LevelWord(UINT8 level)
{
    if (level == kLevelOff) { return PWL_FORCED_OFF; }
    if (level == kLevelFull) { return PWL_FORCED_ON; }
    return PWL_LIT | level;
}
}  // namespace

extern "C" void clkInitPWM(void)
{
    g_halPwmClk = hal_ClkGet(HAL_FourCC("PWM "));
    if (g_halPwmClk == nullptr) { hal_DbgAssert("Clk PWM not found!"); }
    g_halPwmClkOn = false;
}

extern "C" BOOL hal_PwmResourceMgmt(void)
{
    const bool needed = (hwp_pwm->pwlConfig[0] & PWL_ENABLE) != 0 || (hwp_pwm->pwlConfig[1] & PWL_ENABLE) != 0 ||
                        (hwp_pwm->pwtConfig & PWT_ENABLE) != 0;
    // Acting only on a change pairs each enable with one disable, however often levels are set.
    if (needed != g_halPwmClkOn && g_halPwmClk != nullptr) {
        if (needed) { (void)hal_ClkEnable(g_halPwmClk); }
        else { hal_ClkDisable(g_halPwmClk); }
        g_halPwmClkOn = needed;
    }
    return g_halPwmClkOn ? TRUE : FALSE;
}

extern "C" void hal_PwlSelLevel(HAL_PWL_ID_T id, UINT8 level)
{
    // This must precede the glowing check: GlowingPwl also returns HAL_PWL_NONE when no light
    // glows, so an absent light would match it and assert.
    if (id == HAL_PWL_NONE) { return; }
    if (id == GlowingPwl()) { hal_DbgAssert("hal_PwlSelLevel: PWL Id (%d) is configured as Glowing", id); }
    if (id != HAL_PWL_0 && id != HAL_PWL_1) { hal_DbgAssert("hal_PwlSelLevel: Invalid PWL Id (%d)", id); }
    PwlRegister(id) = LevelWord(level);
    (void)hal_PwmResourceMgmt();
}

extern "C" void hal_PwlGlow(UINT8 levelMin, UINT8 levelMax, UINT8 pulsePeriod, BOOL pulse)
{
    // Without a pulse, levelMin is the steady level, and levelMax and pulsePeriod are ignored.
    hwp_pwm->pwlConfig[0] = pulse ? PWL_GLOW | static_cast<UINT32>(pulsePeriod) << 24 | static_cast<UINT32>(levelMax) << 8 | levelMin
                                  : LevelWord(levelMin);
    (void)hal_PwmResourceMgmt();
}

extern "C" void hal_BuzzStart(UINT16 noteFreq, UINT16 level)
{
    if (level > kMaxBuzzLevel) { hal_DbgAssert("hal_BuzzStart: Invalid level: %u", level); }
    if (level == 0) {
        hal_BuzzStop();
        return;
    }
    // A tone of 0 Hz would divide by zero: it is the slowest tone of all, too slow to fit.
    const UINT32 noteDiv = noteFreq == 0 ? 0xFFFFFFFFu : PWT_CLOCK_HZ / (8u * noteFreq);
    if (noteDiv > PWT_NOTE_DIV_MAX) { hal_DbgAssert("hal_BuzzStart: noteDiv cannot fit in h/w: %u", noteDiv); }
    // The level is a percentage of noteDiv: a noteDiv of 1000 at level 50 gives 500.
    const UINT32 dutyCmp = level * noteDiv / 100u;
    if (dutyCmp > PWT_DUTY_MAX) { hal_DbgAssert("hal_BuzzStart: dutyCmp cannot fit in h/w: %u", dutyCmp); }
    hwp_pwm->pwtConfig = (noteDiv & PWT_NOTE_DIV_MAX) << 16 | (dutyCmp & PWT_DUTY_MAX) << 4 | PWT_ENABLE;
    (void)hal_PwmResourceMgmt();
}

extern "C" void hal_BuzzStop(void)
{
    hwp_pwm->pwtConfig = 0;
    (void)hal_PwmResourceMgmt();
}
