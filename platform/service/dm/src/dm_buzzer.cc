// The buzzer's notes on the PWM tone generator, and the vibrator.
#include "dm_buzzer.h"

#include "hal_config.h"
#include "hal_gpio.h"
#include "hal_pwm.h"

namespace {

// The tone generator divides 1.3 MHz by 8 x its divider: a divider d sounds 162500 / d Hz.
constexpr UINT32 kToneGeneratorHz = 1300000 / 8;
constexpr UINT16 kBuzzerGpio = 20;
// The board's vibrator pin: none.
constexpr UINT8 kNoVibrator = 255;
constexpr UINT8 kVibratorGpio = kNoVibrator;

constexpr HAL_APO_ID_T Gpio(UINT16 number) { return HAL_APO_ID_T{number, HAL_GPIO_TYPE_IO}; }

BOOL DriveVibrator(bool on)
{
    if (kVibratorGpio == kNoVibrator) { return FALSE; }
    if (on) {
        hal_GpioSet(Gpio(kVibratorGpio));
    } else {
        hal_GpioClr(Gpio(kVibratorGpio));
    }
    return TRUE;
}

}  // namespace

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
    // The volume is the pulse's share of the period, which the driver's level already is: the
    // driver turns it into a duty count of the divider itself.
    const UINT16 divider = DM_Note_Table[octave * DM_BUZZER_NOTES_PER_OCTAVE + note];
    hal_BuzzStart(static_cast<UINT16>(kToneGeneratorHz / divider), volume);
    return 0;
}

extern "C" void DM_BuzzerStop(void)
{
    hal_BuzzStop();
    hal_GpioClr(Gpio(kBuzzerGpio));
}

extern "C" BOOL DM_BuzzerVibratingOn(void) { return DriveVibrator(true); }
extern "C" BOOL DM_BuzzerVibratingOff(void) { return DriveVibrator(false); }
