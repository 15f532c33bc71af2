#include "l1_pdch_cell.h"

#include <algorithm>
#include <cmath>

#include "sim/models/modulator_model.h"

namespace l1_air {

namespace {

constexpr std::uint32_t kUnused = 7;
// A PTCCH/D octet of an index without a measurement: above the 0-63 range of timing advances.
constexpr std::uint8_t kNoTa = 0x7F;
// PACKET DOWNLINK DUMMY CONTROL BLOCK (TS 44.060 11.2.6): control block without optional
// octets, message type 0x25, spare padding.
std::vector<std::uint8_t> DummyControl(std::uint8_t usf)
{
    std::vector<std::uint8_t> octets(23, 0x2B);
    octets[0] = static_cast<std::uint8_t>(0x40 | (usf & 7u));
    octets[1] = 0x94;
    return octets;
}

}  // namespace

PdchCell::PdchCell(AirBench& bench, sim::test::ScriptedCell& cell, std::vector<unsigned> slots) : uplink_(cell)
{
    ta_.fill(kNoTa);
    bench.Chip().Model<sim::ModulatorModel>().SetSink(this);
    for (unsigned tn : slots) {
        cell.SetSlotScript(tn, [this, tn](std::uint32_t fn) { return Downlink(fn, tn); });
    }
}

std::vector<std::uint8_t> PdchCell::DataBlock(unsigned cs, std::uint8_t tfi, std::uint32_t seed)
{
    std::vector<std::uint8_t> octets = sim::test::PacketOctets(cs, 0, seed);
    octets[0] = static_cast<std::uint8_t>(octets[0] & 0x07u);   // RLC data block, no poll
    octets[1] = static_cast<std::uint8_t>((octets[1] & 0xC1u) | ((tfi & 0x1Fu) << 1));
    return octets;
}

void PdchCell::Receive(const sim::ModulatedBurst& burst)
{
    const std::size_t before = uplink_.Bursts().size();
    uplink_.Receive(burst);
    if (!measureTa_ || uplink_.Bursts().size() == before) { return; }
    // PTCCH/U: the idle frames 12 and 38 of the 52-multiframe; index i sends in frame 26 i + 12
    // of the 416-frame cycle (TS 45.002 6.3.2.2.3).
    const auto& r = uplink_.Bursts().back();
    if (!r.burst.access || r.fn % 26 != 12) { return; }
    const unsigned index = (r.fn % 416) / 26;
    ta_[index] = static_cast<std::uint8_t>(std::clamp(std::lround(r.offsetSymbols), 0L, 63L));
}

// PTCCH/D: frames 12, 38, 64 and 90 of the 104-frame cycle, one xCCH-coded block: an octet per
// timing-advance index (spare bit, 7-bit value), then padding.
std::optional<sim::test::ScriptedCell::CodedBits> PdchCell::Ptcch(std::uint32_t fn, unsigned tn)
{
    const unsigned burst = (fn % 104) / 26;
    if (burst == 0 || !ptcch_.contains(tn)) {
        std::array<std::uint8_t, 23> octets;
        octets.fill(0x2B);
        std::copy(ta_.begin(), ta_.end(), octets.begin());
        ptcch_[tn] = sim::test::XcchBlock(octets);
    }
    return ptcch_[tn][burst];
}

std::optional<sim::test::ScriptedCell::CodedBits> PdchCell::Downlink(std::uint32_t fn, unsigned tn)
{
    if (fn % 26 == 12) { return Ptcch(fn, tn); }
    const auto pos = sim::test::PdchPosition(fn);
    if (!pos) { return std::nullopt; }
    const std::uint32_t key = pos->block * 8 + tn;
    auto it = coded_.find(key);
    if (it == coded_.end()) {
        const std::uint8_t usf = usf_ ? usf_(pos->block, tn) : kUnused;
        std::optional<std::vector<std::uint8_t>> octets = blocks_ ? blocks_(pos->block, tn) : std::nullopt;
        if (octets) {
            (*octets)[0] = static_cast<std::uint8_t>(((*octets)[0] & ~7u) | (usf & 7u));
            sent_.push_back({pos->block, tn, *octets});
        } else {
            octets = DummyControl(usf);
        }
        std::erase_if(coded_, [&](const auto& e) { return e.first + 8 * 12 < key; });
        it = coded_.emplace(key, sim::test::PdtchBlock(*octets)).first;
    }
    return it->second[pos->burst];
}

std::vector<PdchCell::Block> PdchCell::DecodeUplink(unsigned tn) const
{
    std::map<std::uint32_t, std::vector<std::uint32_t>> frames;
    for (const auto& r : uplink_.Bursts()) {
        if (r.tn != tn || r.burst.access) { continue; }
        if (const auto pos = sim::test::PdchPosition(r.fn)) { frames[pos->block].push_back(r.fn); }
    }
    std::vector<Block> blocks;
    for (const auto& [block, fns] : frames) {
        if (fns.size() != 4) { continue; }
        const auto d = uplink_.DecodePdtch(fns, tn);
        blocks.push_back({block, tn, d.rc > 0 ? d.data : std::vector<std::uint8_t> {}});
    }
    return blocks;
}

}  // namespace l1_air
