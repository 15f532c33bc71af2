// The host's command frames for the target: 0xAD, 0x00, n, the flow id and n - 1 data bytes, then
// the XOR of the n bytes. Each builder returns the whole frame, or nothing when the command
// does not fit in the 60 bytes a frame may carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "hx41_map.h"
#include "spal_gdb.h"

namespace trace {

using Bytes = std::vector<std::uint8_t>;

Bytes CommandFrame(std::uint8_t flow, std::span<const std::uint8_t> data);

Bytes SetTransmission(bool on);
Bytes SetReception(bool on);
Bytes SetTraceLevel(std::uint8_t module, std::uint16_t levelMap);
// Size bytes read in units of `access` (1, 2 or 4); the answer is a dump whose format carries
// `readId`.
Bytes ReadMemory(std::uint32_t address, std::uint16_t size, std::uint8_t access, char readId);
Bytes WriteMemory(std::uint32_t address, std::uint8_t access, std::span<const std::uint8_t> bytes);
// An event to a mailbox whose first word is `value`, or the address of a copy of `data`.
Bytes PostValue(std::uint8_t mbx, std::uint32_t value);
Bytes PostData(std::uint8_t mbx, std::span<const std::uint8_t> data);
Bytes PostJobEvent(std::uint8_t event, std::uint32_t value);
// A call of the function at `function` with up to four parameters, each {by address, value}; an
// `answerId` of 0 asks for no answer.
Bytes Call(std::uint32_t function, std::uint32_t answerId, std::span<const std::pair<bool, std::uint32_t>> params);
Bytes SendMessage(std::uint8_t mbx, std::uint8_t status, std::span<const std::uint8_t> message, bool waitResponse);
Bytes Restart();

// The BCPU's debug stub, through its record in the baseband SRAM: the saved registers read
// (answered as a dump the view shows register by register), a break planted at an address of the
// BCPU program (in its first break word, whether the BCPU runs or is stopped), and a command
// (SPAL_GDB_CMD_CONTINUE, SPAL_GDB_CMD_STEP) to a stopped BCPU.
constexpr std::uint16_t kBcpuContextBytes = offsetof(SPAL_GDB_CONTEXT_T, command);   // registers to signal
constexpr char kBcpuContextReadId = 'B';
Bytes ReadBcpuContext();
Bytes PlantBcpuBreak(std::uint32_t address);
Bytes BcpuCommand(std::uint32_t command);
Bytes ReInit();

}  // namespace trace
