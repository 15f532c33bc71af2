// The power-management driver: the die's LDO regulators and their users, the SIM supplies and
// the SIM switch, light levels, the GPADC channel control and the touch-screen switch. Every
// register of the die is 16 bits wide and reached through the internal SPI; the driver keeps a
// shadow of each register it changes and always writes whole shadow values.
#pragma once

#include "cs_types.h"
#include "dualsimd.h"   // the SIM slots' supply classes and the switch's results
#include "hal_config.h"
#include "tgt_board.h"  // the battery capacity curve's points

#ifdef __cplusplus
extern "C" {
#endif

// The die's registers.
typedef enum {
    QOZ_ADDR_REVISION_ID = 0,
    QOZ_ADDR_IRQ_SETTINGS = 1,
    QOZ_ADDR_LDO_SETTINGS = 2,
    QOZ_ADDR_LDO_ACTIVE_SETTING1 = 3,
    QOZ_ADDR_LDO_ACTIVE_SETTING2 = 4,
    QOZ_ADDR_LDO_ACTIVE_SETTING3 = 5,
    QOZ_ADDR_LDO_ACTIVE_SETTING4 = 6,
    QOZ_ADDR_LDO_ACTIVE_SETTING5 = 7,
    QOZ_ADDR_LDO_LP_SETTING1 = 8,
    QOZ_ADDR_LDO_LP_SETTING2 = 9,
    QOZ_ADDR_LDO_LP_SETTING3 = 10,
    QOZ_ADDR_LDO_LP_SETTING4 = 11,
    QOZ_ADDR_LDO_LP_SETTING5 = 12,
    QOZ_ADDR_LDO_POWER_ON_SETTING1 = 13,
    QOZ_ADDR_LDO_POWER_ON_SETTING2 = 14,
    QOZ_ADDR_LDO_POWER_ON_SETTING3 = 15,
    QOZ_ADDR_LDO_POWER_ON_SETTING4 = 16,
    QOZ_ADDR_HP_DETECT_SETTING = 17,
    QOZ_ADDR_CHARGER_SETTING1 = 18,
    QOZ_ADDR_CHARGER_SETTING2 = 19,
    QOZ_ADDR_CHARGER_STATUS = 20,
    QOZ_ADDR_CHARGER_CONTROL = 21,
    QOZ_ADDR_CALIBRATION_SETTING1 = 22,
    QOZ_ADDR_CALIBRATION_SETTING2 = 23,
    QOZ_ADDR_MISC_CONTROL = 24,
    QOZ_ADDR_LED_SETTING1 = 25,
    QOZ_ADDR_LED_SETTING2 = 26,
    QOZ_ADDR_LED_SETTING3 = 27,
    QOZ_ADDR_AUDIO_CONTROL = 28,
    QOZ_ADDR_TOUCH_SCREEN_CONTROL = 29,
    QOZ_ADDR_TOUCH_SCREEN_RESULTS1 = 30,
    QOZ_ADDR_TOUCH_SCREEN_RESULTS2 = 31,
    QOZ_ADDR_TOUCH_SCREEN_RESULTS3 = 32,
    QOZ_ADDR_EFUSE_OPT_SETTING1 = 33,
    QOZ_ADDR_EFUSE_OPT_SETTING2 = 34,
    QOZ_ADDR_EFUSE_OPT_SETTING3 = 35,
    QOZ_ADDR_EFUSE_OPT_SETTING4 = 36,
    QOZ_ADDR_EFUSE_OPT_SETTING5 = 37,
    QOZ_ADDR_DEBUG1 = 38,
    QOZ_ADDR_SPEAKER_PA_SETTING1 = 39,
    QOZ_ADDR_SIM_ACTIVE_SETTING = 40,
    QOZ_ADDR_SIM_LP_SETTING = 41,
    QOZ_ADDR_SIM_POWER_ON_SETTING = 42,
    QOZ_ADDR_SIM_POWER_OFF_SETTING = 43,
    QOZ_ADDR_DEBUG2 = 44,
    QOZ_ADDR_LDO_BUCK1 = 45,
    QOZ_ADDR_LDO_BUCK2 = 46,
    QOZ_ADDR_DCDC_BUCK = 47,
    QOZ_ADDR_PMU_RESET = 48,
    QOZ_ADDR_LDO_POWER_OFF_SETTING1 = 49,
    QOZ_ADDR_LDO_POWER_OFF_SETTING2 = 50,
    QOZ_ADDR_LDO_POWER_OFF_SETTING3 = 51,
    QOZ_ADDR_LDO_POWER_OFF_SETTING4 = 52,
    QOZ_ADDR_LDO_POWER_OFF_SETTING5 = 53,
    QOZ_ADDR_THERMAL_CALIBRATION = 54,
    QOZ_ADDR_DEBUG3 = 55,
    QOZ_ADDR_LED_SETTING4 = 56,
    QOZ_ADDR_DEBUG4 = 57,
    QOZ_ADDR_GPADC1 = 58,
    QOZ_ADDR_GPADC2 = 59,
    QOZ_ADDR_POWER_TIMING1 = 60,
    QOZ_ADDR_POWER_TIMING2 = 61,
    QOZ_ADDR_LED_SETTING5 = 62,
    QOZ_ADDR_EFUSE_OUT = 63,
    QOZ_ADDR_SPEAKER_PA_SETTING2 = 64,
    QOZ_ADDR_SPEAKER_PA_SETTING3 = 65,
    QOZ_ADDR_SPEAKER_PA_SETTING4 = 66,
    QOZ_ADDR_SPEAKER_PA_SETTING5 = 67,
    QOZ_ADDR_TSC_KEY_CONTROL = 70,
    QOZ_ADDR_HOLE = 71,
    QOZ_ADDR_LDO_BUCK_48H = 72,
    QOZ_ADDR_LDO_BUCK_4BH = 75,
    QOZ_ADDR_QTY = 76,
} QOZ_REG_MAP_T;

// LDOs of the die: type VORL (5) in the upper half, a mask of setting-1 "off" bits below.
typedef enum {
    PMD_LDO_ID_TYPE_INVALID = 0,
    PMD_LDO_ID_TYPE_NONE = 1,
    PMD_LDO_ID_TYPE_IO = 2,
    PMD_LDO_ID_TYPE_O = 3,
    PMD_LDO_ID_TYPE_TCO = 4,
    PMD_LDO_ID_TYPE_VORL = 5,
} PMD_LDO_ID_TYPE_T;

typedef enum {
    PMD_LDO_NONE = 0x10000,
    PMD_LDO_BLLED = 0x50004,
    PMD_LDO_MIC = 0x50008,
    PMD_LDO_USB = 0x50010,
    PMD_LDO_VIBR = 0x50020,
    PMD_LDO_MMC = 0x50040,
    PMD_LDO_LCD = 0x50080,
    PMD_LDO_CAM = 0x50100,
    PMD_LDO_RF = 0x50200,
    PMD_LDO_ABB = 0x50400,
    PMD_LDO_PAD = 0x50800,
    PMD_LDO_MEM = 0x51000,
} PMD_LDO_VORL_ID_T;

typedef union {
    UINT32 vorlId;          // PMD_LDO_VORL_ID_T
    HAL_APO_ID_T pin;       // a GPIO, GPO or TCO switching an external regulator
    struct {
        UINT16 id;
        UINT16 type;        // PMD_LDO_ID_TYPE_T
    };
} PMD_LDO_ID_T;

typedef enum { PMD_PROFILE_MODE_NORMAL = 0, PMD_PROFILE_MODE_LOWPOWER = 1, PMD_PROFILE_MODE_QTY = 2 } PMD_PROFILE_MODE_T;

typedef enum {
    PMD_POWER_MIC = 0,
    PMD_POWER_CAMERA = 1,
    PMD_POWER_AUDIO = 2,
    PMD_POWER_STEREO_DAC = 3,
    PMD_POWER_LOUD_SPEAKER = 4,
    PMD_POWER_PA = 5,
    PMD_POWER_USB = 6,
    PMD_POWER_SDMMC = 7,
    PMD_POWER_FM = 8,
    PMD_POWER_EARPIECE = 9,
    PMD_POWER_BT = 10,
    PMD_POWER_CAMERA_FLASH = 11,
    PMD_POWER_LCD = 12,
    PMD_POWER_I2C = 13,
    PMD_POWER_ID_QTY = 14,
} PMD_POWER_ID_T;

typedef enum {
    PMD_LEVEL_SIM = 0,
    PMD_LEVEL_KEYPAD = 1,
    PMD_LEVEL_LCD = 2,
    PMD_LEVEL_SUB_LCD = 3,
    PMD_LEVEL_LED0 = 4,
    PMD_LEVEL_LED1 = 5,
    PMD_LEVEL_LED2 = 6,
    PMD_LEVEL_LED3 = 7,
    PMD_LEVEL_VIBRATOR = 8,
    PMD_LEVEL_LOUD_SPEAKER = 9,
    PMD_LEVEL_ID_QTY = 10,
} PMD_LEVEL_ID_T;

typedef enum {
    PMD_LEVEL_TYPE_NONE = 0,
    PMD_LEVEL_TYPE_PWL0 = 1,
    PMD_LEVEL_TYPE_PWL1 = 2,
    PMD_LEVEL_TYPE_LPG = 3,
    PMD_LEVEL_TYPE_LDO = 4,
    PMD_LEVEL_TYPE_VORL = 5,
    PMD_LEVEL_TYPE_BACKLIGHT = 6,
} PMD_LEVEL_TYPE_VORL_T;

typedef struct {
    PMD_LDO_ID_T ldo;
    BOOL polarity;          // a pin: the level that powers the consumer
    BOOL shared;
    BOOL powerOnState;
} PMD_CONFIG_POWER_T;

typedef struct {
    PMD_LEVEL_TYPE_VORL_T type;
    PMD_LDO_ID_T ldo;
    UINT32 powerOnState;
} PMD_CONFIG_LEVEL_T;

typedef struct PMD_CONFIG_T {
    PMD_CONFIG_POWER_T power[PMD_POWER_ID_QTY];
    PMD_CONFIG_LEVEL_T level[PMD_LEVEL_ID_QTY];
    UINT8 lightLevelToBacklight[8];
    UINT8 lightLevelToPwm0[8];
    UINT8 lightLevelToPwm1[8];
    UINT32 ldoEnableNormal;        // setting-1 "off" bits of LDOs always on, per profile
    UINT32 ldoEnableLowPower;
    BOOL ldoIbrIs2_8;
    BOOL ldoMMCIs2_8;
    BOOL ldoLcdIs2_8;
    BOOL ldoCamIs2_8;
    BOOL ldoRfIs2_8;
    UINT8 batteryGpadcChannel;
    UINT16 batteryMVScreenAntiFlicker;
    UINT16 batteryOffsetScreenNormal;
    HAL_APO_ID_T earpieceDetectGpio;
    UINT8 earpieceGpadcChannel;
    // The charger and battery manager's.
    UINT16 batteryLevelChargeTermMV;
    UINT16 batteryLevelRechargeMV;
    UINT16 batteryLevelFullMV;
    UINT32 batteryChargeTimeout;   // ticks
    UINT16 batteryOffsetHighActivityMV;
    UINT16 batteryOffsetPowerDownChargeMV;
    UINT16 powerOnVoltageMV;
    UINT16 powerDownVoltageMV;
    UINT8 batteryChargeCurrent;    // PMD_CHARGE_CURRENT_T
    UINT8 batteryChargeCurrentOnUsb;
    UINT8 chargerGpadcChannel;
    UINT16 chargerLevelUpperLimit;
    UINT16 chargerOffsetBackToNormal;
    UINT8 temperatureGpadcChannel;
    UINT16 temperatureUpperLimit;
    UINT16 temperatureOffsetBackToNormal;
} PMD_CONFIG_T;

// Register access: one internal-SPI write or read on the die's chip select.
void pmd_RegWrite(QOZ_REG_MAP_T reg, UINT16 value);
void pmd_QOZWrite(QOZ_REG_MAP_T reg, UINT16 value);
void pmd_VorlSpiWrite(QOZ_REG_MAP_T reg, UINT16 value);
UINT16 pmd_VorlSpiRead(QOZ_REG_MAP_T reg);

// The PC tools' register window, one word per register: bit 31 asks for a write of bits 0-15,
// bit 30 for a read into bits 0-15, and bit 29 of word 0 for a read of every register. The
// idle task serves it once the check is registered (from pmd_Open, once).
extern volatile UINT32 g_pmdSpiRegValue[QOZ_ADDR_QTY];
void pmd_SpiRegCheck(void);
void pmd_RegisterSpiRegCheckFunc(void);

// What the image gives the power driver: the board's configuration hal_Open opens it with, the
// battery's capacity curve and the GPADC window of a download request by microphone detection (a
// NULL getter: the board has none), and the flash driver's sleep and wake-up, which deep sleep
// brackets (the flash driver sits beside this one: the image names both).
typedef struct {
    const PMD_CONFIG_T* config;
    void (*getBattCapCurve)(const TGT_BATT_CAP_POINT_T** pArray, UINT8* pLen);
    BOOL (*getUsbDownloadByMicDet)(UINT16* lo, UINT16* hi);
    void (*flashSleep)(void);
    void (*flashWakeup)(void);
} PMD_BOARD_T;
// Keeps the record (it must outlive the run; a record without the configuration or the flash's
// sleep and wake-up is fatal) and hands the chip support and the boot code the driver's hooks
// (hal_drivers.h). The image's start calls it first thing at each start.
void pmd_Register(const PMD_BOARD_T* board);
// The board's record given at registration, NULL before.
const PMD_BOARD_T* pmd_Board(void);

// Opening writes the shadows out and powers consumers and levels to the board's start states.
void pmd_Open(const PMD_CONFIG_T* cfg);
void pmd_Close(void);
BOOL pmd_IsOpen(void);
void pmd_Deactive(void);
void pmd_SetPowerMode(UINT32 mode);    // nothing to do on this die

// LDOs with users: an LDO is on while any user wants it.
void pmd_EnableVorlLdo(PMD_LDO_ID_T ldo, BOOL on, PMD_PROFILE_MODE_T profile, UINT32 user);
void pmd_EnablePower(PMD_POWER_ID_T id, BOOL on);
void pmd_SetLevel(PMD_LEVEL_ID_T id, UINT32 level);
// The auxiliary clock's driver: called with the Bluetooth power each time it is switched.
void pmd_SetAuxClockStatusHandler(void (*handler)(BOOL));

// SIM slots: sim 0-3 connects that slot to the SIM interface, any other value none; TRUE.
BOOL pmd_SelectSimCard(UINT8 sim);
// The four slots' supplies; DUALSIM_ERR_NO (an unknown class is fatal).
DUALSIM_ERR_T pmd_FourSimSetVoltageClass(DUALSIM_SIM_VOLTAGE_T voltClass0, DUALSIM_SIM_VOLTAGE_T voltClass1,
                                         DUALSIM_SIM_VOLTAGE_T voltClass2, DUALSIM_SIM_VOLTAGE_T voltClass3);

// The GPADC control register (one channel at a time).
void pmd_GpadcEnableChannel(UINT32 channel);
void pmd_GpadcSetInterval(UINT32 interval);
void pmd_GpadcDisable(void);
BOOL pmd_GpadcChannelEnabled(UINT32 channel);
UINT32 pmd_GetBatteryGpadcChannel(void);
UINT32 pmd_GetEarpieceGpadcChannel(void);
// The touch-screen block: its start-up settings (from pmd_Open), its switch (which restarts the
// controller) and the controller's reset pulse.
void pmd_InitTouchScreen(void);
void pmd_TsdEnableTsc(BOOL enable);
BOOL pmd_TsdTscEnabled(void);
void pmd_ResetTouch(void);

// The PMU interrupt (line 30): masked while served, the die read 32 ticks later by
// pmd_IrqHanderInternal(1), which acknowledges it and checks for a charger 100 ms later (2).
void pmd_IrqHandler(UINT8 interruptId);
void pmd_IrqHanderInternal(UINT32 reqType);
// IRQ settings: the flags set (the acknowledge bit is a pulse) or cleared.
void pmd_RegIrqSettingSet(UINT16 flags);
void pmd_RegIrqSettingClr(UINT16 flags);
void pmd_RegHpDetectSettingSet(UINT16 flags);

// The speaker amplifier: started with the die, one channel at a time (both is fatal), enabled
// around the audio block's output changes.
void pmd_InitSpeakerPa(void);
void pmd_SpeakerPaRestoreMode(void);
void pmd_SpeakerPaSelectChannel(BOOL left, BOOL right);
void pmd_SpeakerPaPreEnable(BOOL on);
void pmd_SpeakerPaPostEnable(BOOL on);
void pmd_SpeakerPaCpLowOutput(BOOL low);
BOOL pmd_IsSpeakerDouble(void);

// Deep sleep, in this order around the memory's sleep: step 1 (before the memory goes down),
// step 2, and on the way back exit steps 1 and 2.
void pmd_EnterDeepSleepStep1(void);
void pmd_EnterDeepSleepStep2(void);
void pmd_ExitDeepSleepStep1(void);
void pmd_ExitDeepSleepStep2(void);
// Users (0-6) that keep the 4 MHz clock and AVDD3 on in low power.
void pmd_EnableClk4mAvdd3InLpMode(UINT32 user, BOOL on);
// Register writes made without touching the flash or the PSRAM.
#define PMD_CHANGE_PARAM_MAX 5
typedef struct {
    UINT16 reg_count;
    UINT16 reg_idx[PMD_CHANGE_PARAM_MAX];
    UINT16 reg_data[PMD_CHANGE_PARAM_MAX];
    UINT16 delay_count;
} PMD_CHANGE_PARAM_T;
void pmd_RegWriteProtected(const PMD_CHANGE_PARAM_T* param);

// The board's RF supply set-up in low power: the power-up control bits the LPS ORs in.
UINT32 pmd_ConfigureRfLowPower(BOOL xcvUseVRF, BOOL xcvLowPowerKeepVRFOn);

// Download by microphone detection, from the charger's start-up: after a power-on with a charger
// present and the board's window, an earpiece reading inside it powers USB and restarts into
// the boot monitor (no return). Otherwise USB gets its board state, which opening left alone.
void pmd_UsbDownloadByMicDetect(void);

// Headset detection on the board's detect pin (none: nothing happens). Each edge reports
// UNKNOWN and restarts a 1 s wait (pmd_EarDetectDelay, a function timer) with the pin's
// interrupt masked; then the pin gives OUT (high) or IN (low) and its interrupt is armed again.
// The handler is called in interrupt or timer context.
typedef enum { PMD_EAR_STATUS_OUT = 0, PMD_EAR_STATUS_IN = 1, PMD_EAR_STATUS_UNKNOWN = 2 } PMD_EAR_STATUS_T;
typedef void (*PMD_EAR_HANDLER_T)(PMD_EAR_STATUS_T status);
void pmd_SetEarDetectHandler(PMD_EAR_HANDLER_T handler);
void pmd_EarDetectHandler(void);
void pmd_EarDetectDelay(void);

// ---- Core voltage: the highest level any user asks for, from the DC-DC buck (or the LDO).
typedef enum { PMD_CORE_VOLTAGE_LOW = 0, PMD_CORE_VOLTAGE_MEDIUM = 1, PMD_CORE_VOLTAGE_HIGH = 2, PMD_CORE_VOLTAGE_BTTEST = 3 } PMD_CORE_VOLTAGE_T;
typedef enum {
    PMD_CORE_VOLTAGE_USER_SYS = 0, PMD_CORE_VOLTAGE_USER_VOC = 1, PMD_CORE_VOLTAGE_USER_CP = 2,
    PMD_CORE_VOLTAGE_USER_DDR = 3, PMD_CORE_VOLTAGE_USER_USB = 4, PMD_CORE_VOLTAGE_USER_BT = 5,
    PMD_CORE_VOLTAGE_USER_QTY = 6,
} PMD_CORE_VOLTAGE_USER_ID_T;
// Records `user`'s request; returns the number of register writes (0 or 1) the caller must make
// in `regIdx` / `regData` for the level to take effect (the PSRAM timing changes with it).
UINT32 pmd_SetCoreVoltageDelayed(PMD_CORE_VOLTAGE_USER_ID_T user, PMD_CORE_VOLTAGE_T level, UINT16* regIdx, UINT16* regData);
// Moves to the highest request: applied here with `imm`, else returned as with the above.
UINT32 pmd_UpdateCoreVoltage(BOOL imm, UINT16* regIdx, UINT16* regData);
PMD_CORE_VOLTAGE_T pmd_GetCoreVoltageRequest(PMD_CORE_VOLTAGE_USER_ID_T user);
// The regulator code in force, OR 0x80 on the DC-DC buck: the key of the PSRAM timing table.
UINT8 pmd_GetVoreVoltageDDRIndex(void);
// Writes a new code now, together with the PSRAM timing that goes with it.
void pmd_SetVcoreVoltageReal(UINT8 coreVolt, UINT16 regIdx, UINT16 data);
// Boot: the transceiver's boot settings, the bucks and the core voltage at their boot values.
void pmd_SetVcoreToDefaultVolt(void);
// The band-gap runs in its low-power mode only while every one of its 8 users lets it.
typedef enum { PMD_BG_LP_MODE_USER_CHARGER = 0, PMD_BG_LP_MODE_USER_QTY = 8 } PMD_BG_LP_MODE_USER_ID_T;
void pmd_ChargerSetBgLpMode(PMD_BG_LP_MODE_USER_ID_T user, BOOL on);

// Screen anti-flicker: the LED output at its anti-flicker setting, or back at the one open wrote.
void pmd_EnableScreenAntiFlicker(BOOL enable);
// The battery millivolts below which the screen needs it (10000 when the board gives none), plus
// the board's offset back to normal unless `actThresh` (the threshold that switches it on).
UINT16 pmd_GetScreenAntiFlickerVolt(BOOL actThresh);

// Supply voltage codes (0-7; a larger one is fatal misuse): the pads in both profiles, the memory
// card, and buck 2 behind the 2.4 V analog supply (3 at start, `pmd_InitCoreVoltage`).
void pmd_SetPadVoltage(UINT8 code);
void pmd_SetMmcVoltage(UINT8 code);
void pmd_SetVa24Buck2Voltage(UINT8 code);
void pmd_InitCoreVoltage(void);
// The pads' 1.8 V mode in the normal or the low-power profile.
void pmd_SetPadVoltageMode(BOOL vPadIs1_8);
void pmd_SetPadVoltageModeLP(BOOL vPadIs1_8);

// ---- The charger and battery manager.
typedef enum {
    PMD_CHARGER_UNKNOWN = 0,
    PMD_CHARGER_UNPLUGGED = 1,
    PMD_CHARGER_PLUGGED = 2,
    PMD_CHARGER_PRECHARGE = 3,
    PMD_CHARGER_FAST_CHARGE = 4,
    PMD_CHARGER_PULSED_CHARGE = 5,
    PMD_CHARGER_PULSED_CHARGE_WAIT = 6,
    PMD_CHARGER_FULL_CHARGE = 7,
    PMD_CHARGER_ERROR = 8,
    PMD_CHARGER_TIMED_OUT = 9,
    PMD_CHARGER_TEMPERATURE_ERROR = 10,
    PMD_CHARGER_VOLTAGE_ERROR = 11,
} PMD_CHARGER_STATUS_T;

typedef enum {
    PMD_CHARGING_STAGE_OFF = 0,     // battery full, waiting for the recharge threshold
    PMD_CHARGING_STAGE_PULSE = 1,   // measuring at rest
    PMD_CHARGING_STAGE_ON = 2,      // charging, the end-of-charge voltage regulated
    PMD_CHARGING_STAGE_ERROR = 3,   // charger voltage or temperature out of range
} PMD_CHARGING_STAGE_T;

typedef enum {
    PMD_CHARGER_50MA = 1, PMD_CHARGER_100MA = 2, PMD_CHARGER_150MA = 3, PMD_CHARGER_200MA = 4,
    PMD_CHARGER_300MA = 5, PMD_CHARGER_400MA = 6, PMD_CHARGER_500MA = 7, PMD_CHARGER_600MA = 8,
    PMD_CHARGER_700MA = 9, PMD_CHARGER_800MA = 10, PMD_CHARGER_900MA = 11, PMD_CHARGER_1000MA = 12,
    PMD_CHARGER_1100MA = 13, PMD_CHARGER_1200MA = 14,
} PMD_CHARGE_CURRENT_T;

typedef enum { PMD_CHARGER_VFB_DEC = 0, PMD_CHARGER_VFB_INC = 1, PMD_CHARGER_VFB_MIN = 2, PMD_CHARGER_VFB_MAX = 3 } PMD_CHARGER_VFB_T;
typedef enum { CHR_STATUS_UNKNOWN = 0, CHR_STATUS_AC_OFF = 1, CHR_STATUS_AC_ON = 2 } QOZ_PMU_CHR_STATUS_T;

typedef void (*PMD_CHARGER_HANDLER_T)(PMD_CHARGER_STATUS_T status);
// What the charger-voltage and temperature monitors found.
typedef enum {
    PMD_CHARGER_VALIDITY_UNKNOWN = 0,   // fewer than five samples yet
    PMD_CHARGER_VALIDITY_VALID = 1,
    PMD_CHARGER_VALIDITY_INVALID = 2,   // at or over the limit, until back under it less the hysteresis
} PMD_CHARGER_VALIDITY_T;

// Start-up (from pmd_Open): checks the board's limits and the capacity curve (fatal when wrong)
// and finds whether a charger is plugged.
void pmd_InitCharger(void);
void pmd_SetChargerStatusHandler(PMD_CHARGER_HANDLER_T handler);
PMD_CHARGER_STATUS_T pmd_GetChargerStatus(void);
PMD_CHARGING_STAGE_T pmd_GetChargingStage(void);
// A charger plugged (TRUE) or found gone: the manager starts or stops.
void pmd_DcOnHandler(BOOL on);
// One cycle of the manager, run on a function timer while a charger is plugged.
void pmd_ChargerManager(void* param);
// The manager's measurement and stage decision of one cycle: the status to report (the present
// one when the battery could not be read). Optionally the level it decided on and the learnt
// offset between charging and rest (0 while none is known).
PMD_CHARGER_STATUS_T pmd_ChargerChargingState(UINT16* battLevel, INT16* battOffset);
// Charging at 100 mA above 3800 mV and at the board's current again below 3600 mV.
void pmd_ReduceChargingCurrentDynamic(UINT16 mv);
// A charger plugged in: charging starts at the highest end-of-charge code, the battery's reading
// at rest noted. Plugged out: everything back to its unplugged state.
void pmd_ChargerPlugin(void);
void pmd_ChargerPlugout(void);
// One sample of the charger's voltage or the battery's temperature (VALID when not monitored):
// going over the limit stops charging, coming back measures the battery at rest first.
PMD_CHARGER_VALIDITY_T pmd_ChargerMonChargerVolt(void);
PMD_CHARGER_VALIDITY_T pmd_ChargerMonBattTemperature(void);
// FALSE only while the charger's voltage is known to be out of range.
BOOL pmd_GetChargerVoltageValidity(void);
// The charge current: as given, or as the mode asks (the small current, else the board's
// maximum, the lower of its charger and USB currents, which pmd_InitMaxChargeCurrent takes).
void pmd_SetChargeCurrent(PMD_CHARGE_CURRENT_T current);
void pmd_UpdateChargeCurrentInternal(void);
void pmd_InitMaxChargeCurrent(void);
// Charging stopped for good, until the module starts again: later starts are refused.
void pmd_CutOffCharger(void);
// The next cycles measure the battery at rest between pulses of charge.
void pmd_ChargerEnterPulseStage(void);
// Battery millivolts (the last known when no fresh reading can be had) and optionally percent.
UINT16 pmd_GetBatteryLevel(UINT8* pPercent);
// A fresh reading with the high-activity offset, as the battery would read at rest, and
// optionally its percent; 0xFFFF while none can be had (no valid conversion, or charging with
// no known offset between charging and rest).
UINT16 pmd_GetRealTimeBatteryLevel(UINT8* pPercent);
// The percents of the board's power-on and power-down voltages.
UINT8 pmd_GetPowerOnVoltPercent(void);
UINT8 pmd_GetPowerDownVoltPercent(void);
// High activity (a lit screen): readings sag by the board's offset, which is added back.
void pmd_SetHighActivity(BOOL on);
BOOL pmd_GetHighActivity(void);
UINT16 pmd_GetHighActivityVoltOffset(void);
// How far above the termination voltage the end-of-charge voltage is regulated (30 mV under
// high activity).
UINT16 pmd_GetVfbWindowOffset(void);
// Small-current mode (100 mA) for the last millivolts before the termination voltage.
void pmd_ChargerSmallCurrent(BOOL on);
// The average of `count` valid battery readings, 0xFFFF when the converter gives none.
UINT16 pmd_GetAverageGpadcBatteryLevel(UINT32 count);
UINT8 pmd_BatteryLevelToPercent(UINT16 batteryLevel);
// GPADC readings: battery and charger millivolts, 0xFFFF when there is no valid reading.
UINT16 pmd_GetGpadcBatteryLevel(void);
UINT16 pmd_GetGpadcChargerLevel(void);
// The thermistor's millivolts (0xFFFF: no reading), and as the temperature the monitor compares
// with the board's limit (-32768: no reading).
UINT16 pmd_GetGpadcTemperatureLevel(void);
INT16 pmd_TemperatureVolt2Degree(UINT16 volt);
INT16 pmd_GetGpadcTemperatureSW(void);
// The medians of the samples each history holds: battery and charger millivolts (0xFFFF while
// empty) and temperature (-32768 while empty).
UINT16 pmd_CalculateMeanBatteryLevel(void);
UINT16 pmd_CalculateMeanChargerLevel(void);
INT16 pmd_CalculateMeanTemperature(void);
// Hardware layer.
void pmd_PmuSetChargeCurrent(PMD_CHARGE_CURRENT_T current);
BOOL pmd_SetChargerVfb(PMD_CHARGER_VFB_T vfb);
void pmd_ForceChargerFinished(BOOL stop);
QOZ_PMU_CHR_STATUS_T pmd_GetChargerHwStatus(void);
void pmd_StopCharging(BOOL stop);

// ---- What the PC tools read of the driver through the map engine.
// The charger manager's state as they show it: its status and the handler told of each change,
// the charge current last set (0 before the first), the battery's last known millivolts, the
// manager cycles counted in the present pulse stage, the up-time (ticks) charging (re)started,
// and whether high activity (a lit screen) is on. `lastWTime` stays 0: the manager keeps no time
// of its battery readings (reading the up-time counter on every battery query would slow them).
typedef struct {
    PMD_CHARGER_STATUS_T status;
    PMD_CHARGE_CURRENT_T current;
    PMD_CHARGER_HANDLER_T handler;
    UINT16 batteryLevel;
    UINT32 pulseCounter;
    UINT32 startTime;
    UINT32 lastWTime;
    BOOL highActivityState;
} PMD_MAP_CHARGER_STATE_T;
extern PMD_MAP_CHARGER_STATE_T g_pmdChargerState;

// The driver's record: the state last requested of each consumer and level (cleared by
// pmd_Open, which then requests the board's start states), and the charger's state.
typedef struct {
    BOOL powerInfo[PMD_POWER_ID_QTY];
    UINT32 levelInfo[PMD_LEVEL_ID_QTY];
    PMD_MAP_CHARGER_STATE_T* chargerState;     // always &g_pmdChargerState
} PMD_MAP_ACCESS_T;
extern PMD_MAP_ACCESS_T g_pmdMapAccess;

#ifdef __cplusplus
static_assert(sizeof(void*) != 4 || (sizeof(PMD_MAP_CHARGER_STATE_T) == 32 && sizeof(PMD_MAP_ACCESS_T) == 60),
              "read by the host tools");
#endif

// Registers g_pmdMapAccess in the map engine's slot HAL_MAP_ID_PMD. The driver has no version
// record of its own: its slot's version stays NULL.
void pmd_RegisterYourself(void);

#ifdef __cplusplus
}
#endif
