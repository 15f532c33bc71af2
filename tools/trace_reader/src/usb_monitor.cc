/*
 * Builds command frames for the target's USB monitor and sorts the bytes coming back into answers,
 * events and trace frames. The public builders all go through Command. ReplyReader holds
 * unfinished frames until more bytes arrive, and drops and counts bytes that fit no frame.
 * TraceSwitch needs its caller to send the frame from Start, pass replies to Next and send each
 * frame that returns; two reads find the switch word and one write sets it.
 */
#include "usb_monitor.h"

#include <algorithm>
#include <cstddef>

#include "hal_host_frame.h"
#include "hal_host_trace.h"
#include "hal_host_usb.h"
#include "hal_map_access.h"
#include "hal_map_engine.h"
#include "hx41_ram_layout.h"
#include "trace_frames.h"

namespace trace::usb {
namespace {

constexpr std::uint8_t kBlockAccess = HAL_HOST_USB_CMD_ACCESS;   // a size given, or all the data written
constexpr std::size_t kMaxTracePayload = 0x10000 - 8;               // the big ring's largest frame
// Next tells its two steps apart by these ids alone, so other reads sent meanwhile need different
// ones.
constexpr std::uint8_t kRecordId = TraceSwitch::kFirstId, kSwitchId = TraceSwitch::kFirstId + 1;

Bytes Command(std::uint8_t cmd, std::uint32_t address, std::span<const std::uint8_t> rest)
{
    // Counts the command, the four address bytes and the rest. It must fit 16 bits, so rest may
    // hold at most 65530 bytes.
    const std::size_t length = 5 + rest.size();
    Bytes frame {HAL_HOST_FRAME_START, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length),
                 HAL_HOST_FLOW_USB_MONITOR, cmd};
    // The address goes lowest byte first, unlike the length: 0x82000010 is sent as 10 00 00 82.
    for (int shift = 0; shift < 32; shift += 8) { frame.push_back(static_cast<std::uint8_t>(address >> shift)); }
    frame.insert(frame.end(), rest.begin(), rest.end());
    return frame;
}

}  // namespace

Bytes Read(std::uint32_t address, std::uint16_t size, std::uint8_t rid)
{
    // The answer carries rid back, which is how a caller matches it to this read. The size goes
    // high byte first.
    const std::uint8_t rest[] {rid, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    return Command(kBlockAccess, address, rest);
}

Bytes Write(std::uint32_t address, std::span<const std::uint8_t> bytes)
{
    return Command(HAL_HOST_USB_CMD_WRITE | kBlockAccess, address, bytes);
}

Bytes Restart()
{
    const std::uint8_t restart[] {1};
    return Command(HAL_HOST_USB_CMD_WRITE | HAL_HOST_USB_CMD_INTERNAL, HAL_HOST_USB_INT_REG_RESTART, restart);
}

Bytes HostCommand(std::uint8_t command)
{
    const std::uint8_t data[] {command};
    return Command(HAL_HOST_USB_CMD_WRITE | HAL_HOST_USB_CMD_INTERNAL, HAL_HOST_USB_INT_REG_HOST_CMD, data);
}

Bytes TraceSwitch::Start() const
{
    // Table entries are 8 bytes, and the word at offset 4 is the record's address, which Next
    // builds on.
    return Read(HX_HAL_MAP_TABLE_ADDR + HAL_MAP_ID_HAL * 8 + 4, 4, kRecordId);
}

Bytes TraceSwitch::Next(const Reply& reply)
{
    // An empty result means only that there is nothing to send: unrelated replies also end here
    // and leave the exchange waiting.
    if (done_ || reply.trace || reply.data.size() != 4 || (reply.rid != kRecordId && reply.rid != kSwitchId)) { return {}; }
    // The top byte is widened first because shifting it as an int could reach the sign bit.
    const std::uint32_t word = reply.data[0] | (reply.data[1] << 8) | (reply.data[2] << 16) | (std::uint32_t {reply.data[3]} << 24);
    if (word == 0) {
        done_ = true;
        failed_ = reply.rid == kRecordId ? "the target shows no HAL record" : "the target has no trace-port switch";
        return {};
    }
    if (reply.rid == kRecordId) { return Read(word + offsetof(HAL_MAP_ACCESS_T, traceSwitchPtr), 4, kSwitchId); }
    // Set once the write is handed out, without waiting for an answer to it.
    done_ = true;
    const std::uint32_t port = HAL_HOST_TRACE_PORT_USB;
    const std::uint8_t bytes[] {static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(port >> 8),
                                static_cast<std::uint8_t>(port >> 16), static_cast<std::uint8_t>(port >> 24)};
    return Write(word, bytes);
}

std::uint32_t Reply::Event() const
{
    // Data 02 00 00 FF gives 0xFF000002; fewer than four bytes give 0.
    return data.size() < 4 ? 0 : data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
}

bool ReplyReader::Next(Reply& out)
{
    // A rejected start byte is dropped alone, since a real frame may begin among the bytes after
    // it.
    for (;;) {
        while (!pending_.empty() && pending_.front() != HAL_HOST_FRAME_START) {
            pending_.pop_front();
            ++skipped_;
        }
        if (pending_.size() < HAL_HOST_FRAME_HEADER) { return false; }
        const std::size_t length = (std::size_t {pending_[1]} << 8) | pending_[2];
        const std::uint8_t flow = pending_[3];
        if (flow != HAL_HOST_FLOW_USB_MONITOR && KnownFlow(flow) && length <= kMaxTracePayload) {
            // Trace frames are padded to whole words: a payload of 3 takes 8 bytes with the
            // header, an empty one 4.
            const std::size_t bytes = hal_HostFrameBytes(static_cast<std::uint32_t>(length));
            if (pending_.size() < bytes) { return false; }
            const auto end = pending_.begin() + static_cast<std::ptrdiff_t>(bytes);
            const auto padding = pending_.begin() + static_cast<std::ptrdiff_t>(HAL_HOST_FRAME_HEADER + length);
            if (std::any_of(padding, end, [](std::uint8_t b) { return b != 0; })) {   // no frame of the target's
                pending_.pop_front();
                ++skipped_;
                continue;
            }
            // The frame is passed on whole, header and padding included. It has no check byte, so
            // checked is simply true.
            out = Reply {.trace = true, .rid = 0, .data = Bytes(pending_.begin(), end), .checked = true};
            pending_.erase(pending_.begin(), end);
            return true;
        }
        // The monitor answers at most HAL_HOST_USB_MAX_READ bytes, with its id and check byte.
        if (flow != HAL_HOST_FLOW_USB_MONITOR || length < 2 || length > HAL_HOST_USB_MAX_READ + 2) {
            // A length of 2 is the least possible, an id and a check byte with no data between.
            pending_.pop_front();
            ++skipped_;
            continue;
        }
        // Unlike trace frames, the monitor's have no padding to wait for.
        if (pending_.size() < HAL_HOST_FRAME_HEADER + length) { return false; }
        const auto body = pending_.begin() + HAL_HOST_FRAME_HEADER;
        out.trace = false;
        out.rid = body[0];
        // For length 6, the data is body[1] to body[4] and the check byte is body[5].
        out.data.assign(body + 1, body + static_cast<std::ptrdiff_t>(length - 1));
        std::uint8_t check = out.rid;
        for (std::uint8_t b : out.data) { check ^= b; }
        // The check is the inverted XOR of id and data: 00 02 00 00 FF gives FD, inverted 02. A
        // mismatch is reported but the frame is still returned.
        out.checked = static_cast<std::uint8_t>(~check) == body[static_cast<std::ptrdiff_t>(length - 1)];
        // body points into pending_, so everything needed is copied out before this.
        pending_.erase(pending_.begin(), body + static_cast<std::ptrdiff_t>(length));
        return true;
    }
}

}  // namespace trace::usb
