/*
 * Plays the host end of a USB port: it watches the device's pull-up, resets the bus, enumerates
 * the device and carries control and bulk transfers. Transfers wait in queues by endpoint, and a
 * service event moves the front one of each queue on by one transaction; a finished transfer runs
 * its done callback. Enumeration is a chain of such callbacks. A generation counter goes up at
 * each disconnect, and the delayed steps of enumeration compare it to drop work of an earlier
 * connection. Submissions and completions are written to a capture.
 */
#include "sim/models/usb_host_model.h"

#include <algorithm>
#include <array>
#include <span>

#include "sim/chip.h"
#include "sim/models/pmu_model.h"
#include "sim/models/usbc_model.h"

namespace sim {
namespace {
constexpr Time kPacketTime = 50 * kMicrosecond;     // one full-speed transaction with its gaps
constexpr Time kPollPeriod = Milliseconds(10);      // the port's look at the data lines
constexpr Time kDebounce = Milliseconds(100);       // after a connect, before the reset
constexpr Time kResetTime = Milliseconds(10);
constexpr Time kRecovery = Milliseconds(10);
constexpr std::uint8_t kIn = 0x80;
constexpr std::uint8_t kSetAddress = 5, kGetDescriptor = 6, kSetConfiguration = 9;
constexpr std::uint16_t kDeviceDesc = 0x0100, kConfigDesc = 0x0200, kStringDesc = 0x0300;
constexpr std::uint16_t kLangEnUs = 0x0409;
}  // namespace

UsbHostModel::UsbHostModel(Chip& chip) : chip_(chip), usbc_(chip.Model<UsbcModel>())
{
    // Refused transfers are not polled, so this callback is what gets them tried again once the
    // device has armed an endpoint.
    usbc_.OnReady([this] { Schedule(kPacketTime); });
}

// Takes effect only on a detached port. Poll is called directly here and then keeps itself going
// until Detach cancels it.
void UsbHostModel::Attach(UsbPeer peer)
{
    if (state_ != State::Detached) { return; }
    peer_ = peer;
    state_ = State::Attached;
    chip_.Model<PmuModel>().PlugCharger(true);   // VBUS feeds the charger either way
    Poll();
}

void UsbHostModel::Detach()
{
    if (state_ == State::Detached) { return; }
    // The generation and state change before CancelAll, because the callbacks it runs look at
    // both: enumeration steps see a stale generation and stop instead of marking the port failed.
    ++generation_;
    state_ = State::Detached;
    CancelAll();
    chip_.Events().Cancel(poll_);
    // Cleared after CancelAll, so the completion records of the cancelled transfers still carry
    // the device's address.
    address_ = 0;
    chip_.Model<PmuModel>().PlugCharger(false);
}

void UsbHostModel::Suspend()
{
    if (state_ != State::Configured && state_ != State::Enumerating) { return; }
    state_ = State::Suspended;
    usbc_.Suspend();
}

// The port looks at the data lines: a pull-up that came starts the reset, one that went is a
// disconnect.
void UsbHostModel::Poll()
{
    // The next look is booked first, so it happens whatever the checks below decide.
    poll_ = chip_.Events().After(kPollPeriod, [this] { Poll(); });
    const bool up = usbc_.PulledUp();
    if (state_ == State::Attached && up) {
        state_ = State::Resetting;
        // If the pull-up goes away during the debounce, the generation moves on and the pending
        // event does nothing. From the pull-up being seen to the first request takes 100 + 10 + 10
        // = 120 ms.
        const unsigned gen = generation_;
        chip_.Events().After(kDebounce, [this, gen] {
            if (gen == generation_) { Connected(); }
        });
    } else if (state_ != State::Attached && state_ != State::Detached && !up) {
        // Reached from resetting, enumerating, configured, suspended and failed alike. Going back
        // to Attached lets a later pull-up start the whole sequence again, which is also how a
        // failed port recovers without a Detach.
        ++generation_;
        ++disconnects_;
        state_ = State::Attached;
        CancelAll();
        address_ = 0;
    }
}

void UsbHostModel::Connected()
{
    usbc_.BusReset();
    const unsigned gen = generation_;
    if (peer_ == UsbPeer::Charger) {
        // Shorted data lines and no start-of-frame: the device sees a reset, then an idle bus.
        chip_.Events().After(kResetTime, [this, gen] {
            if (gen != generation_) { return; }
            state_ = State::Suspended;
            usbc_.Suspend();
        });
        return;
    }
    chip_.Events().After(kResetTime, [this, gen] {
        if (gen != generation_) { return; }
        usbc_.ResetEnd();
        chip_.Events().After(kRecovery, [this, gen] {
            if (gen == generation_) { Enumerate(); }
        });
    });
}

void UsbHostModel::Failed()
{
    state_ = State::Failed;
}

// The standard enumeration, one request after the other as a host's hub driver does it.
void UsbHostModel::Enumerate()
{
    // Must come before the first request, since Submit ends transfers at once while the port is
    // still Resetting.
    state_ = State::Enumerating;
    address_ = 0;
    const unsigned gen = generation_;
    // Wraps each stage's callback: a result from an earlier connection is dropped, a nonzero
    // status ends enumeration as failed, and otherwise the next stage runs with the result.
    auto step = [this, gen](auto next) {
        return [this, gen, next](const UsbTransferResult& r) {
            if (gen != generation_) { return; }
            if (r.status != 0) {
                Failed();
                return;
            }
            next(r);
        };
    };
    // As Linux's hub driver: the first 64 bytes of the device descriptor, then the port reset
    // once more before the address is set.
    Control({kIn, kGetDescriptor, kDeviceDesc, 0, 64}, {}, step([this, gen, step](const UsbTransferResult&) {
      // The state stays Enumerating through this second reset, so the generation check alone stops
      // the two delayed steps after a disconnect.
      usbc_.BusReset();
      chip_.Events().After(kResetTime, [this, gen, step] {
       if (gen != generation_) { return; }
       usbc_.ResetEnd();
       chip_.Events().After(kRecovery, [this, gen, step] {
        if (gen != generation_) { return; }
        Control({0, kSetAddress, 1, 0, 0}, {}, step([this, step](const UsbTransferResult&) {
            address_ = 1;
            Control({kIn, kGetDescriptor, kDeviceDesc, 0, 18}, {}, step([this, step](const UsbTransferResult& dev) {
                device_ = dev.data;
                Control({kIn, kGetDescriptor, kConfigDesc, 0, 9}, {}, step([this, step](const UsbTransferResult& head) {
                    if (head.data.size() < 4) {
                        Failed();
                        return;
                    }
                    // The total length sits low byte first in bytes 2 and 3 of the header, so at
                    // least four bytes are needed. Bytes 43 00 in hex give 67, and the second read
                    // asks for that many.
                    const std::uint16_t total = static_cast<std::uint16_t>(head.data[2] | head.data[3] << 8);
                    Control({kIn, kGetDescriptor, kConfigDesc, 0, total}, {}, step([this](const UsbTransferResult& cfg) {
                        config_ = cfg.data;
                        // Index 0 is the list of languages. Bytes 14 to 16 of the device
                        // descriptor hold the maker, product and serial string indexes, where 0
                        // means there is no such string.
                        std::vector<unsigned> indexes {0};
                        if (device_.size() >= 17) {
                            for (unsigned i : {14u, 15u, 16u}) {
                                if (device_[i] != 0) { indexes.push_back(device_[i]); }
                            }
                        }
                        strings_.clear();
                        ReadStrings(indexes);
                    }));
                }));
            }));
        }));
       });
      });
    }));
}

// The strings the device descriptor names, then the configuration is set.
void UsbHostModel::ReadStrings(std::vector<unsigned> indexes)
{
    const unsigned gen = generation_;
    if (indexes.empty()) {
        // Byte 5 of the configuration descriptor is the value that selects it; 1 is used when the
        // descriptor came back too short.
        const std::uint8_t value = config_.size() > 5 ? config_[5] : 1;
        Control({0, kSetConfiguration, value, 0, 0}, {}, [this, gen](const UsbTransferResult& r) {
            if (gen != generation_) { return; }
            if (r.status != 0) {
                Failed();
                return;
            }
            state_ = State::Configured;
            ++enumerations_;
        });
        return;
    }
    const unsigned index = indexes.front();
    indexes.erase(indexes.begin());
    const UsbSetupPacket get {kIn, kGetDescriptor, static_cast<std::uint16_t>(kStringDesc | index),
                              index == 0 ? std::uint16_t{0} : kLangEnUs, 255};
    Control(get, {}, [this, gen, index, indexes](const UsbTransferResult& r) {
        if (gen != generation_) { return; }
        // A string the device refuses is left out and the chain goes on, unlike the earlier
        // stages, where an error ends enumeration.
        if (r.status == 0) { strings_[index] = r.data; }
        ReadStrings(indexes);
    });
}

std::string UsbHostModel::String(unsigned index) const
{
    auto it = strings_.find(index);
    std::string text;
    if (it == strings_.end() || it->second.size() < 2) { return text; }
    // Keeps the low byte of each UTF-16 unit after the two header bytes, bounded by both the bytes
    // received and the length the descriptor states. 06 03 41 00 42 00 gives "AB".
    for (std::size_t i = 2; i + 1 < it->second.size() && i < it->second[0]; i += 2) { text += static_cast<char>(it->second[i]); }
    return text;
}

void UsbHostModel::Control(const UsbSetupPacket& setup, std::vector<std::uint8_t> out, Done done)
{
    Transfer t;
    t.xfer = UsbXfer::Control;
    t.endpoint = setup.requestType & kIn;
    t.setup = setup;
    const std::array<std::uint8_t, 8> bytes {setup.requestType, setup.request,
                                             static_cast<std::uint8_t>(setup.value), static_cast<std::uint8_t>(setup.value >> 8),
                                             static_cast<std::uint8_t>(setup.index), static_cast<std::uint8_t>(setup.index >> 8),
                                             static_cast<std::uint8_t>(setup.length), static_cast<std::uint8_t>(setup.length >> 8)};
    std::copy(bytes.begin(), bytes.end(), t.setupBytes);
    // The OUT data is padded with zeros or cut to the length in the setup packet, so the data
    // stage carries just what was announced.
    if ((setup.requestType & kIn) == 0) { out.resize(setup.length); }
    t.out = std::move(out);
    t.length = setup.length;
    t.done = std::move(done);
    Submit(std::move(t));
}

// Data is cut into packets of up to 64 bytes with no empty packet after a full last one: 128 bytes
// go out as two. An empty vector still sends one empty packet.
void UsbHostModel::BulkOut(unsigned ep, std::vector<std::uint8_t> data, Done done)
{
    Transfer t;
    t.xfer = UsbXfer::Bulk;
    t.endpoint = static_cast<std::uint8_t>(ep & 0x0F);
    t.out = std::move(data);
    t.stage = Stage::Data;
    t.done = std::move(done);
    Submit(std::move(t));
}

// Ends at a packet shorter than 64 bytes or once the requested length is in. A device whose answer
// is a multiple of 64 but below that length has to add an empty packet, or the transfer keeps
// waiting.
void UsbHostModel::BulkIn(unsigned ep, std::uint32_t length, Done done)
{
    Transfer t;
    t.xfer = UsbXfer::Bulk;
    t.endpoint = static_cast<std::uint8_t>(kIn | (ep & 0x0F));
    t.length = length;
    t.stage = Stage::Data;
    t.done = std::move(done);
    Submit(std::move(t));
}

void UsbHostModel::Submit(Transfer t)
{
    t.id = nextId_++;
    const bool control = t.xfer == UsbXfer::Control;
    Record(t, 'S');
    // Worked out before the transfer is moved into the queue. Control transfers share key 0 in
    // both directions, because their stages must not interleave on endpoint 0.
    const std::uint8_t key = control ? 0 : t.endpoint;
    queues_[key].push_back(std::move(t));
    if (state_ == State::Detached || state_ == State::Attached || state_ == State::Resetting) {
        // The done callback runs inside this call, before Submit returns, so callers must set
        // their own state before submitting.
        Finish(key, UsbTransferResult::kGone);   // no device on the port
        return;
    }
    Schedule(kPacketTime);
}

void UsbHostModel::Schedule(Time delay)
{
    // At most one service event is pending; a request made meanwhile joins it, even with another
    // delay.
    if (service_ != EventQueue::kNone) { return; }
    service_ = chip_.Events().After(delay, [this] {
        // Cleared before Service runs, or Service could not book the next round.
        service_ = EventQueue::kNone;
        Service();
    });
}

// One transaction for each endpoint with a transfer; refused ones wait until the device arms
// something.
void UsbHostModel::Service()
{
    // The keys are collected first because done callbacks may submit transfers and so change the
    // queues during the walk. For the same reason each queue is checked again before its front is
    // used.
    std::vector<std::uint8_t> keys;
    for (auto& [key, queue] : queues_) {
        if (!queue.empty()) { keys.push_back(key); }
    }
    bool progress = false;
    for (std::uint8_t key : keys) {
        auto& queue = queues_[key];
        if (queue.empty()) { continue; }
        if (Advance(queue.front()) == Step::Progress) { progress = true; }
    }
    // With nothing but refusals no event is booked; a new transfer or the device's ready callback
    // starts service again.
    if (progress) { Schedule(kPacketTime); }
}

UsbHostModel::Step UsbHostModel::Advance(Transfer& t)
{
    if (t.xfer == UsbXfer::Control) { return ControlStep(t); }
    const unsigned ep = t.endpoint & 0x0F;
    if (t.endpoint & kIn) { return InStep(t, ep, true); }
    return OutStep(t, ep, true);
}

// An OUT transaction of a data stage (isData: the next packet of the transfer's bytes) or a
// control transfer's empty status stage.
UsbHostModel::Step UsbHostModel::OutStep(Transfer& t, unsigned ep, bool isData)
{
    // Taken from the transfer up front. Finish removes the transfer that t refers to, so t must
    // not be used after that call.
    const std::uint8_t key = t.xfer == UsbXfer::Control ? 0 : t.endpoint;
    // 150 bytes go out as packets of 64, 64 and 22.
    const std::size_t n = isData ? std::min<std::size_t>(t.out.size() - t.sent, 64) : 0;
    switch (usbc_.Out(ep, std::span<const std::uint8_t>(t.out.data() + (isData ? t.sent : 0), n))) {
    case UsbHandshake::Nak:   return Step::Waiting;
    case UsbHandshake::Stall: Finish(key, UsbTransferResult::kStalled); return Step::Progress;
    case UsbHandshake::Ack:   break;
    }
    if (!isData) {
        Finish(key, 0);
        return Step::Progress;
    }
    t.sent += n;
    if (t.sent >= t.out.size()) {
        if (t.xfer == UsbXfer::Control) {
            t.stage = Stage::Status;
        } else {
            Finish(key, 0);
        }
    }
    return Step::Progress;
}

// An IN transaction of a data stage (isData) or of a status stage.
UsbHostModel::Step UsbHostModel::InStep(Transfer& t, unsigned ep, bool isData)
{
    std::array<std::uint8_t, 64> packet {};
    std::size_t size = 0;
    const std::uint8_t key = t.xfer == UsbXfer::Control ? 0 : t.endpoint;
    switch (usbc_.In(ep, packet, size)) {
    case UsbHandshake::Nak:   return Step::Waiting;
    case UsbHandshake::Stall: Finish(key, UsbTransferResult::kStalled); return Step::Progress;
    case UsbHandshake::Ack:   break;
    }
    if (!isData) {
        Finish(key, 0);
        return Step::Progress;
    }
    // Bytes beyond the requested length are dropped, so the result does not outgrow it and this
    // difference cannot go below zero.
    const std::size_t room = t.length - t.result.data.size();
    t.result.data.insert(t.result.data.end(), packet.begin(), packet.begin() + std::min(size, room));
    // A request for 64 bytes answered with 18 ends on the short packet; one for 128 ends after two
    // full packets, without a further IN.
    if (size < 64 || t.result.data.size() >= t.length) {
        if (t.xfer == UsbXfer::Control) {
            t.stage = Stage::Status;
        } else {
            Finish(key, 0);
        }
    }
    return Step::Progress;
}

UsbHostModel::Step UsbHostModel::ControlStep(Transfer& t)
{
    const bool in = (t.setup.requestType & kIn) != 0;
    switch (t.stage) {
    case Stage::Setup: {
        std::array<std::uint8_t, 8> bytes;
        std::copy(std::begin(t.setupBytes), std::end(t.setupBytes), bytes.begin());
        usbc_.Setup(bytes);
        // A request with no data goes from setup straight to status. Status runs against the data
        // direction: a descriptor read ends with an empty OUT, an address request with an IN.
        t.stage = t.length > 0 ? Stage::Data : Stage::Status;
        return Step::Progress;
    }
    case Stage::Data:
        return in ? InStep(t, 0, true) : OutStep(t, 0, true);
    case Stage::Status:
        if (in) { return OutStep(t, 0, false); }
        return InStep(t, 0, false);
    }
    return Step::Waiting;
}

// The capture's record of a transfer submitted ('S', with what goes out) or completed ('C', with
// what came in).
void UsbHostModel::Record(const Transfer& t, char event)
{
    const bool in = (t.endpoint & kIn) != 0;
    UsbmonRecord r;
    r.id = t.id;
    r.event = event;
    r.xfer = t.xfer;
    r.endpoint = t.endpoint;
    r.device = address_;
    // Points into the transfer itself, so the record must be written while the transfer is alive.
    r.setup = event == 'S' && t.xfer == UsbXfer::Control ? t.setupBytes : nullptr;
    r.status = t.result.status;
    if (event == 'S') {
        // A submission states the length asked for or offered, a completion the bytes that really
        // moved.
        r.length = in ? t.length : static_cast<std::uint32_t>(t.out.size());
        if (!in) { r.data = t.out; }
    } else {
        r.length = static_cast<std::uint32_t>(in ? t.result.data.size() : t.sent);
        if (in) { r.data = t.result.data; }
    }
    pcap_.Write(chip_.Now(), r);
}

void UsbHostModel::Finish(std::uint8_t key, int status)
{
    auto& queue = queues_[key];
    // The queue must not be empty. The transfer is moved out before the pop, so its result and
    // callback survive whatever the callback does to the queue.
    Transfer t = std::move(queue.front());
    queue.pop_front();
    t.result.status = status;
    // A failed control transfer returns no data, while a bulk transfer keeps what had arrived
    // before the failure.
    if (status != 0 && t.xfer == UsbXfer::Control) { t.result.data.clear(); }
    Record(t, 'C');
    if (status == 0 && t.xfer == UsbXfer::Control && t.setup.request == kSetAddress && t.setup.requestType == 0) {
        // The address changes after the completion is recorded, so the address request is logged
        // in full under the old address.
        address_ = static_cast<std::uint8_t>(t.setup.value);
    }
    if (!queue.empty()) { Schedule(kPacketTime); }
    // The callback comes last because it may submit again or cancel everything; nothing of the
    // queue is touched after it.
    if (t.done) { t.done(t.result); }
}

void UsbHostModel::CancelAll()
{
    for (auto& [key, queue] : queues_) {
        // Transfers end in the order they were submitted, and the queue is tested again each time
        // because a callback may add to it.
        while (!queue.empty()) { Finish(key, UsbTransferResult::kGone); }
    }
}

}  // namespace sim
