// The stand-in's Osmocom back end: the stand-in is osmo-bts-trx's transceiver. It runs the
// simulator's transceiver link (clock, control and burst interface over UDP on loopback, paced
// to the wall clock) on the chip's event queue and codes its blocks itself with libosmocoding:
// xCCH blocks in four normal bursts each way, access bursts with the cell's BSIC, A5 ciphering
// with libosmocore's osmo_a5. Behind the BTS is the network the network script starts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/event_queue.h"
#include "sim/trx_link.h"
#include "standin_air.h"

namespace l1_standin {

// Burst coding shared with whoever plays a mobile on the link (TS 45.002 5.2, TS 45.003).
// An access burst: extended tail, synchronisation sequence, the 36 coded bits of `ra` (8 bits,
// or 11 with `elevenBit`).
sim::UplinkBurst AccessBurst(std::uint16_t ra, std::uint8_t bsic, bool elevenBit = false);
// A normal burst: 116 coded bits (57 data and a stealing flag each side) around training
// sequence `tsc`; and the soft bits of its 116 coded bits (1 negative, 0 positive).
constexpr unsigned kCodedBits = 116;
sim::AirBurst NormalBurst(const std::uint8_t* coded, unsigned tsc);
void SoftBits(const sim::AirBurst& burst, std::int8_t* soft);
// The four normal bursts of an xCCH block with training sequence `tsc`.
std::array<sim::AirBurst, 4> BlockBursts(const Block& block, unsigned tsc);
// The block four normal bursts carry, when it decodes.
std::optional<Block> DecodeBlock(const std::array<sim::AirBurst, 4>& bursts);
// TCH/F: a traffic block is interleaved over eight bursts, the second half of one period's four
// and the first half of the next's (TS 45.003 3.1.3, 4.2.4). `coded` holds the eight bursts'
// coded bits; each period moves it on by four bursts, writes FACCH/F block `facch` into it (none:
// an idle speech frame, nothing stolen) and gives the period's four bursts.
using TchCoded = std::array<std::uint8_t, 8 * kCodedBits>;
std::array<sim::AirBurst, 4> NextTchBursts(TchCoded& coded, const Block* facch, unsigned tsc);
// A PDTCH block in its coding scheme (CS-1 to CS-4, told by the stealing flags) as four normal
// bursts, and the block four bursts carry when they decode as one.
std::array<sim::AirBurst, 4> PdtchBursts(const RadioBlock& block, unsigned tsc);
std::optional<RadioBlock> DecodePdtch(const std::array<sim::AirBurst, 4>& bursts);
// The FACCH/F block of the eight bursts ending a traffic block, when they carry one.
std::optional<Block> DecodeFacch(const std::array<sim::AirBurst, 8>& bursts);
// XORs the A5 key stream (algorithm 1-7; 0 leaves the burst) of frame `fn`, downlink's or
// uplink's, over a normal burst's 114 data bits (TS 43.020 3.3).
void CryptBurst(sim::AirBurst& burst, std::uint8_t algorithm, const std::array<std::uint8_t, 8>& kc, std::uint32_t fn, bool downlink);

class OsmoTrxAir final : public Air {
public:
    // The transceiver at `where` ("127.0.0.1:5700": clock there, control and data above it).
    // Null with the reason when its sockets cannot be opened.
    static std::unique_ptr<OsmoTrxAir> Open(const std::string& where, std::uint8_t bsic, std::string& error);

    // Runs the link's frames on the chip's events from now on (before the boot).
    void Attach(sim::EventQueue& events) { link_.Attach(events); }
    sim::TrxLink& Link() { return link_; }
    std::uint32_t UplinkBursts() const { return uplinkBursts_; }
    std::uint32_t RefusedBursts() const { return refused_; }   // their frame had gone already
    // A lossy air on the packet channels: each PDCH block, either way, lost with this chance
    // (a seeded draw), the downlink's read as nothing decoded, the uplink's never sent.
    void LosePdchBlocks(unsigned percent, std::uint32_t seed)
    {
        pdchLossPercent_ = percent;
        lossDraw_.seed(seed);
    }
    std::uint32_t LostPdchBlocks() const { return lostPdchBlocks_; }

    // Air
    std::uint32_t FrameNumber() override { return link_.FrameNumber(); }
    sim::Time FrameStart(std::uint32_t fn) override { return link_.FrameStart(fn); }
    std::optional<Block> Receive(const BlockSlot& slot) override;
    void SendAccess(std::uint32_t fn, std::uint8_t ra) override;
    void Send(const BlockSlot& slot, const Block& block) override;
    bool Codes(std::uint8_t cs) override { return cs < kRadioBlockOctets.size(); }
    std::optional<RadioBlock> ReceivePdch(const BlockSlot& slot) override;
    void SendPdch(const BlockSlot& slot, const RadioBlock& block) override;
    void SendPdchAccess(const BlockSlot& slot, std::uint16_t info, bool elevenBit) override;
    void Connect(const Dedicated& channel) override { channel_ = channel; }
    // The packet channels take the dedicated channel's place: its training sequence and timing
    // advance are theirs. Their blocks are not ciphered here (LLC ciphers GPRS).
    void OpenPdch(std::uint8_t tsc, std::uint8_t ta) override
    {
        cipher_ = 0;
        channel_.tsc = tsc;
        channel_.ta = ta;
    }
    void Release() override
    {
        cipher_ = 0;
        tchUp_.fill(0);
        later_.clear();
    }
    void Frame(std::uint32_t fn) override;
    void Cipher(std::uint8_t algorithm, const std::array<std::uint8_t, 8>& kc) override
    {
        cipher_ = algorithm;
        kc_ = kc;
    }

private:
    OsmoTrxAir(std::unique_ptr<sim::TrxSockets> sockets, std::uint8_t bsic);
    void Place(std::uint32_t fn, unsigned tn, const sim::UplinkBurst& burst);
    // A burst of a block placed when its frame is near: the link keeps only a few frames ahead.
    void PlaceWhenNear(std::uint32_t fn, unsigned tn, sim::AirBurst bits);
    std::optional<Block> ReceiveTch(const BlockSlot& slot);
    bool DownlinkBursts(const BlockSlot& slot, std::array<sim::AirBurst, 4>& bursts);
    void PlaceBlock(const BlockSlot& slot, const std::array<sim::AirBurst, 4>& bursts);
    void SendTch(const BlockSlot& slot, const Block& block);
    bool LosePdchBlock();

    struct Later {
        std::uint32_t fn;
        unsigned tn;
        sim::UplinkBurst burst;
    };
    std::vector<Later> later_;
    TchCoded tchUp_{};

    sim::TrxLink link_;
    std::uint8_t bsic_;
    Dedicated channel_;
    std::uint8_t cipher_ = 0;
    std::array<std::uint8_t, 8> kc_{};
    std::uint32_t uplinkBursts_ = 0;
    std::uint32_t refused_ = 0;
    unsigned pdchLossPercent_ = 0;
    std::mt19937 lossDraw_;
    std::uint32_t lostPdchBlocks_ = 0;
};

}  // namespace l1_standin
