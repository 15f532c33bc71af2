/*
 * Joins a scripted cell's air to a scripted LAPDm network. Downlink blocks are pulled: the cell's
 * callbacks ask by frame, and the answer is cached by the block's first frame. Uplink bursts are
 * pushed through Receive, which decodes a block at its last burst and passes it to the network.
 * The two sides meet in the ciphering state, as the first uplink block deciphered starts the
 * downlink's ciphering.
 */
#include "l1_cell_network.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <osmocom/gsm/a5.h>
}

#include <gtest/gtest.h>

#include "scripted_ccch.h"
#include "scripted_downlink.h"

namespace l1_air {

namespace {

constexpr std::uint32_t kHyperframe = 2715648;

// Adding the hyperframe first keeps the unsigned difference from going below zero: frame 1 less 3
// is 2715646.
std::uint32_t FnMinus(std::uint32_t fn, std::uint32_t n) { return (fn + kHyperframe - n) % kHyperframe; }

// Keeps a cache of blocks by their first frame from growing: a block is asked for within a
// multiframe of its start.
template <typename Map>
void Prune(Map& map, std::uint32_t fn)
{
    // The distance is taken both ways round the hyperframe, so a block ahead of fn stays too; at
    // fn 10 one from frame 2715600 is 58 frames old and kept.
    std::erase_if(map, [fn](const auto& e) { return FnMinus(fn, e.first) > 102 && FnMinus(e.first, fn) > 102; });
}

}  // namespace

sim::test::CellConfig TestCell(std::uint16_t arfcn, std::uint8_t bsic)
{
    sim::test::CellConfig c;
    c.arfcn = arfcn;
    c.bsic = bsic;
    c.levelDbm = -70;
    c.link.epoch = sim::QuarterBits(1234);
    c.link.fnAtEpoch = 5000;
    return c;
}

// The callbacks hold `this`, so the network must outlive the cell's use of them.
CellNetwork::CellNetwork(sim::test::ScriptedCell& cell, const l1_standin::Dedicated& channel)
    : channel_(channel), uplink_(cell), ciphered_(cell)
{
    cell.SetCcch([this](std::uint32_t fn) { return std::optional<sim::test::L2Block>(Ccch(fn)); });
    cell.SetSlotScript(channel.tn, [this](std::uint32_t fn) -> std::optional<sim::test::ScriptedCell::CodedBits> {
        if (suspended_) { return std::nullopt; }
        // The frame may be any of a block's four bursts, so each possible start is tried: for a
        // block at 100, frame 102 matches with b = 2.
        for (std::uint32_t b = 0; b < 4; ++b) {
            const std::uint32_t first = FnMinus(fn, b);
            if (!l1_standin::DownlinkEnding(channel_, (first + 3) % kHyperframe)) { continue; }
            const sim::test::L2Block block = Dedicated(first);
            sim::test::ScriptedCell::CodedBits bits = sim::test::XcchBlock(block)[b];
            // Below half a hyperframe means at or after the start: from 1000, a block at 996 gives
            // 2715644 and stays clear.
            if (dlCipherFrom_ && FnMinus(first, *dlCipherFrom_) < kHyperframe / 2) { CipherDownlink(fn, bits); }
            return bits;
        }
        return std::nullopt;
    });
}

sim::test::L2Block CellNetwork::Ccch(std::uint32_t fn)
{
    if (const auto it = ccch_.find(fn); it != ccch_.end()) { return it->second; }
    Prune(ccch_, fn);
    const auto block = net_.Receive({l1_standin::Channel::Ccch, 0, fn});
    // Empty paging is cached as well, so a message queued after the first ask waits for a later
    // block.
    return ccch_[fn] = block ? *block : sim::test::kDummyPaging;
}

// `first` must begin a downlink block of the channel, which the slot script checks before it
// calls.
sim::test::L2Block CellNetwork::Dedicated(std::uint32_t first)
{
    if (const auto it = dedicated_.find(first); it != dedicated_.end()) { return it->second; }
    Prune(dedicated_, first);
    net_.Link().Poll();
    const auto slot = l1_standin::DownlinkEnding(channel_, (first + 3) % kHyperframe);
    const bool sacch = slot->channel == l1_standin::Channel::Sacch;
    // Without a frame to send the network sends the fill frame, on the SACCH behind the header.
    sim::test::L2Block out = sim::test::kFillFrame;
    // The fill frame moves up two octets to make room for the header, and its last two drop off.
    if (sacch) { std::copy(sim::test::kFillFrame.begin(), sim::test::kFillFrame.end() - 2, out.begin() + 2); }
    if (const auto block = net_.Receive(*slot)) { out = *block; }
    if (sacch) {
        out[0] = order_[0];
        out[1] = order_[1];
    }
    return dedicated_[first] = out;
}

void CellNetwork::Cipher(int algo, const std::array<std::uint8_t, 8>& kc)
{
    ciphered_.SetCiphering(algo, kc);
    cipher_ = {algo, kc};
    ciphering_ = true;
}

void CellNetwork::CipherDownlink(std::uint32_t fn, sim::test::ScriptedCell::CodedBits& bits) const
{
    ubit_t dl[114], ul[114];
    osmo_a5(cipher_.first, cipher_.second.data(), fn, dl, ul);
    for (unsigned i = 0; i < 57; ++i) {
        // Bits 57 and 58, between the two halves of 57 data bits, are left as they are.
        bits[i] ^= dl[i];
        bits[59 + i] ^= dl[57 + i];
    }
}

void CellNetwork::Receive(const sim::ModulatedBurst& burst)
{
    // Both decoders take every burst, so a block can be tried deciphered and in clear.
    uplink_.Receive(burst);
    ciphered_.Receive(burst);
    net_.Link().Poll();
    const sim::test::CellUplink::Received& r = uplink_.Bursts().back();
    if (r.burst.access) {
        const auto d = uplink_.DecodeAccess(r, false);
        if (d.rc != 0) { return; }
        if (measureTa_) {
            l1_standin::Dedicated assigned = channel_;
            // Rounded to whole symbols within 0 to 63: a delay of 2.6 gives 3, an early burst 0.
            // The assignment is set before the access is sent on, so that its answer can carry it.
            assigned.ta = static_cast<std::uint8_t>(std::clamp(std::lround(r.offsetSymbols), 0L, 63L));
            net_.AssignOnAccess(assigned);
        }
        net_.SendAccess(r.fn, d.data[0]);
        return;
    }
    if (r.tn != channel_.tn) { return; }
    // Only a block's fourth burst gives a `first` where a block starts; the earlier three end
    // here.
    const std::uint32_t first = FnMinus(r.fn, 3);
    const auto slot = l1_standin::UplinkStarting(channel_, first);
    if (!slot) { return; }
    const std::uint32_t fns[4] = {first, FnMinus(r.fn, 2), FnMinus(r.fn, 1), r.fn};
    auto d = ciphering_ ? ciphered_.DecodeXcch(fns, r.tn) : uplink_.DecodeXcch(fns, r.tn);
    if (ciphering_ && d.rc >= 0) {
        ++deciphered_;
        // The downlink is ciphered from the first block after a correctly deciphered one.
        if (!dlCipherFrom_) { dlCipherFrom_ = (r.fn + 1) % kHyperframe; }
    } else if (ciphering_) {
        d = uplink_.DecodeXcch(fns, r.tn);
        if (d.rc >= 0) { ++clearWhileCiphering_; }
    }
    if (d.rc < 0) {
        // Once ciphering, a block counts as bad only when both attempts failed, and the network
        // never sees it.
        ++bad_;
        return;
    }
    l1_standin::Block block;
    std::copy_n(d.data.begin(), block.size(), block.begin());
    if (slot->channel == l1_standin::Channel::Sacch) { sacch_.push_back({first, d.data}); }
    net_.Send(*slot, block);
}

}  // namespace l1_air
