/*
 * Collects the bursts a phone sends to a scripted cell and decodes them for a test to compare.
 * Receive files each burst under the frame and timeslot it was meant for; the decoders then look
 * bursts up by those numbers, turn them into soft bits through SoftBursts and pass them to
 * libosmocoding. Access bursts take a path of their own, from a Received record straight to
 * DecodeAccess. Ciphering is undone at decoding, so the key set at that moment applies, even to
 * bursts received earlier.
 */
#include "scripted_cell_uplink.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <osmocom/coding/gsm0503_coding.h>
#include <osmocom/gsm/a5.h>
}

namespace sim::test {

namespace {

constexpr unsigned kOsmoBurst = 116;
constexpr unsigned kHalfData = 57;
constexpr unsigned kFirstData = 3;       // burst bits 3-59, then the stealing flag at 60
constexpr unsigned kSecondData = 88;     // after the training sequence and the flag at 87
constexpr unsigned kUplinkLagSlots = 3;
// Access burst: 8 extended tail bits, 41 of synchronisation, the 36 coded bits, 3 tail bits.
constexpr std::array<std::uint8_t, 8> kExtendedTail {0, 0, 1, 1, 1, 0, 1, 0};
constexpr char kSyncTs0[] = "01001011011111111001100110101010001111000";
constexpr unsigned kAccessCoded = 49;

// The sign carries the bit, which leaves 0 free to mean that nothing is known about it.
std::int8_t Soft(std::uint8_t bit) { return bit ? -127 : 127; }

}  // namespace

void CellUplink::Receive(const ModulatedBurst& burst)
{
    const CellConfig& config = cell_.Config();
    if (burst.arfcn != config.arfcn) { return; }
    // Uplink frame fn starts at the cell 3 slots after it sent downlink frame fn, which reached
    // the module's antenna (where the cell's frame times are given) a propagation delay later:
    // the burst's arrival measured on the downlink timing at the module is 2 delays later.
    const Time delay = config.link.propagationDelay;
    const Time onDownlink = burst.start + 2 * delay - kUplinkLagSlots * kTimeslot;
    // Half a timeslot is added so that an early burst still lands in its own slot. One symbol
    // early for slot 2, it gives 2.5 slots less a symbol, hence tn 2 and an offset of -1; without
    // the addition it would count as very late in slot 1.
    const ScriptedCell::FrameTruth frame = cell_.FrameAt(onDownlink + kTimeslot / 2);
    Received r;
    r.burst = burst;
    const Time into = onDownlink + kTimeslot / 2 - frame.start;
    r.tn = static_cast<unsigned>(into / kTimeslot);
    r.fn = frame.fn;
    const Time slotStart = frame.start + r.tn * kTimeslot;
    r.offsetSymbols = (static_cast<double>(onDownlink) - static_cast<double>(slotStart)) / static_cast<double>(QuarterBits(4));
    received_.push_back(r);
}

const CellUplink::Received* CellUplink::At(std::uint32_t fn, unsigned tn) const
{
    // The earliest burst received wins if a frame and timeslot occur twice.
    for (const Received& r : received_) {
        if (r.fn == fn && r.tn == tn) { return &r; }
    }
    return nullptr;
}

void CellUplink::SetCiphering(int algo, const std::array<std::uint8_t, 8>& kc) { cipher_.emplace(algo, kc); }

bool CellUplink::TrainingIs(const ModulatedBurst& burst, unsigned tsc)
{
    return !burst.access && std::equal(kNormalTsc[tsc % 8].begin(), kNormalTsc[tsc % 8].end(), burst.bits.begin() + 61);
}

bool CellUplink::AccessFraming(const ModulatedBurst& burst)
{
    if (!burst.access || !std::equal(kExtendedTail.begin(), kExtendedTail.end(), burst.bits.begin())) { return false; }
    for (unsigned i = 0; i < 41; ++i) {
        if (burst.bits[8 + i] != static_cast<std::uint8_t>(kSyncTs0[i] - '0')) { return false; }
    }
    // The 36 coded bits at 49-84 are not judged here; the tail follows them.
    return burst.bits[85] == 0 && burst.bits[86] == 0 && burst.bits[87] == 0;
}

std::vector<std::int8_t> CellUplink::SoftBursts(std::span<const std::uint32_t> fns, unsigned tn) const
{
    std::vector<std::int8_t> soft(fns.size() * kOsmoBurst, 0);
    for (std::size_t b = 0; b < fns.size(); ++b) {
        const Received* r = At(fns[b], tn);
        // A missing burst, or an access burst in its place, stays all zeros, so the decoder treats
        // it as erased and may still recover the block from the others.
        if (r == nullptr || r->burst.access) { continue; }
        std::array<std::uint8_t, 114> data {};
        std::copy_n(r->burst.bits.begin() + kFirstData, kHalfData, data.begin());
        std::copy_n(r->burst.bits.begin() + kSecondData, kHalfData, data.begin() + kHalfData);
        if (cipher_) {
            ubit_t dl[114], ul[114];
            // The keystream depends on the frame number, so fns must hold the frames the bursts
            // were really sent in. The uplink half is used, and only on the 114 data bits: the
            // stealing flags are sent unciphered and are read directly below.
            osmo_a5(cipher_->first, cipher_->second.data(), fns[b], dl, ul);
            for (unsigned i = 0; i < 114; ++i) { data[i] ^= ul[i]; }
        }
        std::int8_t* out = &soft[b * kOsmoBurst];
        for (unsigned i = 0; i < kHalfData; ++i) {
            out[i] = Soft(data[i]);
            out[59 + i] = Soft(data[kHalfData + i]);
        }
        out[57] = Soft(r->burst.bits[60]);   // hl
        out[58] = Soft(r->burst.bits[87]);   // hu
    }
    return soft;
}

CellUplink::Decoded CellUplink::DecodeAccess(const Received& burst, bool elevenBits) const
{
    Decoded d;
    std::array<sbit_t, 36> soft {};
    for (unsigned i = 0; i < soft.size(); ++i) { soft[i] = Soft(burst.burst.bits[kAccessCoded + i]); }
    const std::uint8_t bsic = cell_.Config().bsic;
    // The BSIC is mixed into the parity of an access burst, so one meant for a cell with another
    // BSIC should fail the check. An 11-bit value is returned low octet first: 0x5A3 becomes A3
    // 05.
    if (elevenBits) {
        std::uint16_t ra = 0;
        d.rc = gsm0503_rach_ext_decode_ber(&ra, soft.data(), bsic, &d.errors, &d.bitsTotal);
        d.data = {static_cast<std::uint8_t>(ra & 0xFF), static_cast<std::uint8_t>(ra >> 8)};
    } else {
        std::uint8_t ra = 0;
        d.rc = gsm0503_rach_decode_ber(&ra, soft.data(), bsic, &d.errors, &d.bitsTotal);
        d.data = {ra};
    }
    return d;
}

CellUplink::Decoded CellUplink::DecodeXcch(std::span<const std::uint32_t> fns, unsigned tn) const
{
    Decoded d;
    const std::vector<std::int8_t> soft = SoftBursts(fns, tn);
    d.data.assign(23, 0);
    // The block is interleaved over four bursts, and the decoder reads 4 * 116 soft bits whatever
    // it is given. Any other count therefore yields -1 and 23 zero octets without calling it.
    d.rc = fns.size() == 4 ? gsm0503_xcch_decode(d.data.data(), soft.data(), &d.errors, &d.bitsTotal) : -1;
    return d;
}

CellUplink::Decoded CellUplink::DecodePdtch(std::span<const std::uint32_t> fns, unsigned tn) const
{
    Decoded d;
    const std::vector<std::int8_t> soft = SoftBursts(fns, tn);
    d.data.assign(54, 0);
    std::uint8_t usf = 0;
    d.rc = fns.size() == 4 ? gsm0503_pdtch_decode(d.data.data(), soft.data(), &usf, &d.errors, &d.bitsTotal) : -1;
    // A positive result is the length in octets, which varies with the coding scheme; on failure
    // the buffer keeps its full 54.
    if (d.rc > 0) { d.data.resize(static_cast<std::size_t>(d.rc)); }
    return d;
}

CellUplink::Decoded CellUplink::DecodeTchFr(std::span<const std::uint32_t> fns, unsigned tn, bool efr) const
{
    Decoded d;
    const std::vector<std::int8_t> soft = SoftBursts(fns, tn);
    d.data.assign(33, 0);
    // A full-rate frame is interleaved over eight bursts. One stolen for FACCH comes back as 23
    // octets instead of speech, so callers can tell them apart by the length.
    d.rc = fns.size() == 8 ? gsm0503_tch_fr_decode(d.data.data(), soft.data(), 1, efr ? 1 : 0, &d.errors, &d.bitsTotal)
                           : -1;
    if (d.rc > 0) { d.data.resize(static_cast<std::size_t>(d.rc)); }
    return d;
}

CellUplink::Decoded CellUplink::DecodeTchHr(std::span<const std::uint32_t> fns, unsigned tn) const
{
    Decoded d;
    const std::vector<std::int8_t> soft = SoftBursts(fns, tn);
    d.data.assign(33, 0);
    // Six bursts are needed because a half-rate FACCH block spans six, though a speech frame spans
    // only four.
    d.rc = fns.size() == 6 ? gsm0503_tch_hr_decode(d.data.data(), soft.data(), 0, &d.errors, &d.bitsTotal) : -1;
    if (d.rc > 0) { d.data.resize(static_cast<std::size_t>(d.rc)); }
    return d;
}

CellUplink::AmrDecoded CellUplink::DecodeTchAmr(bool half, std::span<const std::uint32_t> fns, unsigned tn,
                                                std::span<const std::uint8_t> codecs, bool cmr, std::uint8_t ft) const
{
    AmrDecoded d;
    const std::vector<std::int8_t> soft = SoftBursts(fns, tn);
    std::vector<std::uint8_t> set(codecs.begin(), codecs.end());
    const int n = static_cast<int>(set.size());
    std::uint8_t request = 0;
    d.data.assign(32, 0);
    if (fns.size() != (half ? 6u : 8u)) { return d; }
    // The in-band bits carry either a mode request or the mode in use. With cmr set, ft is an
    // input that the caller must know already, and request is filled; otherwise the decoder writes
    // ft. The codec list is copied above to give the library a writable array.
    d.rc = half ? gsm0503_tch_ahs_decode(d.data.data(), soft.data(), 0, cmr ? 1 : 0, set.data(), n, &ft, &request,
                                         &d.errors, &d.bitsTotal)
                : gsm0503_tch_afs_decode(d.data.data(), soft.data(), cmr ? 1 : 0, set.data(), n, &ft, &request,
                                         &d.errors, &d.bitsTotal);
    if (d.rc >= 0) { d.data.resize(static_cast<std::size_t>(d.rc)); }
    d.inband = cmr ? request : ft;
    return d;
}

}  // namespace sim::test
