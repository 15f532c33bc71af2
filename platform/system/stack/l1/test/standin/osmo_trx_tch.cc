// The stand-in's TCH/F on the transceiver link: FACCH/F blocks coded and decoded by
// libosmocoding over the eight-burst interleaving, the SACCH's bursts placed as their frames
// come near.
#include <algorithm>

#include "osmo_trx_air.h"

extern "C" {
#include <osmocom/coding/gsm0503_coding.h>   // a C header without its own linkage block
}

namespace l1_standin {
namespace {

constexpr unsigned kHalf = 4 * kCodedBits;   // four bursts' coded bits
constexpr int kFacchLength = 23;             // what the TCH/F decoder returns for a FACCH block
constexpr unsigned kFrFrame = 33;            // a full-rate speech frame, the most it writes
constexpr std::uint32_t kNearFrames = 8;     // the link keeps the uplink this far ahead and more

}  // namespace

std::array<sim::AirBurst, 4> NextTchBursts(TchCoded& coded, const Block* facch, unsigned tsc)
{
    std::copy(coded.begin() + kHalf, coded.end(), coded.begin());
    std::fill(coded.begin() + kHalf, coded.end(), 0);
    if (facch != nullptr) { gsm0503_tch_fr_encode(coded.data(), facch->data(), kFacchLength, 1); }
    std::array<sim::AirBurst, 4> bursts{};
    for (unsigned i = 0; i < 4; ++i) { bursts[i] = NormalBurst(coded.data() + i * kCodedBits, tsc); }
    return bursts;
}

std::optional<Block> DecodeFacch(const std::array<sim::AirBurst, 8>& bursts)
{
    sbit_t soft[8 * kCodedBits];
    for (unsigned i = 0; i < 8; ++i) { SoftBits(bursts[i], soft + i * kCodedBits); }
    Block block{};
    std::uint8_t data[kFrFrame] = {};
    int errors = 0, bits = 0;
    if (gsm0503_tch_fr_decode(data, soft, 1, 0, &errors, &bits) != kFacchLength) { return std::nullopt; }
    std::copy_n(data, block.size(), block.begin());
    return block;
}

std::optional<Block> OsmoTrxAir::ReceiveTch(const BlockSlot& slot)
{
    const BlockSlot before{Channel::Tch, slot.tn, PreviousTchBlock(slot.fn)};
    std::array<sim::AirBurst, 8> bursts;
    unsigned i = 0;
    for (const BlockSlot& period : {before, slot}) {
        for (std::uint32_t fn : BurstFrames(period)) {
            if (!link_.Burst(link_.DownlinkArfcn(), fn, slot.tn, bursts[i])) { return std::nullopt; }
            CryptBurst(bursts[i++], cipher_, kc_, fn, true);
        }
    }
    return DecodeFacch(bursts);
}

void OsmoTrxAir::SendTch(const BlockSlot& slot, const Block& block)
{
    const auto bursts = NextTchBursts(tchUp_, &block, channel_.tsc);
    const auto frames = BurstFrames(slot);
    for (unsigned i = 0; i < 4; ++i) { PlaceWhenNear(frames[i], slot.tn, bursts[i]); }
}

void OsmoTrxAir::PlaceWhenNear(std::uint32_t fn, unsigned tn, sim::AirBurst bits)
{
    CryptBurst(bits, cipher_, kc_, fn, false);
    sim::UplinkBurst burst;
    burst.bits = bits.bits;
    // Sent the timing advance early, which the distance to the cell takes back.
    burst.timingOffset = -static_cast<std::int64_t>(sim::QuarterBits(4u * channel_.ta));
    const std::uint32_t ahead = (fn + kHyperframe - link_.FrameNumber()) % kHyperframe;
    if (ahead < kNearFrames || ahead > kHyperframe / 2) {
        Place(fn, tn, burst);
    } else {
        later_.push_back({fn, tn, burst});
    }
}

void OsmoTrxAir::Frame(std::uint32_t fn)
{
    // Near, or already gone (the link then refuses it and counts it).
    auto near = [&](const Later& l) {
        const std::uint32_t ahead = (l.fn + kHyperframe - fn) % kHyperframe;
        return ahead < kNearFrames || ahead > kHyperframe / 2;
    };
    for (const Later& l : later_) {
        if (near(l)) { Place(l.fn, l.tn, l.burst); }
    }
    std::erase_if(later_, near);
}

}  // namespace l1_standin
