#include "trace_frames.h"

#include "trace_records.h"

#include <algorithm>
#include <array>

#include "hal_host_frame.h"
#include "sxs_rmt.h"

namespace trace {
namespace {

// The largest record the target builds: a dump or trace never exceeds its big ring buffer.
constexpr std::size_t kMaxPayload = 0x10000 - 8;

}  // namespace

bool KnownFlow(std::uint8_t flow)
{
    switch (flow) {
    case SXS_SPY_RECORD: case SXS_TRACE_RECORD: case SXS_DUMP_RECORD: case SXS_RPC_RSP_RECORD:
    case HAL_HOST_FLOW_STAMP: case SXS_RMT_MBX_RECORD: case SXS_RMT_INIT_RECORD: case kTextTraceFlow:
    case HAL_HOST_FLOW_USB_MONITOR:
        return true;
    default:
        return false;
    }
}

void FrameReader::Drop(std::size_t count)
{
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    scanned_ = 1;
}

std::size_t FrameReader::RestartInside()
{
    // What sxs_InitRmc sends first at every start: its record with a zero word.
    static constexpr std::array<std::uint8_t, 8> kAnnouncement{HAL_HOST_FRAME_START, 0, 4, SXS_RMT_INIT_RECORD, 0, 0, 0, 0};
    if (pending_.size() < scanned_ + kAnnouncement.size()) { return 0; }
    const auto from = pending_.begin() + static_cast<std::ptrdiff_t>(scanned_);
    const auto found = std::search(from, pending_.end(), kAnnouncement.begin(), kAnnouncement.end());
    if (found != pending_.end()) { return static_cast<std::size_t>(found - pending_.begin()); }
    scanned_ = pending_.size() - kAnnouncement.size() + 1;   // a start of it may still be arriving
    return 0;
}

bool FrameReader::Next(Frame& out)
{
    for (;;) {
        std::size_t garbage = 0;
        while (garbage < pending_.size() && pending_[garbage] != HAL_HOST_FRAME_START) { ++garbage; }
        if (garbage != 0) {
            Drop(garbage);
            skipped_ += garbage;
        }
        if (pending_.size() < HAL_HOST_FRAME_HEADER) { return false; }
        const std::size_t length = (std::size_t{pending_[1]} << 8) | pending_[2];
        const std::uint8_t flow = pending_[3];
        if (!KnownFlow(flow) || length > kMaxPayload) {   // a 0xAD inside data: not a header
            Drop(1);
            ++skipped_;
            continue;
        }
        const std::size_t bytes = hal_HostFrameBytes(static_cast<std::uint32_t>(length));
        if (pending_.size() < bytes) {
            const std::size_t restart = RestartInside();
            if (restart == 0) { return false; }
            Drop(restart);   // the frame the restart cut
            skipped_ += restart;
            continue;
        }
        const auto padding = pending_.begin() + static_cast<std::ptrdiff_t>(HAL_HOST_FRAME_HEADER + length);
        if (std::any_of(padding, pending_.begin() + static_cast<std::ptrdiff_t>(bytes), [](std::uint8_t b) { return b != 0; })) {
            Drop(1);   // the target pads with zeros: this was no frame
            ++skipped_;
            continue;
        }
        out.flow = flow;
        out.payload.assign(pending_.begin() + HAL_HOST_FRAME_HEADER, pending_.begin() + HAL_HOST_FRAME_HEADER + length);
        Drop(bytes);
        return true;
    }
}

}  // namespace trace
