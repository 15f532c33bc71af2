/*
 * Works out the bits and level one simulated cell sends in a given frame and timeslot. Burst is
 * the entry point: it turns down other carriers, then acts on the timeslot's configured use, and
 * the helpers below it fill out.bits. Each answer is calculated anew from the frame number, the
 * configuration and the installed scripts, so no state passes from one burst to the next. The
 * timing queries use the same link that PutOn gives the air.
 */
#include "scripted_cell.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <osmocom/coding/gsm0503_coding.h>
}

namespace sim::test {

const std::array<std::array<std::uint8_t, 26>, 8> kNormalTsc {{
    {0, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 1},
    {0, 0, 1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 1, 1, 1},
    {0, 1, 0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0},
    {0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 0},
    {0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1},
    {0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0},
    {1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1},
    {1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0},
}};

const std::array<std::uint8_t, 64> kSchTraining {
    1, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
    0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1,
};

const std::array<std::uint8_t, AirBurst::kBits> kDummyBurst {
    0, 0, 0,
    1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, 0,
    0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0,
    0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1, 0,
    0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 1,
    0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0,
    0, 0, 0,
};

// Same octets as PagingRequest1 builds in Normal mode without an identity: five octets follow the
// first, which gives 5 << 2 | 1 = 0x15.
const L2Block kDummyPaging {0x15, 0x06, 0x21, 0x00, 0x01, 0xF0, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
                            0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B};

namespace {

// Where the blocks of a BCCH timeslot start in the 51-multiframe: the BCCH at 2, then the CCCH
// blocks (combination V has three; its frames from 22 carry the SDCCH/4 and its SACCH).
constexpr std::array<std::uint32_t, 10> kBlockStarts {2, 6, 12, 16, 22, 26, 32, 36, 42, 46};
constexpr std::uint32_t kSdcch4From = 22;

// Normal burst: 3 tail bits, 58 coded (the last a stealing flag), 26 of training, 58, 3 tail.
void NormalBurst(const std::uint8_t* coded, const std::array<std::uint8_t, 26>& tsc, AirBurst& out)
{
    // Clearing first sets the tail bits, 0-2 and 145-147, which the copies below leave alone.
    out.bits.fill(0);
    std::copy_n(coded, 58, out.bits.begin() + 3);
    std::copy(tsc.begin(), tsc.end(), out.bits.begin() + 61);
    std::copy_n(coded + 58, 58, out.bits.begin() + 87);
}

}  // namespace

ScriptedCell::ScriptedCell(const CellConfig& config) : config_(config) {}

void ScriptedCell::PutOn(Air& air)
{
    air_ = &air;
    index_ = air.Add(*this, config_.link);
}

ScriptedCell::FrameTruth ScriptedCell::FrameAt(Time t) const
{
    const std::uint32_t fn = FrameNumberAt(config_.link, t);
    // Frame numbers come round again every hyperframe, so t is passed on to say which occurrence
    // is meant.
    return {fn, FrameStartAtAntenna(config_.link, fn, t)};
}

Time ScriptedCell::FrameStart(std::uint32_t fn, Time near) const { return FrameStartAtAntenna(config_.link, fn, near); }

bool ScriptedCell::Burst(std::uint32_t arfcn, std::uint32_t fn, unsigned tn, AirBurst& out)
{
    if (arfcn != config_.arfcn || tn >= config_.slots.size()) { return false; }
    out.levelCentiDbm = static_cast<std::int32_t>(std::lround(config_.levelDbm * 100));
    switch (config_.slots[tn]) {
    case SlotUse::Off: return false;
    case SlotUse::Dummy: out.bits = kDummyBurst; return true;
    case SlotUse::BcchCcch: Bcch51(fn, false, out); return true;
    case SlotUse::BcchCcchSdcch4: Bcch51(fn, true, out); return true;
    case SlotUse::Traffic: Traffic(fn, tn, out); return true;
    case SlotUse::Scripted: ScriptedSlot(fn, tn, out); return true;
    }
    return false;
}

void ScriptedCell::Bcch51(std::uint32_t fn, bool sdcch4, AirBurst& out)
{
    const std::uint32_t t3 = fn % 51;
    // Frame 50 has to be caught here, since 50 % 10 is 0 and would otherwise go out as an FCCH. In
    // combination V the remainder test lets 30, 31, 40 and 41 through to the FCCH and SCH
    // branches.
    if (t3 == 50 || (sdcch4 && t3 >= kSdcch4From && t3 % 10 > 1)) {   // idle frame, SDCCH/4 and SACCH
        out.bits = kDummyBurst;
        return;
    }
    if (t3 % 10 == 0) {                                                // FCCH: all zeros, a pure tone
        out.bits.fill(0);
        return;
    }
    if (t3 % 10 == 1) {
        Sch(fn, out);
        return;
    }
    // Takes the last block start not after t3. With t3 = 29, upper_bound finds 32 and the step
    // back gives 26, so this is burst 3 of the block and firstFn is fn - 3. t3 is at least 2 here,
    // so the step back stays inside the table.
    const std::uint32_t start = *std::prev(std::upper_bound(kBlockStarts.begin(), kBlockStarts.end(), t3));
    const std::uint32_t firstFn = fn - (t3 - start);
    std::optional<L2Block> block;
    if (start == kBlockStarts[0]) {
        if (!bcch_.empty()) { block = bcch_[(fn / 51) % bcch_.size()]; }
    } else if (ccch_) {
        // Asked again for each of the block's four bursts, so the script must give the same answer
        // for the same frame, or the bursts would belong to different blocks.
        block = ccch_(firstFn);
    }
    Block(block.value_or(kDummyPaging), t3 - start, out);
}

void ScriptedCell::Block(const L2Block& l2, unsigned index, AirBurst& out)
{
    std::array<ubit_t, 4 * 116> bursts {};
    // Coding spreads the block over four bursts, so all four are encoded on each call and one is
    // kept.
    gsm0503_xcch_encode(bursts.data(), l2.data());
    NormalBurst(&bursts[index * 116], kNormalTsc[config_.bsic & 7u], out);
}

void ScriptedCell::Sch(std::uint32_t fn, AirBurst& out) const
{
    // The 25 information bits, sent octet by octet from each octet's least significant bit
    // (TS 44.018 9.1.30): BSIC, T1, T2 and T3'.
    const SchTime t = SchTimeOf(fn);
    // T1 is split over three octets and T3' over two. For BSIC 0x2A in frame 2715638, T1 is 2047,
    // T2 is 16 and T3' is 4, which gives AB FF C2 00.
    const std::uint8_t info[4] = {
        static_cast<std::uint8_t>((config_.bsic & 0x3Fu) << 2 | (t.t1 & 0x600u) >> 9),
        static_cast<std::uint8_t>((t.t1 & 0x1FEu) >> 1),
        static_cast<std::uint8_t>((t.t1 & 1u) << 7 | (t.t2 & 0x1Fu) << 2 | (t.t3p & 6u) >> 1),
        static_cast<std::uint8_t>(t.t3p & 1u),
    };
    std::array<ubit_t, 78> coded {};
    gsm0503_sch_encode(coded.data(), info);
    // 3 tail bits, 39 coded, the 64-bit training sequence, 39 coded, 3 tail.
    out.bits.fill(0);
    std::copy_n(coded.begin(), 39, out.bits.begin() + 3);
    std::copy(kSchTraining.begin(), kSchTraining.end(), out.bits.begin() + 42);
    std::copy_n(coded.begin() + 39, 39, out.bits.begin() + 106);
}

void ScriptedCell::Traffic(std::uint32_t fn, unsigned tn, AirBurst& out) const
{
    std::array<std::uint8_t, 116> coded {};
    // Seeding from frame and timeslot makes a burst repeatable whatever was asked for before. As
    // tn is below 8, fn * 8 + tn differs for each pair.
    std::uint32_t x = fn * 8 + tn + 0x5EED;
    for (auto& b : coded) {
        x = x * 1103515245u + 12345u;
        b = (x >> 16) & 1u;
    }
    NormalBurst(coded.data(), kNormalTsc[config_.tsc.value_or(config_.bsic & 7u) & 7u], out);
}

void ScriptedCell::ScriptedSlot(std::uint32_t fn, unsigned tn, AirBurst& out) const
{
    const auto& script = slotScripts_[tn];
    const std::optional<CodedBits> coded = script ? script(fn) : std::nullopt;
    if (!coded) {
        out.bits = kDummyBurst;
        return;
    }
    NormalBurst(coded->data(), kNormalTsc[config_.tsc.value_or(config_.bsic & 7u) & 7u], out);
}

}  // namespace sim::test
