// The host model's transfers as a firmware task waits for them: each call sleeps in simulated
// time until the host model has the result. Shared by the services' tests and the benchmark.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/models/usb_class_drivers.h"
#include "sim/models/usb_host_model.h"

namespace usb_test {

using Bytes = std::vector<std::uint8_t>;

class UsbTaskPort : public sim::UsbTransferPort {
public:
    explicit UsbTaskPort(sim::UsbHostModel& h) : host(h) {}

    static constexpr std::uint32_t kTransferTicks = 16384 * 5;
    // Waits in the task until `until` holds or `ticks` pass; whether it held.
    static bool WaitFor(const std::function<bool()>& until, std::uint32_t ticks = kTransferTicks);

    // Blocking transfers: the result once the host model has it, kGone when `ticks` pass first.
    sim::UsbTransferResult Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                   std::uint16_t index, std::uint16_t length, Bytes out = {});
    sim::UsbTransferResult BulkOut(unsigned ep, Bytes data, std::uint32_t ticks = kTransferTicks);
    sim::UsbTransferResult BulkIn(unsigned ep, std::uint32_t length, std::uint32_t ticks = kTransferTicks);

    sim::UsbTransferResult ControlTransfer(const sim::UsbSetupPacket& setup, Bytes out) override;
    sim::UsbTransferResult BulkOutTransfer(unsigned ep, Bytes data) override { return BulkOut(ep, std::move(data)); }
    sim::UsbTransferResult BulkInTransfer(unsigned ep, std::uint32_t length) override { return BulkIn(ep, length); }
    void CancelTransfers() override { host.CancelTransfers(); }

    // From a task: the controller service opened in `mode`, the cable reported and the host
    // attached; whether the host configured the device.
    bool OpenAndConnect(unsigned mode, std::uint8_t mbx = 0xFF);

    sim::UsbHostModel& host;
};

// The services' data as the loader's start-up leaves it: nothing open, no task.
void ResetUsbServices();

}  // namespace usb_test
