#include "standin_air.h"

namespace l1_standin {
namespace {

constexpr std::uint32_t kUplinkDelay = 15;   // an uplink block follows its downlink one by 15 frames

// Where a dedicated channel's downlink blocks start in the 102-frame cycle of two multiframes:
// SDCCH twice, SACCH once.
struct DedicatedStarts {
    std::uint32_t sdcch[2];
    std::uint32_t sacch;
};

DedicatedStarts StartsOf(const Dedicated& c)
{
    if (c.Sdcch4()) {   // combination V: D0-D3 at 22, 26, 32, 36; A0/A2 at 42, A1/A3 at 46
        const std::uint32_t n = c.sub & 3u;
        constexpr std::uint32_t kSdcch[4] = {22, 26, 32, 36};
        return {{kSdcch[n], kSdcch[n] + 51}, 42 + 4 * (n & 1) + 51 * (n >> 1)};
    }
    const std::uint32_t n = c.sub & 7u;   // combination VII: D0-D7 from 0, A0-A3 / A4-A7 from 32
    return {{4 * n, 4 * n + 51}, 32 + 4 * (n & 3) + 51 * (n >> 2)};
}

std::optional<BlockSlot> DedicatedBlock(const Dedicated& c, std::uint32_t fn, std::uint32_t offset)
{
    const DedicatedStarts s = StartsOf(c);
    const std::uint32_t c102 = fn % 102;
    const std::uint32_t first = fn - offset;   // the frame of the block's first downlink-timed burst
    auto at = [&](std::uint32_t start, Channel channel) -> std::optional<BlockSlot> {
        if ((start + offset) % 102 != c102) { return std::nullopt; }
        const std::uint32_t firstFn = offset == 3 ? first : fn;
        return BlockSlot{channel, c.tn, firstFn % kHyperframe};
    };
    for (std::uint32_t start : s.sdcch) {
        if (auto slot = at(start, Channel::Sdcch)) { return slot; }
    }
    return at(s.sacch, Channel::Sacch);
}

// TCH/F (TS 45.002 7 table 1): traffic blocks begin in frames 0, 4, 8, 13, 17, 21 of the
// 26-multiframe, the SACCH takes frame 12 (even timeslots) or 25 (odd ones); the SACCH block of
// timeslot n begins in frame 12 + 13n of the 104-frame cycle, then one burst every 26 frames.
constexpr std::uint32_t kTchStarts[] = {0, 4, 8, 13, 17, 21};
constexpr std::uint32_t kSacchTSpan = 78;   // from the SACCH block's first burst to its last

std::optional<BlockSlot> TchBlock(const Dedicated& c, std::uint32_t fn, bool ending)
{
    const std::uint32_t first = ending ? fn - 3 : fn;   // fn carries a hyperframe to spare
    for (std::uint32_t start : kTchStarts) {
        if (first % 26 == start) { return BlockSlot{Channel::Tch, c.tn, first % kHyperframe}; }
    }
    const std::uint32_t sacchFirst = ending ? fn - kSacchTSpan : fn;
    if (sacchFirst % 104 == (12 + 13u * c.tn) % 104) { return BlockSlot{Channel::SacchT, c.tn, sacchFirst % kHyperframe}; }
    return std::nullopt;
}

}  // namespace

std::array<std::uint32_t, 4> BurstFrames(const BlockSlot& slot)
{
    const std::uint32_t step = slot.channel == Channel::SacchT ? 26 : 1;
    std::array<std::uint32_t, 4> frames{};
    for (std::uint32_t i = 0; i < 4; ++i) { frames[i] = (slot.fn + i * step) % kHyperframe; }
    return frames;
}

std::uint32_t PreviousTchBlock(std::uint32_t fn)
{
    const std::uint32_t gap = fn % 26 == 0 || fn % 26 == 13 ? 5 : 4;   // over the SACCH or idle frame
    return (fn + kHyperframe - gap) % kHyperframe;
}

bool IsRachFrame(std::uint32_t fn)
{
    const std::uint32_t t3 = fn % 51;
    return t3 == 4 || t3 == 5 || (t3 >= 14 && t3 <= 36) || t3 == 45 || t3 == 46;
}

std::optional<BlockSlot> CcchBlockEnding(std::uint32_t fn)
{
    const std::uint32_t t3 = fn % 51;
    for (std::uint32_t start : {2u, 6u, 12u, 16u}) {
        if (t3 == start + 3) { return BlockSlot{start == 2 ? Channel::Bcch : Channel::Ccch, 0, (fn + kHyperframe - 3) % kHyperframe}; }
    }
    return std::nullopt;
}

std::optional<BlockSlot> CbchBlockEnding(std::uint32_t fn)
{
    if (fn % 51 != 35 || (fn / 51) % 8 >= 4) { return std::nullopt; }
    return BlockSlot{Channel::Cbch, 0, (fn + kHyperframe - 3) % kHyperframe};
}

std::optional<BlockSlot> DownlinkEnding(const Dedicated& channel, std::uint32_t fn)
{
    if (channel.TchF()) { return TchBlock(channel, fn + kHyperframe, true); }
    return DedicatedBlock(channel, fn + kHyperframe, 3);
}

std::optional<BlockSlot> UplinkStarting(const Dedicated& channel, std::uint32_t fn)
{
    if (channel.TchF()) { return TchBlock(channel, fn + kHyperframe, false); }
    return DedicatedBlock(channel, fn + kHyperframe, kUplinkDelay);
}

namespace {
// A PDCH block's place in the 52-multiframe: its first frame, or none for the PTCCH and idle frames.
constexpr bool IsPdchBlockFrame(std::uint32_t f52) { return f52 != 12 && f52 != 25 && f52 != 38 && f52 != 51; }
// The radio block's first frame for a frame inside one (frames 0-11, 13-24, 26-37, 39-50).
constexpr std::uint32_t PdchBlockStart(std::uint32_t f52) { return f52 - (f52 - f52 / 13) % 4; }
}  // namespace

std::optional<BlockSlot> PdchBlockEnding(std::uint8_t tn, std::uint32_t fn)
{
    const std::uint32_t f52 = fn % 52;
    if (!IsPdchBlockFrame(f52) || PdchBlockStart(f52) + 3 != f52) { return std::nullopt; }
    return BlockSlot{Channel::Pdch, tn, (fn + kHyperframe - 3) % kHyperframe};
}

std::uint32_t PdchBlockAfter(std::uint32_t fn)
{
    const std::uint32_t next = (fn + 1) % kHyperframe;
    return IsPdchBlockFrame(next % 52) ? next : (next + 1) % kHyperframe;
}

std::uint32_t PdchBlockFrom(std::uint32_t fn)
{
    for (std::uint32_t f = fn;; f = (f + 1) % kHyperframe) {
        const std::uint32_t f52 = f % 52;
        if (IsPdchBlockFrame(f52) && PdchBlockStart(f52) == f52) { return f; }
    }
}

std::array<std::uint8_t, 2> RequestReferenceTime(std::uint32_t fn)
{
    const std::uint32_t t1 = (fn / 1326) % 32, t3 = fn % 51, t2 = fn % 26;
    return {static_cast<std::uint8_t>((t1 << 3) | (t3 >> 3)), static_cast<std::uint8_t>(((t3 & 7) << 5) | t2)};
}

}  // namespace l1_standin
