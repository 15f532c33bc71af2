/*
 * Builds the command frames a PC tool sends to the target, as byte vectors for the caller to
 * write; no function here touches the link. A command with data lays it out through Append, from a
 * request struct or single words, and passes it with a flow byte to CommandFrame, which adds start
 * byte, length and check byte. The BCPU helpers sit one layer higher: they are plain memory reads
 * and writes at fixed places of its saved context. An empty result means the command was refused,
 * so a caller has to test for it before sending.
 */
#include "host_commands.h"

#include "hal_host_frame.h"
#include "sxs_rmt.h"

namespace trace {
namespace {

// Copies the value's bytes in the PC's own order, so the fields come out little-endian only on a
// little-endian PC; T must be trivially copyable.
template <typename T>
void Append(Bytes& out, const T& value)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

// A trace-level command with a non-zero flow control: switches the link's directions.
Bytes Switch(std::uint16_t bits)
{
    Bytes d;
    Append(d, sxs_FlwTLev_t{0, 1, bits});
    return CommandFrame(SXS_RMT_TRACE_LEVEL, d);
}

}  // namespace

Bytes CommandFrame(std::uint8_t flow, std::span<const std::uint8_t> data)
{
    // The limit counts the flow byte with the data, so at most HAL_HOST_RX_MAX - 1 data bytes fit.
    if (data.size() + 1 > HAL_HOST_RX_MAX) { return {}; }
    Bytes frame{HAL_HOST_FRAME_START, 0, static_cast<std::uint8_t>(data.size() + 1), flow};
    frame.insert(frame.end(), data.begin(), data.end());
    std::uint8_t check = 0;
    // The XOR starts at index 3, the flow byte, and leaves out start byte and length: data 01 02
    // gives flow ^ 03, and no data gives the flow itself.
    for (std::size_t i = 3; i < frame.size(); ++i) { check ^= frame[i]; }
    frame.push_back(check);
    return frame;
}

Bytes SetTransmission(bool on) { return Switch(on ? SXS_RMT_TX_ON : SXS_RMT_TX_OFF); }
Bytes SetReception(bool on) { return Switch(on ? SXS_RMT_RX_ON : SXS_RMT_RX_OFF); }

Bytes SetTraceLevel(std::uint8_t module, std::uint16_t levelMap)
{
    Bytes d;
    Append(d, sxs_FlwTLev_t{module, 0, levelMap});
    return CommandFrame(SXS_RMT_TRACE_LEVEL, d);
}

Bytes ReadMemory(std::uint32_t address, std::uint16_t size, std::uint8_t access, char readId)
{
    Bytes d;
    Append(d, sxs_FlwRW_t{size, access, static_cast<std::uint8_t>(readId), address});
    return CommandFrame(SXS_RMT_READ, d);
}

Bytes WriteMemory(std::uint32_t address, std::uint8_t access, std::span<const std::uint8_t> bytes)
{
    Bytes d;
    Append(d, sxs_FlwRW_t{static_cast<std::uint16_t>(bytes.size()), access, 0, address});
    d.insert(d.end(), bytes.begin(), bytes.end());
    return CommandFrame(SXS_RMT_WRITE, d);
}

Bytes PostValue(std::uint8_t mbx, std::uint32_t value)
{
    Bytes d;
    // The flag shares the first word with mbx; PostData sends that word without it, ahead of raw
    // bytes.
    Append(d, std::uint32_t{mbx | SXS_RMT_POST_VALUE});
    Append(d, value);
    return CommandFrame(SXS_RMT_POST, d);
}

Bytes PostData(std::uint8_t mbx, std::span<const std::uint8_t> data)
{
    Bytes d;
    Append(d, std::uint32_t{mbx});
    d.insert(d.end(), data.begin(), data.end());
    return CommandFrame(SXS_RMT_POST, d);
}

Bytes PostJobEvent(std::uint8_t event, std::uint32_t value)
{
    Bytes d;
    Append(d, std::uint32_t{event | SXS_RMT_POST_JOB | SXS_RMT_POST_VALUE});
    Append(d, value);
    return CommandFrame(SXS_RMT_POST, d);
}

Bytes Call(std::uint32_t function, std::uint32_t answerId, std::span<const std::pair<bool, std::uint32_t>> params)
{
    if (params.size() > SXS_NB_RPC_PARAMS) { return {}; }
    // Unused Len entries keep the end mark: a single value 7 gives Len {by value, end, end, end}
    // and Param {7, 0, 0, 0}.
    sxs_FlwRpc_t rpc{.Rpc = function, .Id = answerId, .Len = {SXS_RMT_END_OF_PARAMS, SXS_RMT_END_OF_PARAMS, SXS_RMT_END_OF_PARAMS,
                                                              SXS_RMT_END_OF_PARAMS}, .Param = {}};
    for (std::size_t i = 0; i < params.size(); ++i) {
        rpc.Len[i] = params[i].first ? 4 : SXS_RMT_BY_VALUE;
        rpc.Param[i] = params[i].second;
    }
    Bytes d;
    Append(d, rpc);
    return CommandFrame(SXS_RMT_CALL, d);
}

Bytes SendMessage(std::uint8_t mbx, std::uint8_t status, std::span<const std::uint8_t> message, bool waitResponse)
{
    Bytes d;
    Append(d, sxs_RmtMbx_t{mbx, status, static_cast<std::uint8_t>(waitResponse ? 1 : 0), 0});
    d.insert(d.end(), message.begin(), message.end());
    return CommandFrame(SXS_RMT_MESSAGE, d);
}

Bytes Restart() { return CommandFrame(SXS_RMT_RESTART, {}); }
Bytes ReInit() { return CommandFrame(SXS_RMT_INIT, {}); }

namespace {

// 0x12345678 becomes 78 56 34 12 whatever the PC's byte order.
Bytes Word(std::uint32_t w)
{
    return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
            static_cast<std::uint8_t>(w >> 24)};
}

}  // namespace

Bytes ReadBcpuContext()
{
    return ReadMemory(HX_BCPU_GDB_CONTEXT_ADDR, kBcpuContextBytes, 4, kBcpuContextReadId);
}

Bytes PlantBcpuBreak(std::uint32_t address)
{
    return WriteMemory(HX_BCPU_GDB_CONTEXT_ADDR + offsetof(SPAL_GDB_CONTEXT_T, breaks), 4, Word(address));
}

Bytes BcpuCommand(std::uint32_t command)
{
    return WriteMemory(HX_BCPU_GDB_CONTEXT_ADDR + offsetof(SPAL_GDB_CONTEXT_T, command), 4, Word(command));
}

}  // namespace trace
