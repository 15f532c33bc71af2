#include "osmo_trx_downlink.h"

extern "C" {
#include <osmocom/coding/gsm0503_coding.h>   // a C header without its own linkage block
#include <osmocom/gsm/gsm_utils.h>
}

namespace l1_standin {
namespace {

constexpr unsigned kSchCodedHalf = 39;   // coded bits each side of the extended training sequence
constexpr unsigned kSchFirst = 3, kSchSecond = 106;
constexpr std::uint32_t kSchSearchFrames = 51;   // one synchronisation burst every 10 or 11 frames
constexpr std::uint32_t kLevelFrames = 8;         // a level measured over timeslot 0 of these

bool IsSchFrame(std::uint32_t fn) { return fn % 51 % 10 == 1; }   // frames 1, 11, 21, 31, 41

}  // namespace

std::optional<SchInfo> DecodeSch(const sim::AirBurst& burst)
{
    sbit_t soft[2 * kSchCodedHalf];
    for (unsigned i = 0; i < kSchCodedHalf; ++i) {
        soft[i] = burst.bits[kSchFirst + i] != 0 ? -127 : 127;
        soft[kSchCodedHalf + i] = burst.bits[kSchSecond + i] != 0 ? -127 : 127;
    }
    std::uint8_t info[4] = {};
    if (gsm0503_sch_decode(info, soft) != 0) { return std::nullopt; }
    // Sent octet by octet from each octet's least significant bit (TS 44.018 9.1.30): BSIC (6),
    // T1 (11), T2 (5), T3' (3).
    gsm_time t{};
    t.t1 = static_cast<std::uint16_t>((info[0] & 0x03u) << 9 | info[1] << 1 | info[2] >> 7);
    t.t2 = static_cast<std::uint8_t>((info[2] >> 2) & 0x1Fu);
    const unsigned t3p = (info[2] & 0x03u) << 1 | (info[3] & 0x01u);
    t.t3 = static_cast<std::uint8_t>(10 * t3p + 1);
    return SchInfo{static_cast<std::uint8_t>(info[0] >> 2), gsm_gsmtime2fn(&t)};
}

std::optional<int> LevelOn(sim::AirTransmitter& tx, std::uint32_t arfcn, std::uint32_t fn)
{
    sim::AirBurst burst;
    if (!tx.Burst(arfcn, fn % kHyperframe, 0, burst)) { return std::nullopt; }
    // To the nearest dBm, as a level is measured.
    const int centi = burst.levelCentiDbm;
    return centi >= 0 ? (centi + 50) / 100 : -((-centi + 50) / 100);
}

std::optional<SchFound> SynchroniseOn(sim::AirTransmitter& tx, std::uint32_t arfcn, std::uint32_t fn)
{
    for (std::uint32_t back = 0; back < kSchSearchFrames; ++back) {
        const std::uint32_t at = (fn + kHyperframe - back) % kHyperframe;
        if (!IsSchFrame(at)) { continue; }
        sim::AirBurst burst;
        if (!tx.Burst(arfcn, at, 0, burst)) { continue; }
        if (auto sch = DecodeSch(burst)) { return SchFound{*sch, at}; }
    }
    return std::nullopt;
}

std::optional<Block> BlockOn(sim::AirTransmitter& tx, std::uint32_t arfcn, const BlockSlot& slot)
{
    std::array<sim::AirBurst, 4> bursts;
    for (unsigned i = 0; i < 4; ++i) {
        if (!tx.Burst(arfcn, (slot.fn + i) % kHyperframe, slot.tn, bursts[i])) { return std::nullopt; }
    }
    return DecodeBlock(bursts);
}

int OsmoTrxDownlink::LevelDbm(std::uint16_t arfcn)
{
    // Over the last frames, as a measurement spans several: a burst the BTS sent late is missing
    // from its frame.
    std::optional<int> level;
    for (std::uint32_t back = 0; back < kLevelFrames; ++back) {
        const auto l = LevelOn(trx_.Link(), arfcn, (LastFrame() + kHyperframe - back) % kHyperframe);
        if (l && (!level || *l > *level)) { level = l; }
    }
    return level.value_or(-110);
}

std::optional<std::uint8_t> OsmoTrxDownlink::Synchronise(std::uint16_t arfcn)
{
    const auto sch = SynchroniseOn(trx_.Link(), arfcn, LastFrame());
    if (!sch) { return std::nullopt; }
    ++schDecoded_;
    // The frame number the burst gives is the one it was sent in, in the link's own numbering:
    // a burst that says otherwise was not found.
    if (sch->info.fn != sch->frame) {
        ++schMismatches_;
        return std::nullopt;
    }
    return sch->info.bsic;
}

std::optional<Block> OsmoTrxDownlink::ReceiveOn(std::uint16_t arfcn, const BlockSlot& slot)
{
    if (slot.channel == Channel::Sdcch || slot.channel == Channel::Sacch) { return trx_.Receive(slot); }
    return BlockOn(trx_.Link(), arfcn, slot);
}

}  // namespace l1_standin
