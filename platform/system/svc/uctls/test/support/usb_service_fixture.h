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
#include "sim/models/usb_host_model.h"

namespace usb_test {

using Bytes = std::vector<std::uint8_t>;

class UsbServiceTest : public ::testing::Test {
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
    // Clears a halted endpoint as a host does.
    void ClearHalt(std::uint8_t ep);

    std::string Tshark(const std::string& fields, const std::string& filter) const;

    sim::Board board;
    sim::Chip chip {board};
    sim::UsbHostModel& host;
    std::string capture;
};

// Bulk-Only Transport as a host's class driver does it: CBW, data stage, CSW, with the halts
// cleared on the way and the reset recovery.
struct BotResult {
    sim::UsbTransferResult data;
    sim::UsbTransferResult csw;
    bool dataStalled = false;
    bool statusStalled = false;   // the halt met when reading the CSW (after a short data stage)
    std::uint32_t residue = 0xFFFFFFFF;
    int status = -1;
    std::uint32_t tag = 0;
};

class BotHost {
public:
    BotHost(UsbServiceTest& t, unsigned in, unsigned out) : t_(t), in_(in), out_(out) {}
    static Bytes Cbw(std::uint32_t tag, std::uint32_t length, bool toHost, std::uint8_t lun, const Bytes& cdb);
    // One command; `out` the data the host sends (OUT commands).
    BotResult Command(std::uint8_t lun, const Bytes& cdb, std::uint32_t length, bool toHost, const Bytes& out = {});
    BotResult Read10(std::uint8_t lun, std::uint32_t lba, std::uint16_t count, std::uint32_t blockSize = 512);
    BotResult Write10(std::uint8_t lun, std::uint32_t lba, const Bytes& data, std::uint32_t blockSize = 512);
    // Bulk-Only Mass Storage Reset, then both halts cleared.
    void ResetRecovery();
    int GetMaxLun();

private:
    UsbServiceTest& t_;
    unsigned in_, out_;
    std::uint32_t tag_ = 0x1000;
};

}  // namespace usb_test
