// The seams of the radio path inside the simulator.
//
// Downlink: base stations put bursts on the air (`AirTransmitter`); the receiver front end
// renders what the module's antenna sees at a given absolute time for the transceiver's tuning
// and hands the RF-input DMA its samples (`RfSampleSource`). The DMA knows nothing of carriers,
// and a transmitter knows nothing of the module: a scripted cell in a test and a real base
// station behind the transceiver link are both transmitters.
//
// Uplink: the modulator sends its bursts to a `BurstSink` as bits with their time, carrier and
// power; a sink knows nothing of the chip.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/models/xcv_model.h"
#include "sim/time.h"

namespace sim {

// One captured sample: I in the low half-word, Q in the high half-word, as the BCPU reads
// SPP_COMPLEX_T {i, q} from its sample buffer.
using RfSample = std::uint32_t;

constexpr RfSample PackSample(std::int16_t i, std::int16_t q)
{
    return static_cast<std::uint16_t>(i) | (std::uint32_t{static_cast<std::uint16_t>(q)} << 16);
}
constexpr std::int16_t SampleI(RfSample s) { return static_cast<std::int16_t>(s & 0xFFFFu); }
constexpr std::int16_t SampleQ(RfSample s) { return static_cast<std::int16_t>(s >> 16); }

class RfSampleSource {
public:
    // Fills `out` with the samples of a capture whose recording started at `captureStart` (the
    // absolute time of the TCU's START_RFIN_RECORD event), tuned as `tuning` says. Sample k of
    // `out` belongs to symbol `firstSymbol` + k / `samplesPerSymbol` of the capture, symbol n at
    // captureStart + 4n quarter bits; with two samples per symbol the second phase lies half a
    // symbol later. The same arguments always give the same samples.
    virtual void Capture(const XcvModel::Window& tuning, Time captureStart, std::uint32_t firstSymbol,
                         unsigned samplesPerSymbol, std::span<RfSample> out) = 0;
    // The RF interface's exchange of I and Q (a bit of its control register, which the BCPU
    // writes before each capture): the captures that follow deliver Q as I and I as Q.
    virtual void SetIqSwap(bool swap) {}

protected:
    ~RfSampleSource() = default;
};

// One burst a transmitter sends in one timeslot of one of its own frames.
struct AirBurst {
    static constexpr unsigned kBits = 148;   // tail to tail; the guard period carries nothing
    std::array<std::uint8_t, kBits> bits{};  // 0 or 1 per bit
    std::int32_t levelCentiDbm = 0;          // power at the module's antenna, 0.01 dBm units
};

class AirTransmitter {
public:
    // The burst sent on `arfcn` in timeslot `tn` of frame `fn` (the transmitter's own frame
    // number, modulo 2715648), or false when the transmitter is silent there.
    virtual bool Burst(std::uint32_t arfcn, std::uint32_t fn, unsigned tn, AirBurst& out) = 0;

protected:
    ~AirTransmitter() = default;
};

// Uplink: the modulator hands every burst it sends, as it leaves the module's antenna, to a sink
// (a scripted cell's receiver in a test; a base station's link to the air later).
struct ModulatedBurst {
    static constexpr unsigned kNormalBits = 148;
    static constexpr unsigned kAccessBits = 88;
    std::array<std::uint8_t, kNormalBits> bits{};   // 0 or 1 per bit; an access burst uses the first 88
    bool access = false;               // an access burst (88 bits) rather than a normal one (148)
    Time start = 0;                    // absolute time of the burst's first bit at the antenna
    std::uint32_t arfcn = 0;           // as the transceiver was tuned for the window
    std::uint32_t band = 0;            // 0 GSM 850, 1 GSM 900, 2 DCS 1800, 3 PCS 1900
    unsigned position = 0;             // the burst's slot within its window, 0 the first
    std::int32_t powerCentiDbm = 0;    // emitted, 0.01 dBm units
};

class BurstSink {
public:
    virtual void Receive(const ModulatedBurst& burst) = 0;

protected:
    ~BurstSink() = default;
};

}  // namespace sim
