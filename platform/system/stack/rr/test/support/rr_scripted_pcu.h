// A scripted PCU: the network's side of one mobile's packet data channel, in the test's process,
// as a back end of the layer-1 stand-in over its scripted network (which keeps the CCCH, the
// frame clock and everything else). A one-phase packet access on the RACH is answered with an
// uplink TBF on the CCCH (dynamic allocation, contention resolved by the first PACKET UPLINK
// ACK/NACK); a single-block access (two-phase) with a single block on the PDCH, whose PACKET
// RESOURCE REQUEST is answered on the PACCH with a PACKET UPLINK ASSIGNMENT to its TLLI (dynamic
// allocation, contention resolved by it); every downlink block of the PDCH carries the mobile's USF while its
// uplink TBF runs; the uplink data blocks are taken into a receive window, acknowledged with
// bitmaps and their LLC frames reassembled. LLC frames for the mobile go down on a downlink TBF
// assigned on the CCCH, in acknowledged mode repeated from the bitmaps of the mobile's polled
// PACKET DOWNLINK ACK/NACK. Data blocks are lost both ways with a seeded draw; control blocks
// always arrive. One timeslot; the uplink in the coding scheme the configuration commands (TLLI
// blocks in CS-1), the downlink in CS-1.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <vector>

#include "cs_types.h"
#include "rr_pcu_blocks.h"
#include "scripted_network.h"
#include "standin_air.h"

namespace rr_test {

struct PcuConfig {
    u8 tn = 2;
    u8 tsc = 5;
    u16 arfcn = 0x20;
    u8 ta = 3;
    u8 ulTfi = 5;
    u8 usf = 3;
    u8 dlTfi = 6;
    u32 seed = 1;
    unsigned lossPercent = 0;      // of the data blocks, each way
    u8 ulCs = 0;                   // the uplink's commanded coding scheme, 0 CS-1 .. 3 CS-4
};

class ScriptedPcu final : public l1_standin::Air {
public:
    ScriptedPcu(l1_standin::ScriptedNetwork& net, const PcuConfig& config) : net_(net), cfg_(config), rng_(config.seed) {}

    // LLC frames for `tlli`, on a downlink TBF of the given RLC mode opened for them.
    void SendDownlink(u32 tlli, const std::vector<Bytes>& frames, bool acknowledged);
    // Whether the downlink TBF's frames were all acknowledged (or, unacknowledged, all sent).
    bool DownlinkDone() const { return dl_.done; }

    // The LLC frames reassembled from the uplink, in order; the TLLI the first blocks carried.
    const std::vector<Bytes>& UplinkFrames() const { return ulFrames_; }
    std::optional<u32> ContentionTlli() const { return ulTlli_; }
    // The TLLI of the last PACKET RESOURCE REQUEST answered.
    std::optional<u32> ResourceRequestTlli() const { return prrTlli_; }
    // Uplink TBFs ended with a final acknowledgement the mobile confirmed.
    unsigned UplinkTbfsEnded() const { return ulEnded_; }
    // What went by: data blocks lost each way, repeats, acknowledgements.
    struct Counts {
        unsigned ulBlocks = 0, ulLost = 0, dlBlocks = 0, dlLost = 0, dlRepeats = 0, puans = 0, pdans = 0, singleBlocks = 0;
        std::array<unsigned, 4> ulBlocksByCs{};
        unsigned ulWithTlli = 0;   // uplink data blocks carrying the TLLI (contention not yet resolved)
    };
    const Counts& Seen() const { return counts_; }

    // l1_standin::Air: the PDCH here, the rest on the scripted network.
    std::uint32_t FrameNumber() override { return net_.FrameNumber(); }
    sim::Time FrameStart(std::uint32_t fn) override { return net_.FrameStart(fn); }
    void Frame(std::uint32_t fn) override;
    std::optional<l1_standin::Block> Receive(const l1_standin::BlockSlot& slot) override;
    void SendAccess(std::uint32_t fn, std::uint8_t ra) override;
    void Send(const l1_standin::BlockSlot& slot, const l1_standin::Block& block) override;
    bool Codes(std::uint8_t cs) override { return cs < l1_standin::kRadioBlockOctets.size(); }
    void SendPdch(const l1_standin::BlockSlot& slot, const l1_standin::RadioBlock& block) override;
    void Connect(const l1_standin::Dedicated& channel) override { net_.Connect(channel); }
    void SendHandoverAccess(const l1_standin::BlockSlot& slot, std::uint8_t hoRef) override { net_.SendHandoverAccess(slot, hoRef); }
    bool Decodable(std::uint16_t arfcn) override { return net_.Decodable(arfcn); }
    void OpenPdch(std::uint8_t tsc, std::uint8_t ta) override { net_.OpenPdch(tsc, ta); }
    void SendPdchAccess(const l1_standin::BlockSlot& slot, std::uint16_t info, bool elevenBit) override
    {
        net_.SendPdchAccess(slot, info, elevenBit);
    }
    bool HasWorld() override { return net_.HasWorld(); }
    int LevelDbm(std::uint16_t arfcn) override { return net_.LevelDbm(arfcn); }
    std::optional<std::uint8_t> Synchronise(std::uint16_t arfcn) override { return net_.Synchronise(arfcn); }
    std::optional<l1_standin::Block> ReceiveOn(std::uint16_t arfcn, const l1_standin::BlockSlot& slot) override
    {
        return slot.channel == l1_standin::Channel::Pdch ? Receive(slot) : net_.ReceiveOn(arfcn, slot);
    }

private:
    // The uplink TBF's receive window (BSNs modulo 128) and reassembly.
    struct Uplink {
        bool active = false;
        bool contentionOpen = false;
        u8 vr = 0, vq = 0;
        std::array<bool, 128> received{};
        std::array<std::optional<UlData>, 128> blocks;
        std::optional<u8> finalBsn;
        unsigned sinceAck = 0;
        bool finalSent = false;
        Bytes frame;   // the frame being reassembled
    };
    // The downlink TBF: its blocks in order, each block's state, V(A) and V(S) as indexes.
    enum class DlState : u8 { New, Pending, Nacked, Acked };
    struct Downlink {
        bool active = false;
        bool acknowledged = true;
        bool done = true;
        u32 start = 0;   // first frame of the TBF
        std::vector<Bytes> payload;   // each block's LIs and data
        std::vector<std::vector<u8>> lis;
        std::vector<DlState> state;
        size_t va = 0, vs = 0;
        unsigned sincePoll = 0;
    };

    bool Lose();
    void TakeUplink(const Bytes& block, u8 cs);
    void OpenUplink(bool contentionOpen);
    void AnswerResourceRequest(u32 tlli);
    void TakeUplinkData(const UlData& d);
    void Reassemble(const UlData& d);
    void QueuePuan();
    void TakePdan(const Pdan& a);
    std::optional<Bytes> NextDownlinkData(u32 fn);
    void Segment(const std::vector<Bytes>& frames);

    l1_standin::ScriptedNetwork& net_;
    PcuConfig cfg_;
    std::mt19937 rng_;
    u32 fn_ = 0;
    Uplink ul_;
    Downlink dl_;
    std::deque<Bytes> control_;
    std::vector<Bytes> ulFrames_;
    std::optional<u32> ulTlli_;
    std::optional<u32> prrTlli_;
    unsigned ulEnded_ = 0;
    Counts counts_;
};

}  // namespace rr_test
