// A scripted cell's dedicated side for layer 1's tests on the air: its receiver decodes the
// module's access bursts and uplink blocks with libosmocoding, a decoded CHANNEL REQUEST is
// answered with an IMMEDIATE ASSIGNMENT on the next CCCH block, and on the assigned SDCCH the
// network's data link is libosmocore's LAPDm (the stand-in's scripted network). The CCCH and
// the channel's timeslot (a Scripted one) carry the downlink blocks on the air, and the
// normal-burst stand-in hands layer 1 the same blocks; the downlink SACCH carries the power level
// and timing advance the test orders. Without a bench (the booted image on the scripted cell) the
// cell's air alone carries the blocks, and the module's bursts reach it through whatever the test
// plugs it into (the runner's receiver on the air).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "cs_types.h"
#include "scripted_cell_uplink.h"
#include "scripted_network.h"

namespace l1_air {

class AirBench;

// A cell of these tests: at -70 dBm, its frame 5000 starting 1234 quarter bits into the run.
sim::test::CellConfig TestCell(std::uint16_t arfcn, std::uint8_t bsic);

// In the scenario: camped on the cell of `arfcn` reading its CCCH in page mode `pageMode` (4:
// every block, as before an access), with a monitoring list of the serving carrier and one
// where nothing is heard, so that a connection reports its measurements.
// `rla`: the level RR heard the cell at (positive attenuation, dBm below 0).
void CampWithMonitoring(u32 sim, u16 arfcn, u8 pageMode, u8 rla = 80);

class CellNetwork final : public sim::BurstSink {
public:
    // Listens on the cell's uplink and answers the module's CCCH and SDCCH blocks from now on.
    CellNetwork(AirBench& bench, sim::test::ScriptedCell& cell, const l1_standin::Dedicated& channel);
    // The cell's air only: its CCCH and the channel's timeslot carry the network's blocks, and
    // the module's bursts come through Receive.
    CellNetwork(sim::test::ScriptedCell& cell, const l1_standin::Dedicated& channel);

    l1_standin::ScriptedNetwork& Network() { return net_; }
    lapdm_net::LapdmNetwork& Link() { return net_.Link(); }
    const sim::test::CellUplink& Uplink() const { return uplink_; }

    // From now on the IMMEDIATE ASSIGNMENT orders the timing advance the access burst's delay
    // calls for, as a base station measures it.
    void MeasureTimingAdvance() { measureTa_ = true; }
    // The layer-1 header of the downlink SACCH: the power level and timing advance ordered.
    void Order(std::uint8_t powerLevel, std::uint8_t ta) { order_ = {powerLevel, ta}; }
    // While the module is on a channel the test serves elsewhere (a traffic channel it was
    // assigned), the channel's timeslot sends dummy bursts and takes nothing from the link, whose
    // frames go out on the other channel.
    void SuspendDedicated(bool suspended) { suspended_ = suspended; }

    // Uplink SACCH blocks as decoded: the frame of their first burst and their 23 octets.
    struct SacchBlock {
        std::uint32_t fn;
        std::vector<std::uint8_t> octets;
    };
    const std::vector<SacchBlock>& Sacch() const { return sacch_; }
    // Uplink blocks on the channel that did not decode.
    unsigned BadBlocks() const { return bad_; }

    // From now on the cell deciphers the uplink with A5/algo (1-3) under kc, as a base station
    // does after its CIPHERING MODE COMMAND: a block that does not decode deciphered is tried in
    // clear, the module starting to cipher a little later. The downlink is ciphered from the
    // block after the first one deciphered.
    void Cipher(int algo, const std::array<std::uint8_t, 8>& kc);
    // Uplink blocks on the channel decoded deciphered, and decoded in clear once ciphering began.
    unsigned DecipheredBlocks() const { return deciphered_; }
    unsigned ClearBlocksWhileCiphering() const { return clearWhileCiphering_; }

    void Receive(const sim::ModulatedBurst& burst) override;

    // The CCCH block starting at fn: what the network queued for it, or empty paging; one answer
    // per block for the air and the normal-burst stand-in alike. A test that puts its own script
    // on the cell's CCCH (its paging, say) hands the other blocks to this.
    sim::test::L2Block Ccch(std::uint32_t fn);

private:
    std::optional<sim::test::L2Block> Downlink(std::uint32_t fn);
    // The channel's downlink block starting at `first`: the network's next frame or the fill frame.
    sim::test::L2Block Dedicated(std::uint32_t first);
    // The data bits of a downlink burst sent in frame fn XORed with the A5 stream.
    void CipherDownlink(std::uint32_t fn, sim::test::ScriptedCell::CodedBits& bits) const;

    l1_standin::Dedicated channel_;
    sim::test::CellUplink uplink_;
    sim::test::CellUplink ciphered_;
    bool ciphering_ = false;
    std::pair<int, std::array<std::uint8_t, 8>> cipher_ {0, {}};
    std::optional<std::uint32_t> dlCipherFrom_;
    unsigned deciphered_ = 0;
    unsigned clearWhileCiphering_ = 0;
    l1_standin::ScriptedNetwork net_;
    std::array<std::uint8_t, 2> order_ {0, 0};
    std::map<std::uint32_t, sim::test::L2Block> ccch_;
    std::map<std::uint32_t, sim::test::L2Block> dedicated_;
    std::vector<SacchBlock> sacch_;
    unsigned bad_ = 0;
    bool measureTa_ = false;
    bool suspended_ = false;
};

}  // namespace l1_air
