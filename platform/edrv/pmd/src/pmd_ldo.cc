// LDOs with users, the consumers' supplies and the light and SIM levels.
#include "hal_abb.h"
#include "hal_critical_section.h"
#include "hal_gpio.h"
#include "hal_pwm.h"
#include "pmd_neighbours.h"
#include "pmd_state.h"

namespace {
// Regulator ids are masks of bits 0 to 12, and one id may name several regulators.
constexpr UINT32 kLdoMaskLimit = 0x2000;
constexpr UINT32 kLdoUsb = PMD_LDO_USB & 0xFFFFu;
constexpr UINT32 kLdoMic = PMD_LDO_MIC & 0xFFFFu;
constexpr UINT32 kLdoAbb = PMD_LDO_ABB & 0xFFFFu;
constexpr UINT32 kLdoBlled = PMD_LDO_BLLED & 0xFFFFu;
constexpr UINT16 kRgbLedOff = 1u << 0;       // setting 2
constexpr UINT16 kBuck2On = 1u << 4;         // setting 2
constexpr UINT16 kFmEnable = 1u << 0;        // LDO settings
constexpr UINT16 kSimEnables = 0xF000;       // LDO settings bits 12-15, slot n at bit 15 - n
constexpr UINT16 kSim1v8 = 0xF000;           // setting 5 bits 12-15
constexpr UINT16 kBacklightOff = 1u << 2;    // LED setting 2
constexpr UINT16 kBacklightField = 0xF00;
constexpr UINT16 kBacklightLow = 1u << 5;    // register 72
// Levels take the user bits above those of the power consumers, so a level and a consumer with the
// same number can hold one regulator independently.
constexpr UINT32 kLevelUserBase = PMD_POWER_ID_QTY;
constexpr UINT32 kFmUser = 0x100;
constexpr UINT32 kMaxLightLevel = 7;

// Indexed by profile: the active register for normal mode, then the low-power one.
const QOZ_REG_MAP_T kSetting1Reg[] = {QOZ_ADDR_LDO_ACTIVE_SETTING1, QOZ_ADDR_LDO_LP_SETTING1};
const QOZ_REG_MAP_T kSetting2Reg[] = {QOZ_ADDR_LDO_ACTIVE_SETTING2, QOZ_ADDR_LDO_LP_SETTING2};

bool IsPin(const PMD_LDO_ID_T& ldo)
{
    return ldo.type == PMD_LDO_ID_TYPE_IO || ldo.type == PMD_LDO_ID_TYPE_O || ldo.type == PMD_LDO_ID_TYPE_TCO;
}

void DrivePin(const PMD_LDO_ID_T& ldo, bool high)
{
    if (high) { hal_GpioSet(ldo.pin); } else { hal_GpioClr(ldo.pin); }
}

void WriteSimSupplies()
{
    // The voltage choice goes out before the enables, so a slot being switched on comes up at its
    // new voltage. Both profiles get the same choice.
    pmd_RegWrite(QOZ_ADDR_LDO_ACTIVE_SETTING5, g_pmd.setting5);
    pmd_RegWrite(QOZ_ADDR_LDO_LP_SETTING5, g_pmd.setting5);
    pmd_RegWrite(QOZ_ADDR_LDO_SETTINGS, g_pmd.ldoSettings);
}

// Applies one level to all four slots: 0 is off, 1 selects 1.8 V, and 2 and 3 both clear the 1.8 V
// bits.
void SetSimLevel(UINT32 level)
{
    CriticalSection cs;
    switch (level) {
    case 0:
        g_pmd.ldoSettings &= static_cast<UINT16>(~kSimEnables);
        // The interface stops before WriteSimSupplies takes the supply away; on the way up it
        // starts only after the supplies are written.
        pmd_SimInterface(false);
        break;
    case 1:
        g_pmd.ldoSettings |= kSimEnables;
        g_pmd.setting5 |= kSim1v8;
        break;
    case 2:
    case 3:
        g_pmd.ldoSettings |= kSimEnables;
        g_pmd.setting5 &= static_cast<UINT16>(~kSim1v8);
        break;
    default:
        pmd_Misuse();
    }
    WriteSimSupplies();
    if (level != 0 && g_pmd.simSelected != kPmdNoSim) { pmd_SimInterface(true); }
}

// The keypad and indicator LEDs share LED setting 5: a field of intensity and its off bits.
void SetLedLevel(PMD_LEVEL_ID_T id, UINT32 level)
{
    struct Led { UINT16 mask; UINT16 field; unsigned shift; };
    // The keypad's off bits are those of LED1 and LED2 together (0x2400 | 0x1200), and its
    // nine-bit field covers the three-bit fields of all the LEDs. A keypad request therefore
    // overwrites their intensities, and theirs overwrite parts of its own.
    const Led led = id == PMD_LEVEL_KEYPAD ? Led{0x3600, 0x1FF, 0}
                  : id == PMD_LEVEL_LED1  ? Led{0x2400, 0x7, 3}
                  : id == PMD_LEVEL_LED2  ? Led{0x1200, 0x7, 0}
                                          : Led{0x4800, 0x7, 6};   // LED0 and LED3
    // Reduces the table value to the three-bit intensity, for example 200 >> 5 = 6.
    const UINT32 value = g_pmd.cfg->lightLevelToPwm0[level] >> 5;
    CriticalSection cs;
    if (level == 0) {
        // Only the off bits change; the intensity field keeps its last value.
        g_pmd.ledSetting5 |= led.mask;
    } else {
        // 73 is binary 1001001, so the product repeats the value in three adjacent fields: 5 * 73
        // = 0x16D, which is 101 101 101.
        const UINT32 field = id == PMD_LEVEL_KEYPAD ? value * 73 : value;
        g_pmd.ledSetting5 = static_cast<UINT16>((g_pmd.ledSetting5 & ~led.mask & ~(led.field << led.shift)) |
                                                (field & led.field) << led.shift);
    }
    pmd_RegWrite(QOZ_ADDR_LED_SETTING5, g_pmd.ledSetting5);
    const PMD_LDO_ID_T blled {PMD_LDO_BLLED};
    // Held in both profiles, so that the LEDs keep their supply in low-power mode. The critical
    // section is still open here and pmd_EnableVorlLdo enters its own, so sections must nest.
    pmd_EnableVorlLdo(blled, level != 0, PMD_PROFILE_MODE_NORMAL, 1u << (id + kLevelUserBase));
    pmd_EnableVorlLdo(blled, level != 0, PMD_PROFILE_MODE_LOWPOWER, 1u << (id + kLevelUserBase));
}

void SetBacklight(PMD_LEVEL_ID_T id, UINT32 level)
{
    {
        CriticalSection cs;
        if (level == 0) {
            g_pmd.ledSetting2 |= kBacklightOff;
        } else {
            const UINT32 value = g_pmd.cfg->lightLevelToBacklight[level] / 16;
            // The intensity goes to bits 8 to 11: a table value of 160 gives 10, written as 0xA00.
            // The off bit is cleared in the same step.
            g_pmd.ledSetting2 = static_cast<UINT16>((g_pmd.ledSetting2 & ~(kBacklightOff | kBacklightField)) | value << 8);
            if (level <= 3) { g_pmd.buck48 |= kBacklightLow; } else { g_pmd.buck48 &= static_cast<UINT16>(~kBacklightLow); }
            pmd_RegWrite(QOZ_ADDR_LDO_BUCK_48H, g_pmd.buck48);
        }
        pmd_RegWrite(QOZ_ADDR_LED_SETTING2, g_pmd.ledSetting2);
    }
    const PMD_LDO_ID_T blled {PMD_LDO_BLLED};
    // Unlike the LEDs, the backlight asks for its supply in the normal profile only.
    pmd_EnableVorlLdo(blled, level != 0, PMD_PROFILE_MODE_NORMAL, 1u << (id + kLevelUserBase));
}
}  // namespace

// Each regulator has a mask of users per profile and goes off only when the last one leaves. With
// users 0x24, an off request from 0x04 leaves 0x20 and changes nothing; one from 0x20 then
// switches it off. Repeated requests by one user count once, so a single off undoes them.
extern "C" void pmd_EnableVorlLdo(PMD_LDO_ID_T ldo, BOOL on, PMD_PROFILE_MODE_T profile, UINT32 user)
{
    if (static_cast<UINT32>(profile) >= PMD_PROFILE_MODE_QTY || ldo.type != PMD_LDO_ID_TYPE_VORL || ldo.id >= kLdoMaskLimit) {
        pmd_Misuse();
    }
    UINT32 mask = ldo.id & ~kLdoUsb;
    // The microphone regulator brings the ABB one with it, and the caller is booked as a user of
    // both.
    if (mask & kLdoMic) { mask |= kLdoAbb; }
    // The user masks, the shadows and the register writes change under one section, so that two
    // callers can't write them out of step.
    CriticalSection cs;
    for (unsigned bit = 0; bit < kPmdLdoBits; ++bit) {
        if ((mask & (1u << bit)) == 0) { continue; }
        UINT32& users = g_pmd.ldoUsers[profile][bit];
        if (on) {
            const bool alreadyOn = users != 0;
            users |= user;
            // From here the mask holds just the regulators whose state has to be written; those
            // already on drop out.
            if (alreadyOn) { mask &= ~(1u << bit); }
        } else {
            users &= ~user;
            // With no users left, or none to begin with, the bit stays in the mask and the off bit
            // is written.
            if (users != 0) { mask &= ~(1u << bit); }
        }
    }
    if (mask == 0) { return; }
    const UINT16 setting2Before = g_pmd.setting2[profile];
    // Setting 1 holds off bits: clearing one switches its regulator on.
    if (on) { g_pmd.setting1[profile] &= static_cast<UINT16>(~mask); } else { g_pmd.setting1[profile] |= static_cast<UINT16>(mask); }
    if (mask & kLdoBlled) {
        if (on) { g_pmd.setting2[profile] &= static_cast<UINT16>(~kRgbLedOff); } else { g_pmd.setting2[profile] |= kRgbLedOff; }
    }
    // Before the driver is open only the shadows change; pmd_Open writes them out once all start
    // states are in.
    if (!g_pmd.open) { return; }
    pmd_RegWrite(kSetting1Reg[profile], g_pmd.setting1[profile]);
    if (g_pmd.setting2[profile] != setting2Before) { pmd_RegWrite(kSetting2Reg[profile], g_pmd.setting2[profile]); }
}

extern "C" void pmd_EnablePower(PMD_POWER_ID_T id, BOOL on)
{
    if (static_cast<UINT32>(id) >= PMD_POWER_ID_QTY || g_pmd.cfg == nullptr) { pmd_Misuse(); }
    // Records the request for the PC tools, whatever the board wires to this consumer.
    g_pmdMapAccess.powerInfo[id] = on;
    if (id == PMD_POWER_USB) { hal_AbbEnableUsbPhy(on); }
    if (id == PMD_POWER_BT) { pmd_AuxClockStatus(on); }
    if (id == PMD_POWER_FM) {
        // FM keeps the ABB regulator and buck 2 on in low-power mode, so that it can play while
        // the system sleeps.
        const PMD_LDO_ID_T abb {PMD_LDO_ABB};
        pmd_EnableVorlLdo(abb, on, PMD_PROFILE_MODE_LOWPOWER, kFmUser);
        CriticalSection cs;
        if (on) { g_pmd.setting2[PMD_PROFILE_MODE_LOWPOWER] |= kBuck2On; }
        else { g_pmd.setting2[PMD_PROFILE_MODE_LOWPOWER] &= static_cast<UINT16>(~kBuck2On); }
        if (on) { g_pmd.ldoSettings |= kFmEnable; } else { g_pmd.ldoSettings &= static_cast<UINT16>(~kFmEnable); }
        if (g_pmd.open) {
            pmd_RegWrite(QOZ_ADDR_LDO_LP_SETTING2, g_pmd.setting2[PMD_PROFILE_MODE_LOWPOWER]);
            pmd_RegWrite(QOZ_ADDR_LDO_SETTINGS, g_pmd.ldoSettings);
        }
    }
    const PMD_CONFIG_POWER_T& entry = g_pmd.cfg->power[id];
    if (entry.ldo.type == PMD_LDO_ID_TYPE_VORL) {
        pmd_EnableVorlLdo(entry.ldo, on, PMD_PROFILE_MODE_NORMAL, 1u << id);
        // An earpiece fed from the microphone regulator needs it in low-power mode too; other
        // consumers hold theirs in the normal profile only.
        if (id == PMD_POWER_EARPIECE && (entry.ldo.id & kLdoMic) != 0) {
            pmd_EnableVorlLdo(entry.ldo, on, PMD_PROFILE_MODE_LOWPOWER, 1u << id);
        }
    } else if (IsPin(entry.ldo)) {
        // Polarity is the pin level that means on: with polarity FALSE, on drives the pin low and
        // off drives it high.
        DrivePin(entry.ldo, (on != FALSE) == (entry.polarity != FALSE));
    }
    // A lit screen loads the battery: its readings get the high-activity offset.
    if (id == PMD_POWER_LCD && g_pmd.open) { pmd_SetHighActivity(on); }
}

extern "C" void pmd_SetLevel(PMD_LEVEL_ID_T id, UINT32 level)
{
    if (static_cast<UINT32>(id) >= PMD_LEVEL_ID_QTY || g_pmd.cfg == nullptr) { pmd_Misuse(); }
    // The level is recorded as requested, before the limit below.
    g_pmdMapAccess.levelInfo[id] = level;
    const PMD_CONFIG_LEVEL_T& entry = g_pmd.cfg->level[id];
    // Only the light tables use the limited value, so a request for 9 reads entry 7. The SIM and
    // regulator cases see the raw level.
    const UINT32 light = level > kMaxLightLevel ? kMaxLightLevel : level;
    switch (entry.type) {
    case PMD_LEVEL_TYPE_NONE:
        return;
    case PMD_LEVEL_TYPE_PWL0:
        hal_PwlSelLevel(HAL_PWL_0, g_pmd.cfg->lightLevelToPwm0[light]);
        return;
    case PMD_LEVEL_TYPE_PWL1:
        hal_PwlSelLevel(HAL_PWL_1, g_pmd.cfg->lightLevelToPwm1[light]);
        return;
    case PMD_LEVEL_TYPE_LDO:
        if (entry.ldo.type == PMD_LDO_ID_TYPE_VORL) {
            // A regulator has no steps here: any level but 0 switches it on.
            pmd_EnableVorlLdo(entry.ldo, level != 0, PMD_PROFILE_MODE_NORMAL, 1u << (id + kLevelUserBase));
            if (id == PMD_LEVEL_VIBRATOR) {
                // The vibrator also holds its supply in low-power mode.
                pmd_EnableVorlLdo(entry.ldo, level != 0, PMD_PROFILE_MODE_LOWPOWER, 1u << (id + kLevelUserBase));
            }
        } else if (IsPin(entry.ldo) && id != PMD_LEVEL_SIM && id != PMD_LEVEL_SUB_LCD && id != PMD_LEVEL_LOUD_SPEAKER) {
            // For the SIM, the sub-LCD and the loudspeaker a pin is left alone, and the level is
            // just recorded.
            DrivePin(entry.ldo, level != 0);
        }
        return;
    case PMD_LEVEL_TYPE_VORL:
        if (id == PMD_LEVEL_SIM) { SetSimLevel(level); return; }
        if (id == PMD_LEVEL_KEYPAD || (id >= PMD_LEVEL_LED0 && id <= PMD_LEVEL_LED3)) { SetLedLevel(id, light); return; }
        pmd_Misuse();
    case PMD_LEVEL_TYPE_BACKLIGHT:
        SetBacklight(id, light);
        return;
    default:
        pmd_Misuse();
    }
}
