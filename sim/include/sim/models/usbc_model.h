// The USB device controller: registers, interrupt causes and the endpoints' DMA, and the bus side
// its host (UsbHostModel) drives: bus reset, suspend, setup packets and IN/OUT transactions of
// at most one 64-byte packet each, answered with the handshake the device gives.
// The device shows on the bus (its pull-up) while the analog die's USB PHY is on and the
// firmware has not asked for a soft disconnect; the controller comes out of reset disconnected.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "sim/bus.h"

namespace sim {

class Chip;

enum class UsbHandshake { Ack, Nak, Stall };

class UsbcModel : public RegisterBlock {
public:
    explicit UsbcModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // The bus, as the host sees it.
    bool PulledUp() const;
    std::uint32_t Address() const;
    void BusReset();           // the reset begins (SE0)
    void ResetEnd();           // the reset ends: the speed is known
    void Suspend();            // 3 ms of idle bus: early suspend, then suspend
    // A setup packet: always acknowledged, kept until endpoint 0's OUT side takes it.
    void Setup(const std::array<std::uint8_t, 8>& packet);
    // One IN transaction: on Ack, `packet` holds what the device sent (0 to 64 bytes).
    UsbHandshake In(unsigned ep, std::span<std::uint8_t, 64> packet, std::size_t& size);
    UsbHandshake Out(unsigned ep, std::span<const std::uint8_t> packet);

    // Called (as an event) when the firmware arms an endpoint, clears a stall or connects: a
    // host that was refused may try again.
    void OnReady(std::function<void()> fn) { onReady_ = std::move(fn); }

    bool Stalled(bool in, unsigned ep) const;

private:
    struct Ep {
        std::uint32_t ctl = 0, irq = 0, size = 0, dma = 0;
    };
    void CoreReset();
    void Update();
    void NoteReady();
    void DeliverSetup();
    std::uint32_t EpCauses() const;
    std::uint32_t Status() const;
    void WriteEpCtl(Ep& ep, bool in, unsigned n, std::uint32_t value);
    std::uint32_t ReadEp(std::uint32_t offset);
    void WriteEp(std::uint32_t offset, std::uint32_t value);

    Chip& chip_;
    std::uint32_t ahbCfg_ = 0, usbCfg_ = 0, irq_ = 0, irqMask_ = 0, rxFifo_ = 0, txFifo0_ = 0;
    std::array<std::uint32_t, 15> txFifo_ {};
    std::uint32_t devCfg_ = 0, devCtl_ = 0, inEpMask_ = 0, outEpMask_ = 0, epIrqMask_ = 0;
    std::array<Ep, 16> in_ {}, out_ {};
    std::array<std::uint8_t, 8> setup_ {};
    bool setupPending_ = false;
    std::function<void()> onReady_;
};

}  // namespace sim
