// What the driver's tests share: the doubles' records and a board description.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pmd_m.h"

// The SIM interface's and the analog SIM switch's calls, in order.
extern std::vector<std::string> g_simCalls;
// The period the charger manager's function timer was last started with; 0: stopped.
extern UINT32 g_managerPeriod;
// The other function timers started, in order (the tests run them).
struct FunctionTimer { UINT32 period; void (*function)(void*); void* param; };
extern std::vector<FunctionTimer> g_functionTimers;

// The PSRAM's core-voltage changes ({register, value, timing key}) and the transceiver's boot
// set-ups, as the chip's HAL and the boot code would have made them.
struct VcoreChange { UINT16 reg; UINT16 value; UINT8 key; };
extern std::vector<VcoreChange> g_vcoreChanges;
extern unsigned g_xcvBootConfigs;
// The flash's deep power-down and wake-up, in order ("sleep", "wake").
extern std::vector<std::string> g_flashCalls;

PMD_CONFIG_T BoardConfig();

// The board's window of a download by microphone detection; none (the shipped board) by default.
extern std::optional<std::pair<UINT16, UINT16>> g_micDetWindow;
