/*
 * Turns payload octets and speech bits into 116-bit bursts by running libosmocoding's encoders on
 * one flat bit array and cutting it up. Control and packet blocks need no state: one call gives
 * four complete bursts. TchDownlink keeps bursts in flight in buffer_, and Speech and Facch shift
 * it by a step before the encoder lays the next block over it. A caller therefore reads the first
 * StepBursts() bursts after each step, before the next step drops them.
 */
#include "scripted_downlink.h"

#include <algorithm>
#include <random>

extern "C" {
#include <osmocom/codec/codec.h>
#include <osmocom/coding/gsm0503_coding.h>
}

namespace sim::test {
namespace {

constexpr unsigned kCsOctets[4] = {23, 34, 40, 54};
// Payload bits of each scheme. The octets above hold 0, 1, 5 and 1 bits more (CS-3: 8 * 40 - 315 =
// 5), which PacketOctets clears.
constexpr unsigned kCsBits[4] = {184, 271, 315, 431};

// libosmocoding takes AMR frames in class order; TS 26.101's tables map them to codec order.
const uint16_t* const kAmrOrder[8] = {gsm690_4_75_bitorder, gsm690_5_15_bitorder, gsm690_5_9_bitorder,
                                      gsm690_6_7_bitorder,  gsm690_7_4_bitorder,  gsm690_7_95_bitorder,
                                      gsm690_10_2_bitorder, gsm690_12_2_bitorder};
constexpr unsigned kAmrBits[8] = {95, 103, 118, 134, 148, 159, 204, 244};

// Bits MSB first into octets, after an optional leading nibble (the RTP formats' signature).
std::vector<std::uint8_t> PackMsb(const std::vector<std::uint8_t>& bits, unsigned nibble, unsigned octets)
{
    // Zeroed because the bits are only ORed in. The octets must have room for nibble and bits: 4 +
    // 260 = 264 bits fill 33 octets for FR, 4 + 244 = 248 fill 31 for EFR.
    std::vector<std::uint8_t> out(octets, 0);
    unsigned j = 0;
    if (nibble != 0) {
        out[0] = static_cast<std::uint8_t>(nibble << 4);
        j = 4;
    }
    for (std::uint8_t b : bits) {
        out[j / 8] |= static_cast<std::uint8_t>(b << (7 - j % 8));
        ++j;
    }
    return out;
}

void Split(const ubit_t* bits, CodedBurst* out, unsigned n)
{
    for (unsigned b = 0; b < n; ++b) { std::copy_n(bits + 116 * b, 116, out[b].begin()); }
}

}  // namespace

CodedBlock XcchBlock(std::span<const std::uint8_t, 23> l2)
{
    std::array<ubit_t, 4 * 116> bits {};
    gsm0503_xcch_encode(bits.data(), l2.data());
    CodedBlock block;
    Split(bits.data(), block.data(), 4);
    return block;
}

CodedBlock PdtchBlock(std::span<const std::uint8_t> octets)
{
    std::array<ubit_t, 4 * 116> bits {};
    gsm0503_pdtch_encode(bits.data(), octets.data(), static_cast<std::uint8_t>(octets.size()));
    CodedBlock block;
    Split(bits.data(), block.data(), 4);
    return block;
}

std::vector<std::uint8_t> PdtchPeerDecode(const CodedBlock& block)
{
    std::array<sbit_t, 4 * 116> soft {};
    // A soft bit carries the hard bit in its sign, negative for 1; the equal magnitudes give every
    // bit the same weight.
    for (unsigned i = 0; i < soft.size(); ++i) { soft[i] = block[i / 116][i % 116] ? -90 : 90; }
    std::array<std::uint8_t, 54> octets {};
    std::uint8_t usf = 0;
    int errors = 0, total = 0;
    const int n = gsm0503_pdtch_decode(octets.data(), soft.data(), &usf, &errors, &total);
    if (n <= 0) { return {}; }
    return std::vector<std::uint8_t>(octets.begin(), octets.begin() + n);
}

std::vector<std::uint8_t> PacketOctets(unsigned cs, std::uint8_t usf, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> octets(kCsOctets[cs & 3u]);
    for (auto& o : octets) { o = static_cast<std::uint8_t>(rng()); }
    octets[0] = static_cast<std::uint8_t>((octets[0] & ~7u) | (usf & 7u));
    const unsigned spare = 8 * kCsOctets[cs & 3u] - kCsBits[cs & 3u];
    // The spare bits are the top ones of the last octet: CS-3 keeps 0xFF >> 5 = 0x07, CS-1 keeps
    // all eight.
    octets.back() &= static_cast<std::uint8_t>(0xFFu >> spare);
    return octets;
}

std::optional<BlockPosition> PdchPosition(std::uint32_t fn)
{
    const std::uint32_t k = fn % 52;
    if (k % 13 == 12) { return std::nullopt; }
    // Takes out the gap frames already passed: frame 13 gives j = 12, burst 0 of block 3; frame
    // 65, one multiframe on, gives burst 0 of block 15.
    const std::uint32_t j = k - k / 13;
    return BlockPosition {fn / 52 * 12 + j / 4, static_cast<unsigned>(j % 4)};
}

std::optional<BlockPosition> TchfPosition(std::uint32_t fn)
{
    const std::uint32_t k = fn % 26;
    if (k == 12 || k == 25) { return std::nullopt; }
    // Only frame 12 can lie before a traffic frame, as 25 ends the multiframe: frame 24 gives j =
    // 23, burst 3 of block 5.
    const std::uint32_t j = k - (k > 12 ? 1 : 0);
    return BlockPosition {fn / 26 * 6 + j / 4, static_cast<unsigned>(j % 4)};
}

TchDownlink::TchDownlink(Codec codec, std::uint8_t amrMode)
    : codec_(codec), amrMode_(amrMode), half_(codec == Codec::HR || codec == Codec::AHS)
{
}

unsigned TchDownlink::SpeechBits() const
{
    switch (codec_) {
    case Codec::FR: return 260;
    case Codec::EFR: return 244;
    case Codec::HR: return 112;
    case Codec::AFS:
    case Codec::AHS: return kAmrBits[amrMode_ & 7u];
    }
    return 0;
}

std::vector<std::uint8_t> TchDownlink::RandomSpeech(std::uint32_t seed) const
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bits(SpeechBits());
    for (auto& b : bits) { b = rng() & 1u; }
    return bits;
}

std::vector<std::uint8_t> TchDownlink::AmrCodecOrder(const std::vector<std::uint8_t>& classBits) const
{
    const unsigned n = kAmrBits[amrMode_ & 7u];
    std::vector<std::uint8_t> codec(n, 0);
    // Inverse of the reordering in Speech. Class bits missing at the end leave their codec bits 0.
    for (unsigned i = 0; i < n && i < classBits.size(); ++i) { codec[kAmrOrder[amrMode_ & 7u][i]] = classBits[i]; }
    return codec;
}

// The interleaving spans 8 bursts (full rate; 6 for a half-rate FACCH, 4 for its speech); each
// step sends the oldest bursts, and the next block's bits join the ones left in flight.
void TchDownlink::Shift()
{
    const unsigned step = StepBursts();
    const unsigned span = half_ ? 6 : 8;
    // Full rate moves bursts 4-7 to 0-3, half rate 2-5 to 0-3.
    for (unsigned b = 0; b + step < span; ++b) { buffer_[b] = buffer_[b + step]; }
    // The moved bursts' old places still hold copies, which would otherwise mix with the block
    // that starts there.
    for (unsigned b = span - step; b < span; ++b) { buffer_[b].fill(0); }
}

void TchDownlink::Speech(const std::vector<std::uint8_t>& codecBits)
{
    Shift();
    std::array<ubit_t, 8 * 116> bits {};
    // The encoder writes just the new speech block's share of a burst, so the bits in flight go in
    // first and come back beside it.
    for (unsigned b = 0; b < 8; ++b) { std::copy(buffer_[b].begin(), buffer_[b].end(), bits.begin() + 116 * b); }
    const unsigned n = SpeechBits();
    switch (codec_) {
    case Codec::FR:
    case Codec::EFR: {
        const bool efr = codec_ == Codec::EFR;
        const std::vector<std::uint8_t> rtp = PackMsb(codecBits, efr ? 0xC : 0xD, efr ? GSM_EFR_BYTES : GSM_FR_BYTES);
        gsm0503_tch_fr_encode(bits.data(), rtp.data(), static_cast<int>(rtp.size()), 1);
        break;
    }
    case Codec::HR: {
        std::vector<std::uint8_t> frame = PackMsb(codecBits, 0, GSM_HR_BYTES);
        frame.insert(frame.begin(), 0x00);   // RFC 5993's ToC: good speech
        gsm0503_tch_hr_encode(bits.data(), frame.data(), static_cast<int>(frame.size()));
        break;
    }
    case Codec::AFS:
    case Codec::AHS: {
        std::vector<std::uint8_t> cls(n);
        // codecBits must hold at least SpeechBits() entries, since the table reaches all over the
        // frame.
        for (unsigned i = 0; i < n; ++i) { cls[i] = codecBits[kAmrOrder[amrMode_ & 7u][i]]; }
        std::vector<std::uint8_t> frame = PackMsb(cls, 0, (n + 7) / 8);
        std::uint8_t codecs[1] = {amrMode_};
        if (codec_ == Codec::AFS) {
            gsm0503_tch_afs_encode(bits.data(), frame.data(), static_cast<int>(frame.size()), 0, codecs, 1, 0, 0);
        } else {
            gsm0503_tch_ahs_encode(bits.data(), frame.data(), static_cast<int>(frame.size()), 0, codecs, 1, 0, 0);
        }
        break;
    }
    }
    Split(bits.data(), buffer_.data(), 8);
}

void TchDownlink::Facch(std::span<const std::uint8_t, 23> l2)
{
    Shift();
    std::array<ubit_t, 8 * 116> bits {};
    for (unsigned b = 0; b < 8; ++b) { std::copy(buffer_[b].begin(), buffer_[b].end(), bits.begin() + 116 * b); }
    // The length 23 is what makes the encoder take the octets as a FACCH block; Speech passes
    // frame sizes to the same functions.
    if (half_) {
        gsm0503_tch_hr_encode(bits.data(), l2.data(), 23);
    } else {
        gsm0503_tch_fr_encode(bits.data(), l2.data(), 23, 1);
    }
    Split(bits.data(), buffer_.data(), 8);
}

}  // namespace sim::test
