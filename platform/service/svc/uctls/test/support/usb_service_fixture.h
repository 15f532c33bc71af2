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
#include "usb_task_port.h"

namespace usb_test {

// The chip comes first: the host's port is built over its host model.
struct UsbChip {
    sim::Board board;
    sim::Chip chip {board};
};

class UsbServiceTest : public ::testing::Test, public UsbChip, public UsbTaskPort {
protected:
    UsbServiceTest();

    // Runs `body` in a task on a fresh kernel; the run ends when the system goes quiet.
    void RunInTask(std::function<void()> body, sim::Time limit = sim::Seconds(120));

public:
    std::string Tshark(const std::string& fields, const std::string& filter) const;

    std::string capture;
};

// A shell command (fsck.fat, mtools) run to its end: its exit status, its output in `output`.
int Shell(const std::string& command, std::string* output = nullptr);

// The host's class drivers over the fixture's blocking transfers.
using BotHost = sim::UsbBulkOnlyHost;
using BotResult = sim::UsbBotResult;

}  // namespace usb_test
