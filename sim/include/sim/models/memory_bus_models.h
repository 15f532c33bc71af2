// The blocks around the PSRAM: its memory controller, the page spy (whose page 14 holds the
// bus while the memory clock changes) and the system IFC's channels, whose transfers from or
// into PSRAM must not run across such a change.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>

#include "sim/bus.h"

namespace sim {

class Chip;

class MemCtrlModel : public RegisterBlock {
public:
    explicit MemCtrlModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    std::uint32_t DqsCtrl() const { return dqs_; }
    std::uint32_t ClkCtrl() const { return clk_; }
    bool Calibrated() const { return calibrated_; }
    // Shortcut: the PSRAM is plain memory, so mode-register loads show as writes to its first
    // words; the model counts the times the configuration line was raised.
    unsigned CreRaises() const { return creRaises_; }

private:
    bool cre_ = false;
    unsigned creRaises_ = 0;
    std::uint32_t dqs_ = 0;
    std::uint32_t clk_ = 0;
    std::uint32_t cfg34_ = 0;
    bool calibrated_ = false;
};

class PageSpyModel : public RegisterBlock {
public:
    struct Page { std::uint32_t start = 0; std::uint32_t end = 0; };
    explicit PageSpyModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    std::uint32_t Enabled() const { return enabled_; }
    const Page& GetPage(unsigned p) const { return pages_.at(p); }
    bool BusHeld() const;
    unsigned BusHolds() const { return busHolds_; }   // times the bus was taken

private:
    std::array<Page, 16> pages_ {};
    std::uint32_t enabled_ = 0;
    unsigned busHolds_ = 0;
};

// A channel keeps what the firmware programs, and its FIFO is empty unless a test fills it. Data
// moves only for a connected peripheral, at the peripheral's pace; a channel in an auto mode
// disables itself when its count reaches 0.

class IfcModel : public RegisterBlock {
public:
    struct Channel { std::uint32_t control = 0; std::uint32_t start = 0; std::uint32_t tc = 0; bool fifoFull = false; };
    explicit IfcModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

    // A transfer in progress, as a driver would have started it.
    void Start(unsigned channel, std::uint32_t request, std::uint32_t address, std::uint32_t count);
    void SetFifoFull(unsigned channel, bool full) { channels_.at(channel).fifoFull = full; }
    const Channel& GetChannel(unsigned c) const { return channels_.at(c); }
    unsigned Flushes() const { return flushes_; }

    // A peripheral whose transfers the model does move (the debug UART): `serve` is called when
    // the firmware programs a channel for `request`, and the peripheral then takes the bytes at
    // its own pace with NextByte.
    void ConnectPeripheral(std::uint32_t request, std::function<void()> serve);
    // The address of the next byte of the enabled channel for `request`, whose address then moves
    // on while its count goes down; false when no channel serves the request or its count is 0.
    // The byte that empties an auto-mode channel's count also disables the channel.
    bool NextByte(std::uint32_t request, std::uint32_t& address);
    bool Pending(std::uint32_t request) const;

    // The RF SPI's circular channel: the next bytes it streams (wrapping from end to start) while
    // it is enabled with a count, as many as `out` holds; how many it gave.
    std::size_t TakeRfSpiBytes(std::span<std::uint8_t> out);
    struct RfSpiChannel { bool enabled = false; std::uint32_t start = 0; std::uint32_t end = 0; std::uint32_t tc = 0; std::uint32_t pos = 0; };
    const RfSpiChannel& GetRfSpiChannel() const { return rfSpi_; }
    // The RF SPI's data FIFO takes the channel's bytes as soon as a count is given: `feed` is
    // called whenever the channel is enabled or its count raised.
    void ConnectRfSpi(std::function<void()> feed) { rfSpiFeed_ = std::move(feed); }

private:
    std::uint32_t ReadRfSpi(std::uint32_t offset);
    void WriteRfSpi(std::uint32_t offset, std::uint32_t value);

    RfSpiChannel rfSpi_;
    std::function<void()> rfSpiFeed_;
    std::array<Channel, 7> channels_ {};
    unsigned flushes_ = 0;
    std::map<std::uint32_t, std::function<void()>> peripherals_;
};

}  // namespace sim
