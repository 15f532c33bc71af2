// The debug-host UART: bytes to the host leave from its transmit FIFO or, while the firmware's
// IFC channel for the UART's transmit request has a count, straight from memory; the host's
// bytes wait in the receive FIFO, which holds the UART's interrupt line high. Both go over the
// Board's host link, one byte per byte time.
#pragma once

#include <cstdint>
#include <deque>

#include "sim/bus.h"
#include "sim/event_queue.h"
#include "sim/host_link.h"
#include "sim/time.h"

namespace sim {

class Chip;

class DebugUartModel : public RegisterBlock {
public:
    // Shortcut: the line runs at 1.04 Mbit/s (26 MHz / 25), ten bits a byte, whatever the
    // divider holds; the firmware's divider is a chip setting the model does not interpret.
    static constexpr Time kByteTime = kUnitsPerSecond * 10 / 1'040'000;
    static constexpr Time kPollTime = kMillisecond;   // for a host in another process

    explicit DebugUartModel(Chip& chip);
    ~DebugUartModel() override;
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // The Board's link, or the model's own in-process queue when the Board has none.
    HostLink& Host() { return *host_; }
    ByteQueueLink& OwnQueue() { return ownQueue_; }
    bool Enabled() const { return (ctrl_ & 1u) != 0; }
    std::uint32_t BytesSent() const { return bytesSent_; }

private:
    void Kick();
    void OnByteTime();
    bool TakeTxByte(std::uint8_t& byte);
    bool TxPending() const;
    bool RxPending() const;
    void UpdateRxLine();   // the receive line follows the FIFO: high while it holds a byte

    Chip& chip_;
    ByteQueueLink ownQueue_;
    HostLink* host_;
    std::deque<std::uint8_t> txFifo_;
    std::deque<std::uint8_t> rxFifo_;
    EventQueue::Handle next_ = EventQueue::kNone;
    bool polling_ = false;    // next_ only polls a host in another process
    std::uint32_t ctrl_ = 0;
    std::uint32_t triggers_ = 0;
    std::uint32_t divider_ = 0;
    std::uint32_t bytesSent_ = 0;
};

}  // namespace sim
