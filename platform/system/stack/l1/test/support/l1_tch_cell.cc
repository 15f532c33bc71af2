/*
 * Plays both ends of one GSM traffic channel in a test: the cell's side of the air and the vocoder
 * behind the module's speech FIFO. The slot script asks Downlink() for each frame's burst; it
 * codes a whole block step into a map and serves the step's later frames from there. Uplink bursts
 * arrive through the modulator's sink and are decoded only on request. Phase() and Traffic()
 * define the frame layout for both directions. The vocoder's recordings are global to the file, so
 * only one TchCell can be in use at a time.
 */
#include "l1_tch_cell.h"

#include <algorithm>
#include <random>

#include "pal_drivers.h"
#include "scripted_ccch.h"
#include "sim/models/modulator_model.h"
#include "spc_mailbox.h"

namespace l1_air {

namespace {

// 26 x 51 x 2048 frames, which is also 26112 x 104, so Phase() continues without a jump when the
// frame number wraps.
constexpr std::uint32_t kHyperframe = 2715648;
constexpr unsigned kSacchPosition = 12;
constexpr unsigned kFullRateBits = 260, kHalfRateBits = 112;

// The vocoder's side of the one traffic channel under test.
struct Vocoder {
    unsigned bits = kFullRateBits;
    std::mt19937 rng {11};
    std::vector<std::vector<std::uint8_t>> heard, sent;
};
// The FIFO callback gets no context argument, so its state has to live outside TchCell.
Vocoder g_vocoder;

std::vector<std::uint8_t> BitsOfWords(const UINT16* words, unsigned n)
{
    std::vector<std::uint8_t> bits(n);
    // Least significant bit first: bit 17 is bit 1 of words[1].
    for (unsigned i = 0; i < n; ++i) { bits[i] = static_cast<std::uint8_t>((words[i / 16] >> (i % 16)) & 1u); }
    return bits;
}

// The speech FIFO in the vocoder's place: takes each good downlink frame, gives a new random
// uplink frame.
void SpeechFifo(const SPC_MBOX_SPEECH_DEC_IN_T* rx, SPC_MBOX_SPEECH_ENC_OUT_T* tx)
{
    if (rx->bfi == 0) { g_vocoder.heard.push_back(BitsOfWords(rx->decInBuf, g_vocoder.bits)); }
    std::vector<std::uint8_t> frame(g_vocoder.bits);
    for (auto& b : frame) { b = static_cast<std::uint8_t>(g_vocoder.rng() & 1u); }
    std::fill(std::begin(tx->encOutBuf), std::end(tx->encOutBuf), UINT16 {0});
    for (unsigned i = 0; i < frame.size(); ++i) { tx->encOutBuf[i / 16] = static_cast<UINT16>(tx->encOutBuf[i / 16] | frame[i] << (i % 16)); }
    tx->sp = 1;
    g_vocoder.sent.push_back(std::move(frame));
}

// Bits of decoded octets, MSB first, after `skip` bits.
std::vector<std::uint8_t> MsbBitsOf(const std::vector<std::uint8_t>& bytes, unsigned skip, unsigned n)
{
    std::vector<std::uint8_t> bits(n);
    for (unsigned i = 0; i < n; ++i) { bits[i] = static_cast<std::uint8_t>((bytes[(i + skip) / 8] >> (7 - (i + skip) % 8)) & 1u); }
    return bits;
}

}  // namespace

namespace {
sim::test::TchDownlink::Codec CodecOf(bool half, bool amr)
{
    using Codec = sim::test::TchDownlink::Codec;
    if (amr) { return half ? Codec::AHS : Codec::AFS; }
    return half ? Codec::HR : Codec::FR;
}
}  // namespace

TchCell::TchCell(AirBench& bench, sim::test::ScriptedCell& cell, unsigned tn, bool half, unsigned sub,
                 std::optional<std::uint8_t> amrMode)
    : tn_(tn), half_(half), sub_(sub), amr_(amrMode), uplink_(cell), dl_(CodecOf(half, amrMode.has_value()), amrMode.value_or(0))
{
    // Clears an earlier cell's recordings and reseeds the generator, so the uplink bits repeat
    // from run to run.
    g_vocoder = Vocoder {};
    g_vocoder.bits = dl_.SpeechBits();
    pal_RegisterSpeechFifo(SpeechFifo);
    bench.Chip().Model<sim::ModulatorModel>().SetSink(this);
    cell.SetSlotScript(tn, [this](std::uint32_t fn) { return Downlink(fn); });
}

TchCell::~TchCell() { pal_RegisterSpeechFifo(nullptr); }

const std::vector<std::vector<std::uint8_t>>& TchCell::VocoderHeard() const { return g_vocoder.heard; }
const std::vector<std::vector<std::uint8_t>>& TchCell::VocoderSent() const { return g_vocoder.sent; }

unsigned TchCell::Phase(std::uint32_t fn) const
{
    // For example, timeslot 3 at full rate shifts by 39, so frame 51 has phase 12 and carries
    // SACCH. The shift is at most 91; adding 208 keeps the unsigned subtraction from going below
    // zero.
    const unsigned shift = half_ ? 26 * (tn_ / 2) + 13 * sub_ : 13 * tn_;
    return (fn % 104 + 208 - shift) % 104;
}

bool TchCell::Traffic(std::uint32_t fn) const
{
    const unsigned p = Phase(fn) % 26;
    if (p == kSacchPosition || p == 25) { return false; }
    if (!half_) { return true; }
    // Sub-channel 0 sends at even positions before the SACCH frame and odd ones after it.
    const bool even = p % 2 == 0;
    // Sub-channel 0 gets 0, 2 ... 10 and 13, 15 ... 23; sub-channel 1 gets 1, 3 ... 11 and 14, 16
    // ... 24.
    return (p < kSacchPosition) == (even == (sub_ == 0));
}

std::optional<sim::test::ScriptedCell::CodedBits> TchCell::Downlink(std::uint32_t fn)
{
    const unsigned phase = Phase(fn);
    if (phase % 26 == kSacchPosition) {
        if (sacchOff_) { return std::nullopt; }
        sim::test::L2Block sacch {};
        sacch[0] = order_[0];
        sacch[1] = order_[1];
        std::copy(sim::test::kFillFrame.begin(), sim::test::kFillFrame.end() - 2, sacch.begin() + 2);
        // Phases 12, 38, 64 and 90 select bursts 0 to 3. Each is coded afresh from order_, so the
        // four form one block only if order_ is unchanged throughout the period.
        return sim::test::XcchBlock(sacch)[phase / 26];
    }
    if (!Traffic(fn)) { return std::nullopt; }
    const bool sidFrame = fn % 104 >= 52 && fn % 104 <= 59;
    // Tested before generation, so a step muted from its first frame uses up no queued FACCH and
    // records no speech.
    if (dtx_ && !sidFrame) { return std::nullopt; }
    if (const auto it = bursts_.find(fn); it != bursts_.end()) { return it->second; }
    // A block step starts at every fourth traffic burst at full rate, every second at half rate,
    // from the multiframe's first one.
    unsigned index = 0;
    for (std::uint32_t f = fn - Phase(fn) % 26; f != fn; ++f) { index += Traffic(f) ? 1 : 0; }
    // A frame in mid-step with no stored burst stays silent, so transmission begins on a step
    // boundary.
    if (index % dl_.StepBursts() != 0) { return std::nullopt; }
    // The age is taken modulo the hyperframe, so bursts sent just before the wrap still count as
    // recent.
    std::erase_if(bursts_, [fn](const auto& e) { return (fn + kHyperframe - e.first) % kHyperframe > 104; });
    if (skipNext_) {
        skipNext_ = false;
        dl_.Skip();
    } else if (!facch_.empty()) {
        dl_.Facch(facch_.front());
        facch_.pop_front();
        skipNext_ = half_;   // a FACCH/H takes the next step's frame too
    } else {
        sentSpeech_.push_back(dl_.RandomSpeech(seed_++));
        dl_.Speech(sentSpeech_.back());
    }
    std::uint32_t f = fn;
    for (unsigned i = 0; i < dl_.StepBursts(); ++i, f = (f + 1) % kHyperframe) {
        while (!Traffic(f)) { f = (f + 1) % kHyperframe; }
        bursts_[f] = dl_.Burst(i);
    }
    return bursts_[fn];
}

std::vector<TchCell::UplinkBlock> TchCell::DecodeUplink() const
{
    std::vector<UplinkBlock> out;
    const auto& bursts = uplink_.Bursts();
    if (bursts.empty()) { return out; }
    // A block spans more bursts than the step between blocks, so successive blocks overlap. At
    // half rate speech needs four bursts, but a FACCH needs six.
    const unsigned span = half_ ? 6 : 8;
    for (std::uint32_t first = bursts.front().fn; first <= bursts.back().fn; ++first) {
        if (!Traffic(first)) { continue; }
        unsigned index = 0;
        for (std::uint32_t f = first - Phase(first) % 26; f != first; ++f) { index += Traffic(f) ? 1 : 0; }
        if (index % (half_ ? 2 : 4) != 0) { continue; }
        std::vector<std::uint32_t> fns;
        for (std::uint32_t f = first; fns.size() < span; ++f) {
            if (Traffic(f)) { fns.push_back(f); }
        }
        // This also drops the last steps, whose bursts run past the end of the recording.
        if (std::any_of(fns.begin(), fns.end(), [&](std::uint32_t f) { return uplink_.At(f, tn_) == nullptr; })) { continue; }
        if (amr_) {
            const std::uint8_t codecs[1] = {*amr_};
            const auto d = uplink_.DecodeTchAmr(half_, fns, tn_, codecs, false);
            UplinkBlock b {first, d.rc == 23, {}};
            if (d.rc == 23) {
                b.bits = d.data;
            } else if (d.rc > 0) {
                b.bits = dl_.AmrCodecOrder(MsbBitsOf(d.data, 0, dl_.SpeechBits()));
            }
            out.push_back(std::move(b));
            continue;
        }
        const sim::test::CellUplink::Decoded d = half_ ? uplink_.DecodeTchHr(fns, tn_) : uplink_.DecodeTchFr(fns, tn_, false);
        UplinkBlock b {first, d.rc == 23, {}};
        if (d.rc == 23) {
            b.bits = d.data;
        } else if (d.rc == (half_ ? 15 : 33)) {
            // The speech follows a prefix of 4 bits at full rate (4 + 260 = 33 octets) or 8 at
            // half rate (8 + 112 = 15 octets).
            b.bits = MsbBitsOf(d.data, half_ ? 8 : 4, half_ ? kHalfRateBits : kFullRateBits);
        }
        // A block that failed to decode is still listed, with empty bits, so it keeps its place in
        // the sequence.
        out.push_back(std::move(b));
    }
    return out;
}

std::vector<TchCell::SacchBlock> TchCell::DecodeUplinkSacch() const
{
    std::vector<SacchBlock> out;
    for (const auto& r : uplink_.Bursts()) {
        if (r.tn != tn_ || Phase(r.fn) != kSacchPosition) { continue; }
        const std::uint32_t fns[4] = {r.fn, r.fn + 26, r.fn + 52, r.fn + 78};
        // A period still lacking its fourth burst is left out; unlike in DecodeUplink(), so is a
        // block that fails to decode.
        if (uplink_.At(fns[3], tn_) == nullptr) { continue; }
        const auto d = uplink_.DecodeXcch(fns, tn_);
        if (d.rc >= 0) { out.push_back({r.fn, d.data}); }
    }
    return out;
}

}  // namespace l1_air
