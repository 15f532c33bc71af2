// The downlink channels a scripted cell can carry beyond its BCCH timeslot, coded by
// libosmocoding (TS 45.003): the four bursts of a control (SDCCH, SACCH) or packet (PDTCH, CS-1
// to CS-4, its USF in the first octet) block, and the traffic channels' bursts step by step
// through their diagonal interleaving, speech frames or FACCH blocks stealing them. Also where
// blocks fall on the 52- and 26-multiframes. Bursts are 116 bits, one a byte: 57 data bits, the
// stealing flags hl and hu, 57 data bits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim::test {

using CodedBurst = std::array<std::uint8_t, 116>;
using CodedBlock = std::array<CodedBurst, 4>;

// An xCCH block of 23 octets.
CodedBlock XcchBlock(std::span<const std::uint8_t, 23> l2);
// A PDTCH block: 23, 34, 40 or 54 octets give CS-1 to CS-4; the USF in bits 0-2 of octet 0.
CodedBlock PdtchBlock(std::span<const std::uint8_t> octets);
// libosmocoding's decoding of a PDTCH block's bits: the octets, empty when its check fails.
std::vector<std::uint8_t> PdtchPeerDecode(const CodedBlock& block);
// Octets of a packet block of the coding scheme (0-3) filled from seed, with the USF in place
// and the bits beyond the scheme's payload cleared.
std::vector<std::uint8_t> PacketOctets(unsigned cs, std::uint8_t usf, std::uint32_t seed);

// Where a frame falls in a channel's blocks.
struct BlockPosition {
    std::uint32_t block;   // counted from frame 0 of the hyperframe
    unsigned burst;        // 0-3 in the block
};
// PDTCH on the 52-multiframe: 12 blocks of 4 frames, frames 12, 25, 38 and 51 not in a block.
std::optional<BlockPosition> PdchPosition(std::uint32_t fn);
// TCH/F on the 26-multiframe: traffic bursts in all frames but 12 (SACCH) and 25 (idle),
// counted as blocks of four (a speech frame spans two of them).
std::optional<BlockPosition> TchfPosition(std::uint32_t fn);

// The downlink of a traffic channel, one block step at a time.
class TchDownlink {
public:
    enum class Codec : std::uint8_t { FR, EFR, HR, AFS, AHS };
    // amrMode: the AMR codec mode (0-7) of every frame, sent as in-band identifier 0.
    explicit TchDownlink(Codec codec, std::uint8_t amrMode = 0);

    // The next block step carries a speech frame (its bits in codec order: FR 260, EFR 244,
    // HR 112, AMR the mode's), or a FACCH block that steals it.
    void Speech(const std::vector<std::uint8_t>& codecBits);
    void Facch(std::span<const std::uint8_t, 23> l2);
    // A step that starts no block: the half-rate speech frame the FACCH's second step steals.
    void Skip() { Shift(); }
    // The bursts the step sends: 4 at full rate, 2 at half rate.
    unsigned StepBursts() const { return half_ ? 2 : 4; }
    const CodedBurst& Burst(unsigned i) const { return buffer_[i]; }
    // Random speech bits of the codec's frame size.
    std::vector<std::uint8_t> RandomSpeech(std::uint32_t seed) const;
    unsigned SpeechBits() const;
    // An AMR frame as libosmocoding decodes it (class order) back in codec order.
    std::vector<std::uint8_t> AmrCodecOrder(const std::vector<std::uint8_t>& classBits) const;

private:
    void Shift();
    Codec codec_;
    std::uint8_t amrMode_;
    bool half_;
    std::array<CodedBurst, 8> buffer_ {};
};

}  // namespace sim::test
