// The buzzer's notes on the PWM tone generator, the backlight's flash mode, and the vibrator
// through the GPIO wrapper.
#include "dm_buzzer.h"

#include "dm_buzzer_state.h"
#include "drv_gpio.h"
#include "hal_pwm.h"

namespace {

// The tone generator divides 1.3 MHz by 8 x its divider: a divider d sounds 162500 / d Hz.
constexpr UINT32 kToneGeneratorHz = 1300000 / 8;
constexpr HAL_PWL_ID_T kBacklightPwl = HAL_PWL_0;

BOOL DriveVibrator(bool on)
{
    if (dm::g_buzzer.vibratorGpio == DM_BUZZER_NO_VIBRATOR) { return FALSE; }
    return DRV_GpioSetLevel(dm::g_buzzer.vibratorGpio, on ? 1 : 0) == 0 ? TRUE : FALSE;
}

}  // namespace

dm::BuzzerSettings dm::g_buzzer = {TRUE, FALSE, DM_BUZZER_NO_VIBRATOR};

// The generator's dividers, a semitone apart: from 104 Hz (G#2) up four octaves.
extern "C" const UINT16 DM_Note_Table[DM_BUZZER_OCTAVES * DM_BUZZER_NOTES_PER_OCTAVE] = {
    1556, 1469, 1386, 1308, 1235, 1166, 1100, 1039, 980, 925, 873, 824,
    778,  734,  693,  654,  617,  583,  550,  519,  490, 463, 437, 412,
    389,  367,  347,  327,  309,  291,  275,  260,  245, 231, 218, 206,
    194,  184,  173,  164,  154,  146,  138,  130,  123, 116, 109, 103,
};

extern "C" UINT32 DM_BuzzerPlay(UINT8 octave, UINT8 note, UINT8 volume)
{
    if (octave > DM_BUZZER_REST_OCTAVE || note > DM_BUZZER_REST_NOTE || volume > DM_BUZZER_MAX_VOLUME) {
        return DM_BUZZER_ERR_PARAM;
    }
    if (octave == DM_BUZZER_REST_OCTAVE || note == DM_BUZZER_REST_NOTE) {
        hal_BuzzStop();
        return 0;
    }
    if (dm::g_buzzer.flashMode) {
        // Highest note: 3 x 60 + 11 x 5 + 10 = 245, within the PWM's 8 bits.
        hal_PwlSelLevel(kBacklightPwl, static_cast<UINT8>(octave * 60 + note * 5 + 10));
    }
    if (!dm::g_buzzer.enabled) { return 0; }
    // The volume is the pulse's share of the period, which the driver's level already is: the
    // driver turns it into a duty count of the divider itself.
    const UINT16 divider = DM_Note_Table[octave * DM_BUZZER_NOTES_PER_OCTAVE + note];
    hal_BuzzStart(static_cast<UINT16>(kToneGeneratorHz / divider), volume);
    return 0;
}

extern "C" void DM_BuzzerStop(void)
{
    hal_BuzzStop();
    (void)DRV_GpioSetLevel(DM_BUZZER_GPIO, 0);
}

extern "C" BOOL DM_BuzzerOpen(UINT8 vibratorGpio)
{
    dm::g_buzzer.vibratorGpio = DM_BUZZER_NO_VIBRATOR;
    if (vibratorGpio == DM_BUZZER_NO_VIBRATOR) { return TRUE; }
    (void)DRV_GpioSetMode(vibratorGpio, 0);
    if (DRV_GpioSetDirection(vibratorGpio, 1) != 0) { return FALSE; }
    (void)DRV_GpioSetLevel(vibratorGpio, 0);
    dm::g_buzzer.vibratorGpio = vibratorGpio;
    return TRUE;
}

extern "C" BOOL DM_BuzzerVibratingOn(void) { return DriveVibrator(true); }
extern "C" BOOL DM_BuzzerVibratingOff(void) { return DriveVibrator(false); }
extern "C" void DM_BuzzerEnable(BOOL enable) { dm::g_buzzer.enabled = enable != FALSE ? TRUE : FALSE; }
extern "C" void DM_BuzzerSetFlashMode(BOOL on) { dm::g_buzzer.flashMode = on != FALSE ? TRUE : FALSE; }
