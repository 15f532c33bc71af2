// The driver's shadows of the die's registers and its users of each LDO (what it was last asked
// is in its map record, g_pmdMapAccess).
#pragma once

#include "pmd_m.h"

constexpr unsigned kPmdLdoBits = 13;
constexpr UINT8 kPmdNoSim = 0xFF;
constexpr UINT16 kPmdRgbLedOutputBits = 0x3F;   // setting 5: LED output current bits 0-2, voltage 3-5

struct PmdState {
    bool open = false;
    const PMD_CONFIG_T* cfg = nullptr;
    UINT16 ldoSettings = 0;                 // register 2
    UINT16 setting1[PMD_PROFILE_MODE_QTY] = {};   // registers 3 and 8
    UINT16 setting2[PMD_PROFILE_MODE_QTY] = {};   // registers 4 and 9
    UINT16 setting3[PMD_PROFILE_MODE_QTY] = {};   // registers 5 and 10
    UINT16 setting4 = 0;                    // register 6
    UINT16 setting5 = 0;                    // registers 7 and 12
    UINT16 rgbLedAtOpen = 0;                // setting 5's LED output bits as open wrote them
    UINT16 irqSettings = 0;                 // register 1
    UINT16 hpDetect = 0;                    // register 17
    UINT16 calibration2 = 0;                // register 23
    UINT16 misc = 0;                        // register 24
    UINT16 ledSetting2 = 0;                 // register 26
    UINT16 debug3 = 0;                      // register 55
    UINT16 gpadc2 = 0;                      // register 59
    UINT16 ledSetting5 = 0;                 // register 62
    UINT16 buck48 = 0;                      // register 72
    UINT32 ldoUsers[PMD_PROFILE_MODE_QTY][kPmdLdoBits] = {};
    UINT8 simSelected = kPmdNoSim;
    bool chargerIrqEnabled = false;         // a charger plugged in raises the PMU interrupt
};

extern PmdState g_pmd;

// Fatal misuse of the driver.
[[noreturn]] void pmd_Misuse();
// The board's record given at registration (pmd_register.cc), NULL before.
extern const PMD_BOARD_T* g_pmdBoard;
// The charger's plug-in interrupt: unmasked (pending cleared) or masked.
void pmd_ChargerIrqEnable(bool enable);
// The PMU interrupt's line at the interrupt controller.
void pmd_IrqLineEnable();
// Enables or disables the SIM interface around a supply or switch change.
void pmd_SimInterface(bool enable);
// Tells the auxiliary clock's driver, when one registered, that Bluetooth is powered or not.
void pmd_AuxClockStatus(BOOL on);
// No user keeps the 4 MHz clock and AVDD3 in low power: the state at the driver's open.
void pmd_ClearLowPowerClockUsers();
// The board's headset-detect pin, when it has one, opened as an interrupt input.
void pmd_OpenEarDetect();
