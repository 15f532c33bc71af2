// The stand-in's Osmocom back end read as a mobile reads the cell: the level of the carrier the
// BTS transmits (noise on every other one), the synchronisation burst decoded to the BSIC and the
// frame number, and the BCCH, CCCH and CBCH blocks decoded from the BTS's own bursts. With it the
// stand-in answers power scans, synchronisations and the idle channels from the live downlink,
// and the layers above find, read and camp on the cell with nothing set up by the test.
#pragma once

#include <cstdint>
#include <optional>

#include "osmo_trx_air.h"
#include "sim/models/rf_samples.h"
#include "standin_air.h"

namespace l1_standin {

// What a synchronisation burst carries (TS 45.002 3.3.2.2, TS 45.003 4.7).
struct SchInfo {
    std::uint8_t bsic;
    std::uint32_t fn;   // the frame the burst was sent in, from T1, T2 and T3'
};
// The synchronisation burst's 25 information bits, when its code and CRC check.
std::optional<SchInfo> DecodeSch(const sim::AirBurst& burst);

// A synchronisation burst found: what it says, and the transmitter's frame it came in.
struct SchFound {
    SchInfo info;
    std::uint32_t frame;
};

// The transmitter's carrier `arfcn` as a receiver finds it around frame `fn`: the level of
// timeslot 0 (none where nothing is sent), the latest synchronisation burst that decodes at or
// before `fn`, and the xCCH block whose first burst is in `slot`.
std::optional<int> LevelOn(sim::AirTransmitter& tx, std::uint32_t arfcn, std::uint32_t fn);
std::optional<SchFound> SynchroniseOn(sim::AirTransmitter& tx, std::uint32_t arfcn, std::uint32_t fn);
std::optional<Block> BlockOn(sim::AirTransmitter& tx, std::uint32_t arfcn, const BlockSlot& slot);

// OsmoTrxAir with a world: its one cell is what the BTS transmits, found on the live downlink.
// Everything else (the access bursts, the dedicated channels, ciphering) is OsmoTrxAir's.
class OsmoTrxDownlink final : public Air {
public:
    explicit OsmoTrxDownlink(OsmoTrxAir& trx) : trx_(trx) {}

    std::uint32_t FrameNumber() override { return trx_.FrameNumber(); }
    sim::Time FrameStart(std::uint32_t fn) override { return trx_.FrameStart(fn); }
    void Frame(std::uint32_t fn) override { trx_.Frame(fn); }
    std::optional<Block> Receive(const BlockSlot& slot) override { return trx_.Receive(slot); }
    void SendAccess(std::uint32_t fn, std::uint8_t ra) override { trx_.SendAccess(fn, ra); }
    void Send(const BlockSlot& slot, const Block& block) override { trx_.Send(slot, block); }
    void Connect(const Dedicated& channel) override { trx_.Connect(channel); }
    void Release() override { trx_.Release(); }
    void Cipher(std::uint8_t algorithm, const std::array<std::uint8_t, 8>& kc) override { trx_.Cipher(algorithm, kc); }
    void OpenPdch(std::uint8_t tsc, std::uint8_t ta) override { trx_.OpenPdch(tsc, ta); }
    bool Codes(std::uint8_t cs) override { return trx_.Codes(cs); }
    std::optional<RadioBlock> ReceivePdch(const BlockSlot& slot) override { return trx_.ReceivePdch(slot); }
    void SendPdch(const BlockSlot& slot, const RadioBlock& block) override { trx_.SendPdch(slot, block); }
    void SendPdchAccess(const BlockSlot& slot, std::uint16_t info, bool elevenBit) override { trx_.SendPdchAccess(slot, info, elevenBit); }

    bool HasWorld() override { return true; }
    int LevelDbm(std::uint16_t arfcn) override;
    std::optional<std::uint8_t> Synchronise(std::uint16_t arfcn) override;
    std::optional<Block> ReceiveOn(std::uint16_t arfcn, const BlockSlot& slot) override;

    // Synchronisation bursts decoded, and of those whose frame number disagreed with the link's.
    std::uint32_t SchDecoded() const { return schDecoded_; }
    std::uint32_t SchFnMismatches() const { return schMismatches_; }

private:
    std::uint32_t LastFrame() { return (trx_.FrameNumber() + kHyperframe - 1) % kHyperframe; }

    OsmoTrxAir& trx_;
    std::uint32_t schDecoded_ = 0;
    std::uint32_t schMismatches_ = 0;
};

}  // namespace l1_standin
