// A scripted cell's packet side for layer 1's tests on the air: on its PDCH timeslots it sends
// radio blocks of the 52-multiframe coded by libosmocoding (CS-1 to CS-4, the USF in the first
// octet) as a script gives them, or a PACKET DOWNLINK DUMMY CONTROL BLOCK carrying the script's
// USF; its receiver decodes the module's uplink blocks and access bursts with libosmocoding. On
// request it measures the access bursts of PTCCH/U as a base station does and sends the timing
// advance they call for on PTCCH/D.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "l1_air_bench.h"
#include "scripted_cell_uplink.h"
#include "scripted_downlink.h"

namespace l1_air {

class PdchCell final : public sim::BurstSink {
public:
    // Listens on the cell's uplink and scripts its timeslots `slots` (Scripted ones) from now on.
    PdchCell(AirBench& bench, sim::test::ScriptedCell& cell, std::vector<unsigned> slots);

    // The downlink block `block` (counted from frame 0 of the hyperframe) on timeslot tn: its
    // octets, or nothing for the dummy control block; the USF goes into octet 0 either way.
    using BlockScript = std::function<std::optional<std::vector<std::uint8_t>>(std::uint32_t block, unsigned tn)>;
    using UsfScript = std::function<std::uint8_t(std::uint32_t block, unsigned tn)>;
    void SetBlocks(BlockScript script) { blocks_ = std::move(script); }
    void SetUsf(UsfScript script) { usf_ = std::move(script); }

    struct Block {
        std::uint32_t block;
        unsigned tn;
        std::vector<std::uint8_t> octets;
    };
    // The blocks the script gave, as sent (USF in place).
    const std::vector<Block>& Sent() const { return sent_; }
    // The module's uplink blocks on tn whose four bursts arrived, decoded (octets empty when the
    // block did not decode).
    std::vector<Block> DecodeUplink(unsigned tn) const;
    const sim::test::CellUplink& Uplink() const { return uplink_; }

    // From now on the access bursts heard on PTCCH/U set the timing advance of their index
    // (their delay, in whole bits), which every PTCCH/D block of the PDCH timeslots carries.
    void MeasureTimingAdvance() { measureTa_ = true; }

    void Receive(const sim::ModulatedBurst& burst) override;

    // A data block of coding scheme cs (0-3) for the downlink TFI, from seed.
    static std::vector<std::uint8_t> DataBlock(unsigned cs, std::uint8_t tfi, std::uint32_t seed);

private:
    std::optional<sim::test::ScriptedCell::CodedBits> Downlink(std::uint32_t fn, unsigned tn);
    std::optional<sim::test::ScriptedCell::CodedBits> Ptcch(std::uint32_t fn, unsigned tn);

    sim::test::CellUplink uplink_;
    BlockScript blocks_;
    UsfScript usf_;
    std::map<std::uint32_t, sim::test::CodedBlock> coded_;   // by block * 8 + tn
    std::vector<Block> sent_;
    bool measureTa_ = false;
    std::array<std::uint8_t, 16> ta_ {};                    // by timing-advance index
    std::map<unsigned, sim::test::CodedBlock> ptcch_;      // by timeslot, the block being sent
};

}  // namespace l1_air
