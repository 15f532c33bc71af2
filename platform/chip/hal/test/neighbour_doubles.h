// Doubles of the services the HAL calls in other components, with what the tests observe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hal_drivers.h"
#include "hal_neighbours.h"

namespace doubles {

struct Record {
    int flushAll = 0;
    int invalidAll = 0;
    std::vector<std::uint32_t> bootSectorCommands;
    bool pmdOpen = true;
    bool ramClkOk = true;
    std::vector<std::uint32_t> ramClkRequests;
    int clk32kOn = 0;
    std::uint32_t systRate = 0;       // 0: no "SYST" clock
    int hostCmdHandlerRuns = 0;       // the boot ROM's debug-host command handler
    int hostMonitorXRuns = 0;         // the boot ROM's executor of the host's prepared call
    int ispiOpens = 0;                // the boot ROM's opening of the internal SPI
    // Clock tree: the PWM clock and its users.
    bool pwmClockExists = true;
    int pwmClockUsers = 0;
    int aifClockUsers = 0;            // the audio interface's clock ("AIF ")
    bool audioClockExists = true;     // the analog audio block's clock ("ADIO")
    int audioClockUsers = 0;
    // Votes for the system clock: the voter's current rate (0: none).
    std::uint32_t dmaClockVote = 0;
    bool voiceServiceActive = false;  // the clock user "VOIS" holds a vote
    std::uint32_t cameraClockVote = 0;
    std::uint32_t usbClockVote = 0;   // "HUSB"
    // Power-management driver: the GPADC control register's shadow, as the die holds it.
    std::uint16_t gpadcControl = 0;
    std::uint32_t batteryChannel = 7;
    bool tscOn = false;
    std::vector<bool> tscSwitches;    // arguments of pmd_TsdEnableTsc, in order
    struct PowerSwitch {
        std::uint32_t id;
        bool on;
    };
    std::vector<PowerSwitch> powerSwitches;   // supplies switched by the drivers, in order
    // The speaker amplifier's calls, in order: "pre 1", "post 1", "channels 1 0", "cp-low 0".
    std::vector<std::string> speakerPa;
    // Calibration daemon: its record in force (the HAL only compares its address), when the build
    // has one, and the GPADC's two reference readings the record holds.
    CALIB_CALIBRATION_T* calibration = nullptr;
    std::uint16_t gpadcReferenceLow = 0;
    std::uint16_t gpadcReferenceHigh = 0;
};

extern Record g;
void Reset();   // a fresh record (and the OS port double's), as after a restart of the firmware
// The power driver's hooks over this record: registered at the start of the HAL's tests (they
// link the double); a test without a power driver registers NULL, then these again.
void RegisterPmd();

}  // namespace doubles
