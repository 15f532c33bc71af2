// A scripted base station for tests: one cell on one ARFCN, its timeslots used as their channel
// combination says, on the air through a link of its own. Timeslots carrying the BCCH send the
// FCCH, the SCH (its BSIC and frame number), BCCH and CCCH blocks from L2 octets on the
// 51-multiframe; dummy bursts fill what carries nothing. The cell knows the truth a test
// compares with: its frame numbers and where they fall at the antenna, its offsets and bursts.
//
// Coding comes from libosmocoding (TS 45.003), a dependency of the tests only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/models/air_model.h"

namespace sim::test {

// Training sequences of normal bursts (TS 45.002 5.2.3) and the synchronisation burst's
// extended one (5.2.5), one bit a byte.
extern const std::array<std::array<std::uint8_t, 26>, 8> kNormalTsc;
extern const std::array<std::uint8_t, 64> kSchTraining;
// The dummy burst (TS 45.002 5.2.6).
extern const std::array<std::uint8_t, AirBurst::kBits> kDummyBurst;

using L2Block = std::array<std::uint8_t, 23>;
// Paging request type 1 without identities: what an idle CCCH carries (TS 44.018 9.1.22).
extern const L2Block kDummyPaging;

enum class SlotUse : std::uint8_t {
    Off,               // silent
    Dummy,             // dummy bursts
    BcchCcch,          // combination IV: FCCH, SCH, BCCH, nine CCCH blocks
    BcchCcchSdcch4,    // combination V: FCCH, SCH, BCCH, three CCCH blocks; SDCCH/4 and SACCH as dummy bursts
    Traffic,           // normal bursts of pseudo-random bits with the cell's training sequence
    Scripted,          // the coded bursts of the timeslot's script, dummy bursts where it has none
};

// The reduced frame number a synchronisation burst sent in frame fn carries (T3 is 1, 11, 21,
// 31 or 41 there, T3' = (T3 - 1) / 10).
struct SchTime {
    std::uint32_t t1, t2, t3p;
};
constexpr SchTime SchTimeOf(std::uint32_t fn)
{
    return {fn / (26 * 51), fn % 26, (fn % 51) / 10};
}

struct CellConfig {
    std::uint32_t arfcn = 20;
    std::uint32_t band = 1;             // 0 GSM 850, 1 GSM 900, 2 DCS 1800, 3 PCS 1900
    std::uint8_t bsic = 0x2A;           // NCC << 3 | BCC
    double levelDbm = -70;
    std::array<SlotUse, 8> slots {SlotUse::BcchCcch, SlotUse::Dummy, SlotUse::Dummy, SlotUse::Dummy,
                                  SlotUse::Dummy, SlotUse::Dummy, SlotUse::Dummy, SlotUse::Dummy};
    std::optional<unsigned> tsc;        // traffic bursts' training sequence; the BCC when unset
    AirLink link;                       // epoch, first frame number, delay, carrier offset, paths
};

class ScriptedCell final : public AirTransmitter {
public:
    explicit ScriptedCell(const CellConfig& config);

    // Puts the cell on the air; the cell must outlive it.
    void PutOn(Air& air);
    const CellConfig& Config() const { return config_; }

    // BCCH blocks sent in turn, one per 51-multiframe (the first in multiframe 0 of the
    // hyperframe); the dummy paging block when none is set.
    void SetBcch(std::vector<L2Block> blocks) { bcch_ = std::move(blocks); }
    // The CCCH block starting in frame fn (its first burst's frame), or the dummy paging block
    // when the script gives none.
    void SetCcch(std::function<std::optional<L2Block>(std::uint32_t fn)> script) { ccch_ = std::move(script); }
    // A Scripted timeslot's coded burst in frame fn (116 bits, one a byte: 57 data bits, the
    // stealing flags hl and hu, 57 data bits), sent with the traffic training sequence.
    using CodedBits = std::array<std::uint8_t, 116>;
    void SetSlotScript(unsigned tn, std::function<std::optional<CodedBits>(std::uint32_t fn)> script)
    {
        slotScripts_.at(tn) = std::move(script);
    }

    // Truth: the frame in progress at the antenna at `t` and where it started there.
    struct FrameTruth {
        std::uint32_t fn;
        Time start;
    };
    FrameTruth FrameAt(Time t) const;
    Time FrameStart(std::uint32_t fn, Time near) const;

    bool Burst(std::uint32_t arfcn, std::uint32_t fn, unsigned tn, AirBurst& out) override;

private:
    void Bcch51(std::uint32_t fn, bool sdcch4, AirBurst& out);
    void Block(const L2Block& l2, unsigned index, AirBurst& out);
    void Sch(std::uint32_t fn, AirBurst& out) const;
    void Traffic(std::uint32_t fn, unsigned tn, AirBurst& out) const;
    void ScriptedSlot(std::uint32_t fn, unsigned tn, AirBurst& out) const;

    CellConfig config_;
    std::vector<L2Block> bcch_;
    std::function<std::optional<L2Block>(std::uint32_t)> ccch_;
    std::array<std::function<std::optional<CodedBits>(std::uint32_t)>, 8> slotScripts_;
    Air* air_ = nullptr;
    std::size_t index_ = 0;
};

}  // namespace sim::test
