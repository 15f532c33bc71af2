/*
 * Decodes downlink speech frames to PCM and encodes PCM to uplink frames, with opencore-amrnb for
 * AMR and EFR and libgsm for full rate, where libosmocodec conceals lost frames. Both directions
 * first resolve the mode word through ModeOf(), then move the bits between the VoC's frame words
 * and the library's byte layout. The codec handles live in State and keep their history from frame
 * to frame, so frames must come in order; Reset() starts afresh. State also remembers the last
 * codec and mode, which stand in when a frame names none.
 */
#include "voc_speech_codecs.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <gsm.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <osmocom/codec/codec.h>
#include <osmocom/codec/ecu.h>
}

#include "sim/models/voc_speech_program.h"

namespace sim::voc_speech {
namespace {

enum class Codec { None, Amr, AmrStorage, Fr, Hr, Efr };

struct ModeInfo {
    Codec codec;
    unsigned decodeRate;   // AMR rate 0-7 (4.75 to 12.2 kbit/s); EFR: 7
    unsigned encodeRate;
};

// AMR words carry the encoder's rate in bits 4-6 and the decoder's in bits 0-3, where 0xF means
// the encoder's (0x000F: 4.75 kbit/s both ways, 0x0077: 12.2, 0x0000: 4.75 as the voice service's
// loop test writes it).
constexpr std::uint16_t kAmrWordMask = 0xFF80;
constexpr unsigned kAmrSameRate = 0xF;
constexpr unsigned kStorageSid = 8;
constexpr unsigned kStorageNoData = 15;

// Splits a mode word into codec and rates, the fixed words being tested before the AMR pattern. As
// AMR, 0x0025 encodes at rate 2 and decodes at rate 5; a decoder field of 8 to 14 gives None.
ModeInfo ModeOf(std::uint16_t word)
{
    if (word == kModeFr) { return {Codec::Fr, 0, 0}; }
    if (word == kModeHr) { return {Codec::Hr, 0, 0}; }
    if (word == kModeEfr) { return {Codec::Efr, 7, 7}; }
    if ((word & ~7u) == kModeStorage) { return {Codec::AmrStorage, word & 7u, word & 7u}; }
    // A storage file's comfort-noise (SID) and NO_DATA frames decode as such; they name no rate
    // to encode at, so an encode on their word takes the lowest.
    if (word == kModeStorage + kStorageSid || word == kModeStorage + kStorageNoData) {
        // The decode rate here is a frame type, 8 or 15, not a speech rate. Decode() puts it in
        // the storage header as it is and must not index the AMR tables with it.
        return {Codec::AmrStorage, unsigned {word} - kModeStorage, 0};
    }
    if ((word & kAmrWordMask) == 0) {
        const unsigned encode = (word >> 4) & 7u, decode = word & 0xFu;
        if (decode == kAmrSameRate) { return {Codec::Amr, encode, encode}; }
        if (decode < 8) { return {Codec::Amr, decode, encode}; }
    }
    return {Codec::None, 0, 0};
}

// TS 26.101 class order of each AMR rate: entry i is the parameter-order bit sent as bit i.
const std::uint16_t* const kAmrOrder[8] = {gsm690_4_75_bitorder, gsm690_5_15_bitorder, gsm690_5_9_bitorder,
                                           gsm690_6_7_bitorder,  gsm690_7_4_bitorder,  gsm690_7_95_bitorder,
                                           gsm690_10_2_bitorder, gsm690_12_2_bitorder};

// Storage-frame types beyond the speech rates.
constexpr unsigned kFtSid = 8;
constexpr unsigned kFtNoData = 15;
constexpr std::uint8_t kTocQuality = 0x04;
constexpr unsigned kSidStiBit = 35;             // after the comfort-noise parameters
constexpr unsigned kSidModeBit = 36;            // 3-bit mode indication, least significant bit first
constexpr std::size_t kStorageBytes = 64;       // room for any frame the decoder reads
constexpr std::uint8_t kFrMagic = 0xD0;
constexpr unsigned kFrMagicBits = 4;

// The half-rate muted frame, as the physical layer sends it when the codec has nothing.
constexpr std::array<std::uint16_t, 8> kHrMutedFrame {0x2C80, 0x9771, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x2D41};

// Frame words number bits from the least significant end: bit 20 is bit 4 of word 1.
unsigned BitLsb(const FrameWords& w, unsigned i) { return (w[i >> 4] >> (i & 15u)) & 1u; }
void PutLsb(FrameWords& w, unsigned i, unsigned v)
{
    const auto m = static_cast<std::uint16_t>(1u << (i & 15u));
    w[i >> 4] = static_cast<std::uint16_t>(v ? (w[i >> 4] | m) : (w[i >> 4] & ~m));
}
// Library frames number bits from the top of each byte: bit 10 is mask 0x20 of byte 1. Copying
// between the two orders therefore goes bit by bit.
unsigned BitMsb(const std::uint8_t* b, unsigned i) { return (b[i >> 3] >> (7u - (i & 7u))) & 1u; }
void PutMsb(std::uint8_t* b, unsigned i, unsigned v)
{
    const auto m = static_cast<std::uint8_t>(0x80u >> (i & 7u));
    b[i >> 3] = static_cast<std::uint8_t>(v ? (b[i >> 3] | m) : (b[i >> 3] & ~m));
}
// The frame words as the bytes a file's frame was copied in as (little-endian words).
std::uint8_t FrameByte(const FrameWords& w, unsigned k) { return static_cast<std::uint8_t>(w[k / 2] >> (8 * (k % 2))); }
// Even bytes are the low half of a word: byte 3 is the high half of word 1. The other half is
// kept.
void PutFrameByte(FrameWords& w, unsigned k, std::uint8_t v)
{
    const unsigned shift = 8 * (k % 2);
    w[k / 2] = static_cast<std::uint16_t>((w[k / 2] & ~(0xFFu << shift)) | (static_cast<unsigned>(v) << shift));
}

using Storage = std::array<std::uint8_t, kStorageBytes>;

Storage NoDataFrame()
{
    Storage s {};
    // The header byte has the frame type in bits 3-6 and the quality bit below: type 15 gives
    // 0x7C.
    s[0] = static_cast<std::uint8_t>(kFtNoData << 3 | kTocQuality);
    return s;
}

// A parameter-order speech frame of AMR rate m as a storage frame (class order).
Storage SpeechFrame(const FrameWords& w, unsigned m)
{
    Storage s {};
    s[0] = static_cast<std::uint8_t>(m << 3 | kTocQuality);
    // The payload starts after the header byte. Encode() undoes the same mapping with PutLsb(), so
    // both use one order table.
    for (unsigned i = 0; i < kAmrBits[m]; ++i) { PutMsb(s.data() + 1, i, BitLsb(w, kAmrOrder[m][i])); }
    return s;
}

// Builds a comfort-noise frame. Its parameter bits keep their order, unlike speech bits; then come
// the update flag and the rate, low bit first: rate 6 is sent as 0, 1, 1.
Storage SidFrame(const FrameWords& w, unsigned m, bool update)
{
    Storage s {};
    s[0] = static_cast<std::uint8_t>(kFtSid << 3 | kTocQuality);
    for (unsigned i = 0; i < kAmrSidBits; ++i) { PutMsb(s.data() + 1, i, BitLsb(w, i)); }
    PutMsb(s.data() + 1, kSidStiBit, update ? 1u : 0u);
    for (unsigned b = 0; b < 3; ++b) { PutMsb(s.data() + 1, kSidModeBit + b, (m >> b) & 1u); }
    return s;
}

bool GoodType(std::uint16_t type) { return type == kRxSpeechGood || type == kRxSpeechDegraded; }
bool SidType(std::uint16_t type) { return type == kRxSidFirst || type == kRxSidUpdate || type == kRxSidBad; }

}  // namespace

// Owns the library handles but has no destructor of its own: whoever holds it must pair Open()
// with Close().
struct SpeechCodecs::State {
    std::function<void(const std::string&)> trace;
    void* amrDec = nullptr;
    void* amrEnc = nullptr;
    // Has to match the setting amrEnc was opened with, since AmrEncoderWithDtx() compares against
    // it.
    bool amrEncDtx = false;
    gsm frDec = nullptr;
    gsm frEnc = nullptr;
    osmo_ecu_state* frEcu = nullptr;
    Codec lastDecoded = Codec::None;
    Codec lastEncoded = Codec::None;
    std::uint16_t lastEncMode = kModeNone;
    // Limits the SID trace to one line for the object's life; Reset() leaves it set.
    bool sidTraced = false;

    // Overwrites the handles, so an earlier set must have been closed first.
    void Open()
    {
        amrDec = Decoder_Interface_init();
        amrEnc = Encoder_Interface_init(amrEncDtx ? 1 : 0);
        frDec = gsm_create();
        frEnc = gsm_create();
        frEcu = osmo_ecu_init(nullptr, OSMO_ECU_CODEC_FR);
    }
    void Close()
    {
        if (amrDec != nullptr) { Decoder_Interface_exit(amrDec); }
        if (amrEnc != nullptr) { Encoder_Interface_exit(amrEnc); }
        if (frDec != nullptr) { gsm_destroy(frDec); }
        if (frEnc != nullptr) { gsm_destroy(frEnc); }
        if (frEcu != nullptr) { osmo_ecu_destroy(frEcu); }
        amrDec = amrEnc = nullptr;
        frDec = frEnc = nullptr;
        frEcu = nullptr;
    }
    // The library takes DTX only when an encoder is opened, so a change means a new encoder and
    // the loss of its history. With no change the encoder is kept.
    void AmrEncoderWithDtx(bool dtx)
    {
        if (dtx == amrEncDtx) { return; }
        Encoder_Interface_exit(amrEnc);
        amrEncDtx = dtx;
        amrEnc = Encoder_Interface_init(dtx ? 1 : 0);
    }
    void Entering(Codec codec, Codec& last)
    {
        // Tested before last is updated, because last refers to one of these two fields. The trace
        // comes once when half rate begins, not again when the other direction joins in.
        if (codec == Codec::Hr && lastDecoded != Codec::Hr && lastEncoded != Codec::Hr) {
            trace("half rate: no decoder or encoder here; silence decoded, the muted frame encoded");
        }
        last = codec;
    }
    void SidWithoutComfortNoise(const char* codec)
    {
        if (sidTraced) { return; }
        sidTraced = true;
        trace(std::string(codec) + " SID frame: no comfort noise from its parameters; concealed as a lost frame");
    }

    void DecodeAmr(const Storage& s, bool bfi, Pcm& out) { Decoder_Interface_Decode(amrDec, s.data(), out.data(), bfi ? 1 : 0); }

    void DecodeFr(const FrameWords& w, bool good, Pcm& out)
    {
        std::uint8_t frame[GSM_FR_BYTES] = {};
        // The signature fills the top four bits of the first byte, so the speech bits start at bit
        // 4. libgsm refuses a frame without it.
        frame[0] = kFrMagic;
        for (unsigned i = 0; i < kFrBits; ++i) { PutMsb(frame, kFrMagicBits + i, BitLsb(w, i)); }
        std::uint8_t substitute[GSM_FR_BYTES] = {};
        const std::uint8_t* play = frame;
        (void)osmo_ecu_frame_in(frEcu, !good, frame, GSM_FR_BYTES);
        // The concealment unit has been given this frame, good or bad, so its idea of the last
        // good frame is current before a substitute is asked for.
        if (!good) {
            // After repeating the last good frame the ECU mutes with an all-zero frame, which the
            // decoder would not render as silence: it is played as the silence it stands for.
            if (osmo_ecu_frame_out(frEcu, substitute) != GSM_FR_BYTES ||
                std::all_of(substitute + 1, substitute + GSM_FR_BYTES, [](std::uint8_t b) { return b == 0; })) {
                // The decoder is not run here, so its history stays at the last frame it played.
                out.fill(0);
                return;
            }
            play = substitute;
        }
        if (gsm_decode(frDec, const_cast<std::uint8_t*>(play), out.data()) != 0) { out.fill(0); }
    }
};

SpeechCodecs::SpeechCodecs(std::function<void(const std::string&)> trace) : s_(std::make_unique<State>())
{
    // Must hold a callable: it is invoked without a test, and an empty std::function throws.
    s_->trace = std::move(trace);
    s_->Open();
}

SpeechCodecs::~SpeechCodecs() { s_->Close(); }

void SpeechCodecs::Reset()
{
    s_->Close();
    // Cleared before Open(), which opens the encoder by this flag.
    s_->amrEncDtx = false;
    s_->lastDecoded = s_->lastEncoded = Codec::None;
    s_->lastEncMode = kModeNone;
    s_->Open();
}

void SpeechCodecs::Decode(const DownlinkFrame& in, Pcm& out)
{
    State& s = *s_;
    ModeInfo info = ModeOf(in.mode);
    // Silence is the default: half rate, and a missing frame before any codec has run, leave it
    // so.
    out.fill(0);
    if (info.codec == Codec::None) {   // no frame: conceal on the codec the call runs
        switch (s.lastDecoded) {
        case Codec::Amr:
        case Codec::AmrStorage:
        case Codec::Efr: s.DecodeAmr(NoDataFrame(), false, out); break;
        // The bits are passed only as a bad frame; what is heard comes from the concealment unit.
        case Codec::Fr:  s.DecodeFr(in.bits, false, out); break;
        default:         break;
        }
        return;
    }
    s.Entering(info.codec, s.lastDecoded);
    const std::uint16_t type = in.type;
    switch (info.codec) {
    case Codec::Amr:
        if (type == kRxSidFirst || type == kRxSidUpdate) {
            // A damaged comfort-noise frame becomes NO_DATA, so its parameters never reach the
            // decoder.
            s.DecodeAmr(in.bfi ? NoDataFrame() : SidFrame(in.bits, info.decodeRate, type == kRxSidUpdate), false, out);
        } else if (type == kRxOnset || type == kRxSidBad || type == kRxNoData) {
            s.DecodeAmr(NoDataFrame(), false, out);
        } else {
            // Any type not handled above still goes through as speech, but marked bad unless it is
            // good or degraded.
            s.DecodeAmr(SpeechFrame(in.bits, info.decodeRate), in.bfi || !GoodType(type), out);
        }
        break;
    case Codec::AmrStorage: {
        Storage st {};
        for (unsigned k = 0; k < 2 * kFrameBufWords; ++k) { st[k] = FrameByte(in.bits, k); }
        // The copied header byte is replaced by one built from the mode word, so the word alone
        // decides the frame type: rate 7 gives 0x3C.
        st[0] = static_cast<std::uint8_t>(info.decodeRate << 3 | kTocQuality);
        s.DecodeAmr(st, in.bfi || !GoodType(type), out);
        break;
    }
    case Codec::Efr:
        if (in.sid != 0 || SidType(type)) {
            s.SidWithoutComfortNoise("EFR");
            s.DecodeAmr(NoDataFrame(), false, out);
        } else if (type == kRxOnset || type == kRxNoData) {
            s.DecodeAmr(NoDataFrame(), false, out);
        } else {
            s.DecodeAmr(SpeechFrame(in.bits, info.decodeRate), in.bfi || !GoodType(type), out);
        }
        break;
    case Codec::Fr:
        if (in.sid != 0 || SidType(type)) { s.SidWithoutComfortNoise("FR"); }
        // A SID frame counts as lost even if received well, so DecodeFr() conceals it instead of
        // playing its bits as speech.
        s.DecodeFr(in.bits, GoodType(type) && !in.bfi && in.sid == 0, out);
        break;
    case Codec::Hr:
    case Codec::None: break;
    }
}

// Takes the samples by value, so the non-const pointer that gsm_encode wants never reaches the
// caller's buffer. With no mode now or earlier, the result is an empty NO_DATA frame.
UplinkFrame SpeechCodecs::Encode(std::uint16_t mode, bool dtx, Pcm in)
{
    State& s = *s_;
    UplinkFrame f {kModeNone, kTxNoData, false, {}};
    ModeInfo info = ModeOf(mode);
    if (info.codec == Codec::None) {   // no downlink frame yet: the mode of the last one
        mode = s.lastEncMode;
        info = ModeOf(mode);
        if (info.codec == Codec::None) { return f; }
    }
    s.lastEncMode = mode;
    s.Entering(info.codec, s.lastEncoded);
    std::uint8_t out[kStorageBytes] = {};
    switch (info.codec) {
    case Codec::Amr:
    case Codec::AmrStorage:
    case Codec::Efr: {
        // EFR is encoded without DTX whatever the caller asks, so a switch between it and AMR with
        // DTX reopens the encoder.
        s.AmrEncoderWithDtx(dtx && info.codec != Codec::Efr);
        const int n = Encoder_Interface_Encode(s.amrEnc, static_cast<enum Mode>(info.encodeRate), in.data(), out, 0);
        // The encoder's own header tells what it made: 0x3C is speech at rate 7, 0x44 a SID frame.
        const unsigned ft = (out[0] >> 3) & 0xFu;
        // The uplink names its rate by the usual word of that rate.
        f.mode = info.codec == Codec::Amr ? kModeAmr[info.encodeRate] : mode;
        // Within a SID frame the flag after the parameters separates an update from the first one.
        f.type = ft <= 7 ? kTxSpeech : ft == kFtSid ? (BitMsb(out + 1, kSidStiBit) ? kTxSidUpdate : kTxSidFirst) : kTxNoData;
        f.speech = ft <= 7;
        if (info.codec == Codec::AmrStorage) {
            // Storage frames keep the encoder's bytes, header included, cut to what the frame
            // words hold.
            for (int k = 0; k < n && k < static_cast<int>(2 * kFrameBufWords); ++k) {
                PutFrameByte(f.bits, static_cast<unsigned>(k), out[k]);
            }
        } else if (ft <= 7) {
            for (unsigned i = 0; i < kAmrBits[ft]; ++i) { PutLsb(f.bits, kAmrOrder[ft][i], BitMsb(out + 1, i)); }
        } else if (ft == kFtSid) {
            for (unsigned i = 0; i < kAmrSidBits; ++i) { PutLsb(f.bits, i, BitMsb(out + 1, i)); }
        }
        break;
    }
    case Codec::Fr: {
        gsm_encode(s.frEnc, in.data(), out);
        // Skips the four signature bits that libgsm puts first, the reverse of DecodeFr().
        for (unsigned i = 0; i < kFrBits; ++i) { PutLsb(f.bits, i, BitMsb(out, kFrMagicBits + i)); }
        f.mode = mode;
        f.type = kTxSpeech;
        f.speech = true;
        break;
    }
    case Codec::Hr:
        // The input samples are not used, and f.speech stays false although the type says speech.
        std::copy(kHrMutedFrame.begin(), kHrMutedFrame.end(), f.bits.begin());
        f.mode = mode;
        f.type = kTxSpeech;
        break;
    case Codec::None: break;
    }
    return f;
}

}  // namespace sim::voc_speech
