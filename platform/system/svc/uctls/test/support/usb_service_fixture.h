// The USB services on the kernel, the driver and the controller model, with the host model at
// the far end. A test's body runs in a task of its own and plays the host through blocking
// helpers that wait in simulated time; the host's capture is read back with tshark.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/chip.h"
#include "sim/models/usb_class_drivers.h"
#include "sim/models/usb_host_model.h"

namespace usb_test {

using Bytes = std::vector<std::uint8_t>;

class UsbServiceTest : public ::testing::Test, public sim::UsbTransferPort {
protected:
    UsbServiceTest();

    // Runs `body` in a task on a fresh kernel; the run ends when the system goes quiet.
    void RunInTask(std::function<void()> body, sim::Time limit = sim::Seconds(120));

public:
    // From the test's task: the controller service opened in `mode`, the cable reported and the
    // host attached; whether the host configured the device.
    bool OpenAndConnect(unsigned mode, std::uint8_t mbx = 0xFF);

    // Blocking host transfers, from the test's task: the result once the host model has it,
    // kGone when `ticks` pass first.
    sim::UsbTransferResult Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                   std::uint16_t index, std::uint16_t length, Bytes out = {});
    sim::UsbTransferResult BulkOut(unsigned ep, Bytes data, std::uint32_t ticks = kTransferTicks);
    sim::UsbTransferResult BulkIn(unsigned ep, std::uint32_t length, std::uint32_t ticks = kTransferTicks);
    static constexpr std::uint32_t kTransferTicks = 16384 * 5;
    // Waits in the task until `until` holds or `ticks` pass; whether it held.
    static bool WaitFor(const std::function<bool()>& until, std::uint32_t ticks = 16384 * 5);
    // The class drivers' port: the same transfers, waiting in the test's task.
    sim::UsbTransferResult ControlTransfer(const sim::UsbSetupPacket& setup, Bytes out) override;
    sim::UsbTransferResult BulkOutTransfer(unsigned ep, Bytes data) override { return BulkOut(ep, std::move(data)); }
    sim::UsbTransferResult BulkInTransfer(unsigned ep, std::uint32_t length) override { return BulkIn(ep, length); }
    void CancelTransfers() override { host.CancelTransfers(); }

    std::string Tshark(const std::string& fields, const std::string& filter) const;

    sim::Board board;
    sim::Chip chip {board};
    sim::UsbHostModel& host;
    std::string capture;
};

// The host's class drivers over the fixture's blocking transfers.
using BotHost = sim::UsbBulkOnlyHost;
using BotResult = sim::UsbBotResult;

}  // namespace usb_test
