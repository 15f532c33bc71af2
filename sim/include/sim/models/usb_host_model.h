// The far end of the USB device controller: a PC's USB port or a plain charger. The port
// notices the device's pull-up, resets the bus and enumerates the device with the standard
// requests (device, configuration and string descriptors, SET_ADDRESS, SET_CONFIGURATION);
// afterwards tests and class drivers submit control and bulk transfers. A charger only puts its
// shorted data lines on the bus: the device sees a reset and then suspend, and no enumeration.
// Every transfer can be written into a usbmon capture for tshark.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/event_queue.h"
#include "sim/models/usbmon_pcap.h"

namespace sim {

class Chip;
class UsbcModel;

enum class UsbPeer { Host, Charger };

struct UsbSetupPacket {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};

// What a transfer ended with: its status (0, kStalled or kGone) and the bytes it moved in.
struct UsbTransferResult {
    static constexpr int kStalled = -32;
    static constexpr int kGone = -108;
    int status = 0;
    std::vector<std::uint8_t> data;
};

class UsbHostModel {
public:
    using Done = std::function<void(const UsbTransferResult&)>;
    enum class State { Detached, Attached, Resetting, Enumerating, Configured, Suspended, Failed };

    explicit UsbHostModel(Chip& chip);

    bool Capture(const std::string& path) { return pcap_.Open(path); }
    void Attach(UsbPeer peer);
    void Detach();
    void Suspend();      // the host stops sending start-of-frames
    State GetState() const { return state_; }
    unsigned Enumerations() const { return enumerations_; }
    // The times the device's pull-up went while the port was using it.
    unsigned Disconnects() const { return disconnects_; }

    // What the last enumeration read.
    const std::vector<std::uint8_t>& DeviceDescriptor() const { return device_; }
    const std::vector<std::uint8_t>& ConfigDescriptor() const { return config_; }
    std::string String(unsigned index) const;   // ASCII of a UTF-16LE string descriptor read

    // Transfers, each completed through its callback in simulated time. One endpoint serves
    // one transfer at a time; later ones wait their turn.
    void Control(const UsbSetupPacket& setup, std::vector<std::uint8_t> out, Done done);
    void BulkOut(unsigned ep, std::vector<std::uint8_t> data, Done done);
    void BulkIn(unsigned ep, std::uint32_t length, Done done);
    // The transfers still waiting end with kGone, as a host's class driver cancels its requests
    // when they time out (before a reset recovery).
    void CancelTransfers() { CancelAll(); }

private:
    enum class Stage { Setup, Data, Status };
    struct Transfer {
        std::uint64_t id = 0;
        UsbXfer xfer = UsbXfer::Control;
        std::uint8_t endpoint = 0;    // bit 7: IN
        UsbSetupPacket setup;
        std::uint8_t setupBytes[8] {};
        std::vector<std::uint8_t> out;
        std::uint32_t length = 0;     // IN: bytes asked for
        std::size_t sent = 0;
        Stage stage = Stage::Setup;
        UsbTransferResult result;
        Done done;
    };
    enum class Step { Progress, Waiting };

    void Submit(Transfer t);
    void Service();
    void Schedule(Time delay);
    Step Advance(Transfer& t);
    Step ControlStep(Transfer& t);
    Step InStep(Transfer& t, unsigned ep, bool isData);
    Step OutStep(Transfer& t, unsigned ep, bool isData);
    void Record(const Transfer& t, char event);
    void Finish(std::uint8_t key, int status);
    void CancelAll();
    void Poll();
    void Connected();
    void Enumerate();
    void ReadStrings(std::vector<unsigned> indexes);
    void Failed();

    Chip& chip_;
    UsbcModel& usbc_;
    UsbmonPcap pcap_;
    UsbPeer peer_ = UsbPeer::Host;
    State state_ = State::Detached;
    std::map<std::uint8_t, std::deque<Transfer>> queues_;   // by endpoint address
    EventQueue::Handle service_ = EventQueue::kNone;
    EventQueue::Handle poll_ = EventQueue::kNone;
    std::uint64_t nextId_ = 1;
    std::uint8_t address_ = 0;
    unsigned enumerations_ = 0;
    unsigned disconnects_ = 0;
    unsigned generation_ = 0;     // bumped on every disconnect: stale steps of the script stop
    std::vector<std::uint8_t> device_, config_;
    std::map<unsigned, std::vector<std::uint8_t>> strings_;
};

}  // namespace sim
