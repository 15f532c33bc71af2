#include "trace_frames.h"

#include "trace_records.h"

#include <algorithm>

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

bool FrameReader::Next(Frame& out)
{
    for (;;) {
        while (!pending_.empty() && pending_.front() != HAL_HOST_FRAME_START) {
            pending_.pop_front();
            ++skipped_;
        }
        if (pending_.size() < HAL_HOST_FRAME_HEADER) { return false; }
        const std::size_t length = (std::size_t{pending_[1]} << 8) | pending_[2];
        const std::uint8_t flow = pending_[3];
        if (!KnownFlow(flow) || length > kMaxPayload) {   // a 0xAD inside data: not a header
            pending_.pop_front();
            ++skipped_;
            continue;
        }
        const std::size_t bytes = hal_HostFrameBytes(static_cast<std::uint32_t>(length));
        if (pending_.size() < bytes) { return false; }
        const auto padding = pending_.begin() + static_cast<std::ptrdiff_t>(HAL_HOST_FRAME_HEADER + length);
        if (std::any_of(padding, pending_.begin() + static_cast<std::ptrdiff_t>(bytes), [](std::uint8_t b) { return b != 0; })) {
            pending_.pop_front();   // the target pads with zeros: this was no frame
            ++skipped_;
            continue;
        }
        out.flow = flow;
        out.payload.assign(pending_.begin() + HAL_HOST_FRAME_HEADER, pending_.begin() + HAL_HOST_FRAME_HEADER + length);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(bytes));
        return true;
    }
}

}  // namespace trace
