// The drivers above the chip support that it calls back: the power-management driver and the
// calibration daemon hand their hook records over before the chip support starts (the board
// does it first thing at each start). The chip support names neither: a build without one keeps
// its record unregistered, which is a visible state (the getter is NULL and the first step left
// out is traced, "no power driver" or "no calibration"), never a silent skip.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CALIB_CALIBRATION_T CALIB_CALIBRATION_T;

// What the boot code, the HAL's start and its blocks need of the power-management driver.
typedef struct {
    // The boot's core-voltage set-up, before the PSRAM is opened (programs the transceiver too).
    void (*setVcoreToDefaultVolt)(void);
    // The driver's opening in hal_Open with the board's configuration, then the power mode.
    void (*open)(UINT32 powerMode);
    BOOL (*isOpen)(void);
    void (*close)(void);                 // at shutdown
    void (*deactivate)(void);            // the last step before the power-on hold is released
    void (*enableI2cPower)(BOOL on);     // the I2C pads' supply
    // The GPADC's channel selection, period and the touch-screen controller sharing it.
    BOOL (*gpadcChannelEnabled)(UINT32 channel);
    void (*gpadcEnableChannel)(UINT32 channel);
    void (*gpadcSetInterval)(UINT32 interval);
    void (*gpadcDisable)(void);
    UINT32 (*batteryGpadcChannel)(void);
    BOOL (*tscEnabled)(void);
    void (*enableTsc)(BOOL enable);
    // The memory clock's core-voltage request (the DDR user's): the level requested now, the
    // level a memory clock needs (high: above 52 MHz), and the delayed change to a level, which
    // gives the die register writes (0 or 1) the memory-clock switch makes itself. Levels are the
    // driver's own numbers.
    UINT32 (*ddrCoreVoltageRequest)(void);
    UINT32 (*ddrCoreVoltageFor)(BOOL highMemClock);
    UINT32 (*setDdrCoreVoltageDelayed)(UINT32 level, UINT16* regIdx, UINT16* regData);
    // The key of the PSRAM timing table: the core-voltage code in force (0x80 on the buck).
    UINT8 (*ddrVcoreKey)(void);
    // The analog control bits the TCU's low-power word holds for the transceiver's supply.
    UINT32 (*configureRfLowPower)(BOOL xcvUseVrf, BOOL xcvLowPowerKeepVrfOn);
    // A block's supply switched on or off (PMD_POWER_ID_T: the LCD's, the USB's).
    void (*enablePower)(UINT32 id, BOOL on);
    // The speaker amplifier around a path change of the analog audio block: before and after the
    // selection is written (on: a loudspeaker output is selected), its channels, and its charge
    // pump's low output in voice mode.
    void (*speakerPaPreEnable)(BOOL on);
    void (*speakerPaPostEnable)(BOOL on);
    void (*speakerPaSelectChannel)(BOOL left, BOOL right);
    void (*speakerPaCpLowOutput)(BOOL low);
} HAL_PMD_HOOKS_T;

// What the HAL's start and the GPADC need of the calibration daemon.
typedef struct {
    void (*daemonInit)(void);                        // loads the calibration area
    CALIB_CALIBRATION_T* (*getPointers)(void);       // the record in force
    // The GPADC's two reference readings (of 1133 mV and 1400 mV); FALSE when the record has none.
    BOOL (*gpadcReferences)(UINT16* low, UINT16* high);
} HAL_CALIB_HOOKS_T;

// The radio side's steps of hal_Open: the RF driver's read of the transceiver's identity, and
// the physical layer's opening (its start handshake with the BCPU program).
typedef UINT32 (*HAL_XCV_READ_CHIP_ID_T)(void);
typedef void (*HAL_PAL_OPEN_T)(void);
// The boot's opening of the flash driver with the board's configuration, after the PSRAM.
typedef void (*HAL_FLASH_OPEN_T)(void);
// The flash driver's reset of the flash before a soft reset, so that the restart reads it from
// its power-on state; the flash driver hands it over when it opens the flash.
typedef void (*HAL_FLASH_RESET_T)(void);
// A calibration boot's entry, once the HAL is open: the calibration stub's kernel and task (never
// returns).
typedef void (*HAL_CALIB_STUB_T)(UINT32 unused0, UINT32 unused1);

// Registration: NULL forgets the previous one (a start without that driver).
void hal_RegisterPmdHooks(const HAL_PMD_HOOKS_T* hooks);
void hal_RegisterCalibHooks(const HAL_CALIB_HOOKS_T* hooks);
void hal_RegisterXcvReadChipId(HAL_XCV_READ_CHIP_ID_T read);
void hal_RegisterPalOpen(HAL_PAL_OPEN_T open);
void hal_RegisterFlashOpen(HAL_FLASH_OPEN_T open);
void hal_RegisterFlashReset(HAL_FLASH_RESET_T reset);
void hal_RegisterCalibStub(HAL_CALIB_STUB_T stub);

// What is registered, or NULL. A NULL answer traces, once per step until the next
// registration, that `step` (a string literal) is left out: "no power driver: STEP left out", "no calibration: ...", "no RF driver:
// ...", "no physical layer: ...", "no flash driver: ...", "no calibration stub: ...".
const HAL_PMD_HOOKS_T* hal_PmdHooks(const CHAR* step);
const HAL_CALIB_HOOKS_T* hal_CalibHooks(const CHAR* step);
HAL_XCV_READ_CHIP_ID_T hal_XcvReadChipIdHook(const CHAR* step);
HAL_PAL_OPEN_T hal_PalOpenHook(const CHAR* step);
HAL_FLASH_OPEN_T hal_FlashOpenHook(const CHAR* step);
HAL_FLASH_RESET_T hal_FlashResetHook(const CHAR* step);
HAL_CALIB_STUB_T hal_CalibStubHook(const CHAR* step);

#ifdef __cplusplus
}
#endif
