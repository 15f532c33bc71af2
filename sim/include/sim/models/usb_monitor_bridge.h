// A PC tool on the USB host monitor's bulk pair (OUT 1 and IN 1), reached through a byte link: a
// TCP peer such as hx41-trace, or the tests' in-process queue. The bridge plugs the PC into the
// chip's USB port at once; once the device is configured, the tool's bytes go out on OUT 1 as
// they come, and one IN transfer always waits for the monitor's answers and event words, which
// go back to the tool unchanged. It lives as long as the chip it was built over, or less.
#pragma once

#include <cstdint>

#include "sim/event_queue.h"

namespace sim {

class Chip;
class HostLink;
class UsbHostModel;

class UsbMonitorBridge {
public:
    UsbMonitorBridge(Chip& chip, HostLink& link);
    ~UsbMonitorBridge();
    UsbMonitorBridge(const UsbMonitorBridge&) = delete;
    UsbMonitorBridge& operator=(const UsbMonitorBridge&) = delete;

    std::uint64_t BytesToTarget() const { return toTarget_; }
    std::uint64_t BytesFromTarget() const { return fromTarget_; }

private:
    void Step();

    Chip& chip_;
    UsbHostModel& host_;
    HostLink& link_;
    EventQueue::Handle next_ = EventQueue::kNone;
    bool inWaiting_ = false;
    bool outGoing_ = false;
    std::uint64_t toTarget_ = 0;
    std::uint64_t fromTarget_ = 0;
};

}  // namespace sim
