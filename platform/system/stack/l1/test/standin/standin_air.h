// What the layer-1 stand-in knows of the air: the cell's channels where they lie in the TDMA
// frames (one cell, its BCCH carrier's timeslot 0 a combined CCCH with SDCCH/4, dedicated
// channels on SDCCH/4 or SDCCH/8, TS 45.002 clause 7), and the back end that carries blocks and
// access bursts to a network and back: a script in the test's process, or a base station's
// transceiver link.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/time.h"

namespace l1_standin {

using Block = std::array<std::uint8_t, 23>;   // one control block's layer-2 octets

// A packet data channel's radio block in coding scheme CS-1 to CS-4 (`cs` 0-3): 23, 34, 40 or 54
// octets, the last one's low bits spare in CS-2 to CS-4, as the MAC's queues and libosmocoding
// hold them.
constexpr std::array<std::uint8_t, 4> kRadioBlockOctets{23, 34, 40, 54};
struct RadioBlock {
    std::array<std::uint8_t, 54> octets{};
    std::uint8_t cs = 0;
    std::size_t Size() const { return kRadioBlockOctets[cs & 3]; }
    // Its first 23 octets: the whole block in CS-1, the MAC header and the data's start otherwise.
    Block Head() const
    {
        Block b;
        std::copy_n(octets.begin(), b.size(), b.begin());
        return b;
    }
    static RadioBlock Cs1(const Block& block)
    {
        RadioBlock r;
        std::copy(block.begin(), block.end(), r.octets.begin());
        return r;
    }
};

// Tch: a TCH/F traffic block (a speech frame or FACCH/F stealing it), interleaved over eight
// bursts: `fn` is the first of the four frames the block begins (uplink) or ends (downlink) in.
// SacchT: the SACCH of a TCH/F, one burst every 26 frames. Pbcch: a PBCCH block of a
// 52-multiframe, on the timeslot the cell gives it. Pdch: a radio block of a packet data channel
// (CS-1, the coding of a control block, through Receive and Send; any scheme the back end codes
// through ReceivePdch and SendPdch).
enum class Channel : std::uint8_t { Bcch, Ccch, Sdcch, Sacch, Cbch, Tch, SacchT, Pbcch, Pdch };

// A block on the air: its channel, timeslot and the frame of its first burst.
struct BlockSlot {
    Channel channel;
    std::uint8_t tn;
    std::uint32_t fn;
    bool operator==(const BlockSlot&) const = default;
};

// A dedicated channel as layer 1 was asked to open it (l1_ConnectReq_t's fields).
struct Dedicated {
    std::uint8_t chanType = 0x43;   // bit 6 SDCCH: 0x43 SDCCH/4, other values SDCCH/8
    std::uint8_t sub = 0;           // the sub-channel (TdmaOffset)
    std::uint8_t tn = 0;
    std::uint8_t tsc = 0;
    std::uint16_t arfcn = 0;
    std::uint8_t ta = 0;            // timing advance, in bit periods
    bool Sdcch4() const { return chanType == 0x43; }
    bool TchF() const { return chanType == 0x81; }
};

constexpr std::uint32_t kHyperframe = 2715648;
constexpr sim::Time kFrame = sim::QuarterBits(5000);   // one TDMA frame, 120/26 ms

// The combined CCCH's uplink: its RACH frames (fn mod 51 in 4, 5, 14-36, 45, 46).
bool IsRachFrame(std::uint32_t fn);
// The block of timeslot 0's BCCH or CCCH whose last burst is frame `fn` (blocks at 2 and at 6,
// 12, 16 of the 51-multiframe).
std::optional<BlockSlot> CcchBlockEnding(std::uint32_t fn);
// The CBCH block whose last burst is frame `fn`: SDCCH/4 sub-channel 2 of the combined timeslot 0
// (frames 32-35 of the 51-multiframe), the basic CBCH's four multiframes of each eight (TS 45.002 6.5.4).
std::optional<BlockSlot> CbchBlockEnding(std::uint32_t fn);
// A CBCH message slot: eight multiframes, whose first four carry its blocks.
constexpr std::uint32_t kCbchSlotFrames = 408;
// The dedicated channel's downlink block whose last burst is frame `fn`, and its uplink block
// whose first burst is frame `fn` (on an SDCCH 15 frames after the downlink one; on a TCH/F the
// uplink keeps the downlink's frames, TS 45.002 7 table 1).
std::optional<BlockSlot> DownlinkEnding(const Dedicated& channel, std::uint32_t fn);
std::optional<BlockSlot> UplinkStarting(const Dedicated& channel, std::uint32_t fn);
// A PDCH's radio blocks in the 52-multiframe: twelve of four frames, frames 12 and 38 the PTCCH's,
// 25 and 51 idle (TS 45.002 6.3.2.2). The block of timeslot `tn` whose last burst is frame `fn`,
// and the first frame of the block after the one that ends in `fn` (the block a USF grants).
std::optional<BlockSlot> PdchBlockEnding(std::uint8_t tn, std::uint32_t fn);
std::uint32_t PdchBlockAfter(std::uint32_t fn);
// The first frame of the first block that begins in frame `fn` or after it.
std::uint32_t PdchBlockFrom(std::uint32_t fn);
// The frames of a block's bursts: four in a row, or a TCH/F SACCH's one every 26 frames; for a
// TCH/F traffic block the four frames it begins or ends in.
std::array<std::uint32_t, 4> BurstFrames(const BlockSlot& slot);
// The TCH/F traffic block before the one that begins in frame `fn`: its first frame.
std::uint32_t PreviousTchBlock(std::uint32_t fn);
// The request reference's frame number of an access burst in frame fn (TS 44.018 10.5.2.38:
// T1' = FN div 1326 mod 32, T3 = FN mod 51, T2 = FN mod 26), as two octets.
std::array<std::uint8_t, 2> RequestReferenceTime(std::uint32_t fn);

// The network side of the air. Called in the stand-in's task, frame by frame, in frame order.
class Air {
public:
    virtual ~Air() = default;
    // The cell's frame in progress, and the chip time at which frame `fn` begins (near now).
    virtual std::uint32_t FrameNumber() = 0;
    virtual sim::Time FrameStart(std::uint32_t fn) = 0;
    // Once per frame, before anything else is asked of that frame.
    virtual void Frame(std::uint32_t fn) { (void)fn; }
    // The downlink block of `slot`, whose last burst has just gone by; none when nothing (or
    // nothing decodable) was sent.
    virtual std::optional<Block> Receive(const BlockSlot& slot) = 0;
    // The mobile's access burst with 8-bit content `ra` in frame `fn`, timeslot 0.
    virtual void SendAccess(std::uint32_t fn, std::uint8_t ra) = 0;
    // The mobile's block in `slot` (on the SACCH with layer 1's two header octets first).
    virtual void Send(const BlockSlot& slot, const Block& block) = 0;
    // A dedicated channel opens, closes; ciphering starts (algorithm 1-7 is A5/1-A5/7) or stops (0).
    virtual void Connect(const Dedicated& channel) { (void)channel; }
    virtual void Release() {}
    virtual void Cipher(std::uint8_t algorithm, const std::array<std::uint8_t, 8>& kc) { (void)algorithm, (void)kc; }
    // The mobile's HANDOVER ACCESS burst (8-bit handover reference) in the uplink block `slot` of
    // the new channel, sent in place of that block.
    virtual void SendHandoverAccess(const BlockSlot& slot, std::uint8_t hoRef) { (void)slot, (void)hoRef; }
    // Whether the mobile decodes the carrier's downlink now; the radio link counter of a dedicated
    // channel falls with each SACCH block it does not (TS 45.008 5.2).
    virtual bool Decodable(std::uint16_t arfcn) { (void)arfcn; return true; }
    // Packet data channels are in use with this training sequence and timing advance (bit periods).
    virtual void OpenPdch(std::uint8_t tsc, std::uint8_t ta) { (void)tsc, (void)ta; }
    // A packet data channel's blocks in the coding schemes the back end codes (`Codes`); one that
    // codes only CS-1 leaves them to Receive and Send.
    virtual bool Codes(std::uint8_t cs) { return cs == 0; }
    virtual std::optional<RadioBlock> ReceivePdch(const BlockSlot& slot)
    {
        const auto block = Receive(slot);
        return block ? std::optional<RadioBlock>(RadioBlock::Cs1(*block)) : std::nullopt;
    }
    virtual void SendPdch(const BlockSlot& slot, const RadioBlock& block) { Send(slot, block.Head()); }
    // A polled answer in access-burst format: four access bursts with the 8- or 11-bit `info` in
    // the four frames of the uplink block `slot`.
    virtual void SendPdchAccess(const BlockSlot& slot, std::uint16_t info, bool elevenBit) { (void)slot, (void)info, (void)elevenBit; }

    // A world of several cells behind the back end: the stand-in then answers power scans,
    // synchronisations and monitoring from it. Without one those requests are only recorded.
    virtual bool HasWorld() { return false; }
    // The level received on a carrier now, in dBm (noise where no cell is).
    virtual int LevelDbm(std::uint16_t arfcn) { (void)arfcn; return -110; }
    // The BSIC a synchronisation on the carrier finds now; none when it fails.
    virtual std::optional<std::uint8_t> Synchronise(std::uint16_t arfcn) { (void)arfcn; return std::nullopt; }
    // The downlink block of `slot` on a carrier's timeslot 0; the one cell of a back end without
    // a world answers for every carrier.
    virtual std::optional<Block> ReceiveOn(std::uint16_t arfcn, const BlockSlot& slot) { (void)arfcn; return Receive(slot); }
};

}  // namespace l1_standin
