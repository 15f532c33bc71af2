// A scripted cell's receiver: the module's bursts, as the modulator hands them over, placed on
// the cell's uplink timing (uplink frame fn starts three timeslots after downlink frame fn,
// TS 45.010 6.4; the cell hears a burst a propagation delay after it left the module) and
// decoded by libosmocoding, deciphered with libosmocore's A5 key streams when the cell ciphers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scripted_cell.h"
#include "sim/models/rf_samples.h"

namespace sim::test {

class CellUplink final : public BurstSink {
public:
    explicit CellUplink(const ScriptedCell& cell) : cell_(cell) {}

    // A burst the cell received on its uplink, where its timing places it.
    struct Received {
        std::uint32_t fn = 0;
        unsigned tn = 0;
        double offsetSymbols = 0;   // from the slot's start; positive: late
        ModulatedBurst burst;
    };
    void Receive(const ModulatedBurst& burst) override;
    const std::vector<Received>& Bursts() const { return received_; }
    // The burst received in timeslot tn of uplink frame fn, if any.
    const Received* At(std::uint32_t fn, unsigned tn) const;

    // From now on the data bits of normal bursts are deciphered with A5/algo (1-3) under kc
    // (kc[0] first), the uplink stream of each burst's frame.
    void SetCiphering(int algo, const std::array<std::uint8_t, 8>& kc);

    // Whether a normal burst carries training sequence tsc, an access burst the extended tail
    // bits and the synchronisation sequence of TS 45.002 5.2.7 (TS0).
    static bool TrainingIs(const ModulatedBurst& burst, unsigned tsc);
    static bool AccessFraming(const ModulatedBurst& burst);

    struct Decoded {
        int rc = -1;                    // the decoder's result: its length, or < 0 when bad
        std::vector<std::uint8_t> data;
        int errors = 0;
        int bitsTotal = 0;
    };
    // The access burst (8 or 11 information bits) for the cell's BSIC: data holds the value
    // (low byte first); rc 0 when good.
    Decoded DecodeAccess(const Received& burst, bool elevenBits) const;
    // The blocks whose bursts lie in timeslot tn of frames fns; a missing burst counts as
    // erased.
    Decoded DecodeXcch(std::span<const std::uint32_t> fns, unsigned tn) const;
    Decoded DecodePdtch(std::span<const std::uint32_t> fns, unsigned tn) const;   // rc: the length (CS)
    Decoded DecodeTchFr(std::span<const std::uint32_t> fns, unsigned tn, bool efr) const;   // 8 bursts
    Decoded DecodeTchHr(std::span<const std::uint32_t> fns, unsigned tn) const;            // 6 bursts
    // AMR speech of the active set `codecs` (codec modes 0-7): data holds the frame in class
    // order, MSB first; inband the frame's in-band identifier, read as a codec mode request when
    // cmr is set (the frame's codec then being codecs[ft]), else as the indication of its codec.
    struct AmrDecoded : Decoded {
        int inband = -1;
    };
    // Full rate (half false) over 8 bursts, half rate (sub-channel 0) over 6.
    AmrDecoded DecodeTchAmr(bool half, std::span<const std::uint32_t> fns, unsigned tn,
                            std::span<const std::uint8_t> codecs, bool cmr, std::uint8_t ft = 0) const;

    // The libosmocoding bursts (57 data bits, the two stealing flags, 57) of those frames.
    std::vector<std::int8_t> SoftBursts(std::span<const std::uint32_t> fns, unsigned tn) const;

private:
    const ScriptedCell& cell_;
    std::vector<Received> received_;
    std::optional<std::pair<int, std::array<std::uint8_t, 8>>> cipher_;
};

}  // namespace sim::test
