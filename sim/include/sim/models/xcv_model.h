// The RF transceiver behind the RF SPI. It decodes the register writes the driver makes
// (synthesiser word with channel, band and direction; receive gain; digital AFC and crystal trim;
// frequency offset; DC offsets; PA ramp values; the parking sequence of power-off) and records
// every receive or transmit window it was tuned for, with the absolute simulated time of the TCU
// event that started it: the RF input recording for a receive window, the modulator for a
// transmit one. A start the transceiver was not tuned for, or one in the wrong direction, is
// noted as a fault for the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/time.h"

namespace sim {

class Chip;

class XcvModel {
public:
    enum class Dir { Rx, Tx };
    enum class Power { On, LowPower, Off };   // Off: parked by the power-off sequence

    struct Window {
        Dir dir;
        std::uint32_t arfcn;          // 10 bits of the synthesiser word
        std::uint32_t band;           // 0 GSM 850, 1 GSM 900, 2 DCS 1800, 3 PCS 1900
        std::uint32_t synthMode;      // the synthesiser's mode bits (0x10000 .. 0x1C000)
        std::uint32_t gainWord;       // receive: 0x20000 | analog step << 14 | digital code
        std::uint32_t analogStep;     // 0-7
        std::uint32_t digitalDb;      // dB of the digital code
        std::uint32_t afc;            // 14-bit digital AFC value
        std::uint32_t cdac;           // crystal trim
        std::uint32_t fofWord;        // receive frequency-offset compensation, 16 bits
        std::uint32_t dcI, dcQ;       // receive DC-offset words, 10 bits each as written
        std::uint32_t filter;         // receive filter word (register 0x12)
        std::array<std::uint32_t, 4> ramp; // transmit: the PA DAC of each slot, 10 bits
        std::uint32_t lastSlot;       // transmit: the last slot the ramp words cover
        std::uint32_t rampCurves;     // transmit: 4-bit ramp-shape selector per slot
        Time start;                   // the start event's absolute simulated time
        std::uint64_t frame;          // TCU wraps at the start
        std::uint32_t count;          // TCU count of the start
        std::vector<Time> reopenings; // later starts of the same tuning (multislot receive)
    };

    // The windows kept: the newest of them, once the module has run for minutes.
    static constexpr std::size_t kWindowLimit = 1u << 14;

    explicit XcvModel(Chip& chip);

    const std::vector<Window>& Windows() const { return windows_; }
    void ClearWindows() { windows_.clear(); }
    const std::vector<std::string>& Faults() const { return faults_; }
    std::uint32_t Register(std::uint32_t addr) const { return regs_.at(addr & 0x1FFu); }
    Power PowerMode() const;
    std::uint32_t ParkCode() const { return parkCode_; }
    // The crystal trim of the last trim write (registers 0x19 and 0xC0).
    std::uint32_t Cdac() const { return cdac_; }
    std::uint32_t AfcValue() const { return regs_[kAfcReg] & 0x3FFFu; }
    // Register 0x3D's ramp table: row, column -> shape value, as the start-up list wrote it.
    std::uint32_t RampTable(std::uint32_t row, std::uint32_t col) const { return rampTable_.at(row).at(col); }

    static std::uint32_t DigitalGainDb(std::uint32_t code);

private:
    static constexpr std::uint32_t kFreqReg = 0x08;
    static constexpr std::uint32_t kAfcReg = 0x1F;
    void OnWrite(std::uint32_t addr, std::uint32_t data);
    void OnStart(Dir dir, Time at, std::uint64_t frame, std::uint32_t count);
    Window Snapshot(Dir dir) const;

    Chip& chip_;
    std::array<std::uint32_t, 512> regs_ {};
    std::array<std::array<std::uint32_t, 16>, 24> rampTable_ {};
    std::vector<Window> windows_;
    std::vector<std::string> faults_;
    bool tuned_ = false;              // a synthesiser word since the last start
    bool parked_ = false;
    bool parking_ = false;            // register 0xC3 cleared: the park code follows
    std::uint32_t parkCode_ = 0;
    std::uint32_t cdac_ = 0;
};

}  // namespace sim
