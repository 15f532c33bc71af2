/*
 * Carries bytes between the tool's host link and the monitor's bulk endpoints on the simulated USB
 * host. An event attaches the host, then a repeating step keeps one IN transfer waiting and sends
 * pending tool bytes as one OUT transfer at a time. Two flags, cleared by the completion
 * callbacks, hold that limit.
 */
#include "sim/models/usb_monitor_bridge.h"

#include <array>
#include <vector>

#include "sim/chip.h"
#include "sim/host_link.h"
#include "sim/models/usb_host_model.h"

namespace sim {
namespace {
constexpr unsigned kMonitorEp = 1;                 // the monitor's bulk pair: OUT 1, IN 1
constexpr std::uint32_t kInLength = 2048;          // above the monitor's 1032-byte answers
constexpr std::size_t kOutChunk = 512;             // well within the monitor's 2048-byte reception
constexpr Time kStep = Milliseconds(1);            // the tool's bytes are looked for this often
}  // namespace

UsbMonitorBridge::UsbMonitorBridge(Chip& chip, HostLink& link)
    : chip_(chip), host_(chip.Model<UsbHostModel>()), link_(link)
{
    next_ = chip_.Events().After(0, [this] {
        host_.Attach(UsbPeer::Host);
        Step();
    });
}

UsbMonitorBridge::~UsbMonitorBridge()
{
    chip_.Events().Cancel(next_);
    if (inWaiting_ || outGoing_) { host_.CancelTransfers(); }   // their callbacks name this bridge
}

void UsbMonitorBridge::Step()
{
    // Booked first, so the early returns below do not end the polling.
    next_ = chip_.Events().After(kStep, [this] { Step(); });
    if (host_.GetState() != UsbHostModel::State::Configured) { return; }
    if (!inWaiting_) {
        // Set before the submission, as the callback may run inside BulkIn and clear it.
        inWaiting_ = true;
        host_.BulkIn(kMonitorEp, kInLength, [this](const UsbTransferResult& r) {
            inWaiting_ = false;
            if (r.status != 0 || r.data.empty()) { return; }
            fromTarget_ += r.data.size();
            link_.FromTarget(r.data);
        });
    }
    if (!outGoing_ && link_.ToTargetPending()) {
        std::array<std::uint8_t, kOutChunk> chunk {};
        const std::size_t n = link_.ToTarget(chunk);
        if (n == 0) { return; }
        // Holding back further bytes until this transfer ends keeps them in order.
        outGoing_ = true;
        toTarget_ += n;
        host_.BulkOut(kMonitorEp, std::vector<std::uint8_t>(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n)),
                      [this](const UsbTransferResult&) { outGoing_ = false; });
    }
}

}  // namespace sim
