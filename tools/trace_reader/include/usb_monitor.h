// The USB host monitor's side of the link, as a PC tool speaks it over the monitor's bulk pair:
// command frames 0xAD, a 16-bit big-endian length (command byte, address and the rest), flow
// 0xFF, the command byte and the little-endian address; the monitor answers a read with 0xAD,
// the length, 0xFF, the request id, the bytes read and the NOT of the XOR of id and bytes, and
// sends its event words the same way with request id 0. With the target's trace port switched to
// USB, the trace link's frames (padded to words, as on the debug UART) come in the same stream.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace trace::usb {

using Bytes = std::vector<std::uint8_t>;

// `size` bytes at `address` (physical, as the host gives it), answered with `rid` (1-255).
Bytes Read(std::uint32_t address, std::uint16_t size, std::uint8_t rid);
// `bytes` copied to `address`.
Bytes Write(std::uint32_t address, std::span<const std::uint8_t> bytes);
// The internal restart register's write: the target restarts.
Bytes Restart();
// A debug-host command byte for the internal command register (0xEE: restart into the boot
// monitor, 0xED: into calibration; an unknown one is answered with an event word).
Bytes HostCommand(std::uint8_t command);

// A frame from the monitor: a read's answer, or an event word (request id 0, four bytes); or a
// trace frame, whose `data` holds the frame's bytes as the UART would carry them.
struct Reply {
    bool trace = false;
    std::uint8_t rid = 0;
    Bytes data;
    bool checked = false;   // the check byte matched (a trace frame: its padding was zeros)
    bool IsEvent() const { return !trace && rid == 0 && data.size() == 4; }
    std::uint32_t Event() const;
};

// The steps that switch the target's trace port to USB: the map engine's HAL record, its
// traceSwitchPtr, then the write of the switch word. Reads go under request ids kFirstId and
// kFirstId + 1, which the tool keeps for them.
class TraceSwitch {
public:
    static constexpr std::uint8_t kFirstId = 254;
    // The first command.
    Bytes Start() const;
    // The next command after one of its answers (empty when there is none); `failed` tells why
    // the target cannot switch (no HAL record, no switch word).
    Bytes Next(const Reply& reply);
    bool Done() const { return done_; }
    const char* Failed() const { return failed_; }

private:
    bool done_ = false;
    const char* failed_ = nullptr;
};

// The monitor's frames out of the IN endpoint's bytes, however the transfers cut them.
class ReplyReader {
public:
    void Feed(std::span<const std::uint8_t> bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }
    bool Next(Reply& out);
    std::uint64_t SkippedBytes() const { return skipped_; }

private:
    std::deque<std::uint8_t> pending_;
    std::uint64_t skipped_ = 0;
};

}  // namespace trace::usb
