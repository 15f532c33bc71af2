// Doubles of the neighbours of the boot chain, the HAL start and the board tables, with what
// the tests observe. A fresh record per test.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace start_doubles {

struct Record {
    std::vector<std::string> calls;        // the neighbours' steps, in order
    int mainCalls = 0;
    int calibCalls = 0;                 // the calibration stub started
    // main switches the module off, the first time with the clock's alarm that many seconds on.
    bool mainSwitchesOff = false;
    unsigned alarmInSeconds = 0;
    std::vector<unsigned> resetCauses;     // hal_SysGetResetCause as each main saw it
    // Power-management die: the DDR user's core-voltage request and the key it gives.
    unsigned ddrVoltage = 1;               // MEDIUM
    std::vector<unsigned> ddrVoltageRequests;
    // Factory record.
    std::array<std::uint8_t, 1024> factory {};
    bool factoryReadFails = false;
    bool factoryWriteFails = false;
    int factoryAccesses = 0;
};

extern Record g;
void Reset();
bool Called(const std::string& step);

}  // namespace start_doubles
