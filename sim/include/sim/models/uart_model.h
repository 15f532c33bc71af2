// The two general UARTs. Each port moves one character per character time (ten bit times at the
// rate its divider word gives) each way: towards its far end from the transmit FIFO or, while
// the IFC channel of its transmit request has a count, straight from memory; from the far end
// into the receive FIFO, which the IFC channel of its receive request empties into memory. A
// peer that honours RTS sends only while the module's RTS is up; a byte that arrives with the
// receive FIFO full is lost and flagged (overflow error, line-error cause), never dropped in
// silence. The far end is the Board's link for the port, or the port's own in-process queue.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

#include "sim/bus.h"
#include "sim/event_queue.h"
#include "sim/host_link.h"
#include "sim/time.h"

namespace sim {

class Chip;

class UartPort : public RegisterBlock {
public:
    static constexpr Time kPollTime = kMillisecond;   // for a far end in another process

    UartPort(Chip& chip, unsigned id);   // id 1 or 2
    ~UartPort() override;
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    std::uint64_t NextChange(std::uint32_t offset) const override;

    HostLink& FarEnd() { return *link_; }
    ByteQueueLink& OwnQueue() { return ownQueue_; }
    // Whether the peer waits for the module's RTS before it sends.
    void SetPeerRtsCts(bool on) { peerRtsCts_ = on; Kick(); }
    bool Rts() const;                                   // the module's RTS line, as the peer sees it
    std::uint32_t Baud() const { return baud_; }        // 0 while disabled
    std::uint32_t Overruns() const { return overruns_; }
    std::uint32_t BytesReceived() const { return received_; }
    std::uint32_t BytesSent() const { return sent_; }

private:
    bool Enabled() const;
    bool PeerMaySend() const;
    bool TxPending() const;
    std::uint32_t RawCauses() const;
    std::uint32_t Status() const;
    void Kick();
    void OnCharTime();
    void OnPoll();
    void OnQuiet();
    void StartQuietWatch();   // the line is quiet if no byte comes within a few character times
    bool TakeTxByte(std::uint8_t& byte);
    void Receive(std::uint8_t byte);
    void DrainToDma();
    void UpdateLine();

    Chip& chip_;
    unsigned id_;
    std::uint32_t txRequest_;
    std::uint32_t rxRequest_;
    ByteQueueLink ownQueue_;
    HostLink* link_;
    bool peerRtsCts_;
    std::deque<std::uint8_t> rxFifo_;
    std::deque<std::uint8_t> txFifo_;
    std::uint32_t ctrl_ = 0;
    std::uint32_t mask_ = 0;
    std::uint32_t triggers_ = 0;
    std::uint32_t command_ = 0;
    std::uint32_t latched_ = 0;      // DMA done and time-out causes, until written back
    std::uint32_t errors_ = 0;       // status bits 16-20, until cleared
    std::uint32_t baud_ = 0;
    Time charTime_ = 0;
    bool onWire_ = false;            // a character left in the current character time
    bool dmaGotBytes_ = false;       // the running receive DMA has taken bytes
    EventQueue::Handle next_ = EventQueue::kNone;
    Time nextAt_ = kNever;
    bool polling_ = false;
    EventQueue::Handle quiet_ = EventQueue::kNone;
    Time quietAt_ = kNever;
    std::uint32_t overruns_ = 0;
    std::uint32_t received_ = 0;
    std::uint32_t sent_ = 0;
};

class UartModels {
public:
    explicit UartModels(Chip& chip);
    ~UartModels();
    UartPort& Port(unsigned id) { return *ports_.at(id - 1); }

private:
    Chip& chip_;
    std::array<std::unique_ptr<UartPort>, 2> ports_;
};

}  // namespace sim
