// Every coding type against libosmocoding: our encoder's bursts equal its bursts, and our
// decoder recovers the payload from its bursts, clean and with noise, with the same CRC verdict
// and bit-error count.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

extern "C" {
#include <osmocom/codec/codec.h>
#include <osmocom/coding/gsm0503_coding.h>
}

#include "osmo_peer.h"
#include "sim/chip.h"
#include "spp_coding.h"

namespace spp_test {
namespace {

// One block as both sides see it.
struct Sample {
    std::vector<uint8_t> bursts;     // libosmocoding's bursts, 116 bits each
    std::vector<UINT32> in;          // our encoder's input block
    std::vector<uint8_t> payload;    // what our decoder must give back (bits)
    UINT8 usf = 0;
    UINT8 inband = 0;
};

struct PeerDecode {
    bool good = false;
    std::vector<uint8_t> payload;    // in our output's bit layout
    int errors = 0;
};

struct Channel {
    const char* name;
    UINT16 mode;
    UINT8 kind;
    UINT8 codecMode;
    UINT8 itlv;
    unsigned bursts;          // bursts of one block
    unsigned depth;           // interleaving buffer positions
    bool compareErrors;       // libosmocoding counts bit errors as we do
    bool weakCheck;           // a 3- or 6-bit check, passed by chance by 1 wrong block in 8 or 64
    bool uncoded;             // CS-4: no error correction at all
    std::function<Sample(std::mt19937&)> make;
    std::function<PeerDecode(std::vector<int8_t>&)> peerDecode;
    std::function<unsigned(unsigned burst)> flags;   // stealing flags our transmitter adds
};

// ---- Payload layouts.
std::vector<uint8_t> LsbBits(const std::vector<uint8_t>& bytes, unsigned n)
{
    std::vector<UINT32> w = WordsFromBytes(bytes);
    return WordBits(w.data(), n);
}

std::vector<uint8_t> RandomBits(std::mt19937& rng, unsigned n)
{
    std::vector<uint8_t> bits(n);
    for (auto& b : bits) { b = rng() & 1u; }
    return bits;
}

std::vector<UINT32> PackLsb(const std::vector<uint8_t>& bits)
{
    std::vector<UINT32> w(bits.size() / 32 + 2, 0);
    for (size_t i = 0; i < bits.size(); ++i) { w[i / 32] |= UINT32{bits[i]} << (i % 32); }
    return w;
}

std::vector<uint8_t> PackMsb(const std::vector<uint8_t>& bits, unsigned nibble, unsigned bytes)
{
    std::vector<uint8_t> out(bytes, 0);
    unsigned j = 0;
    if (nibble != 0) { out[0] = static_cast<uint8_t>(nibble << 4); j = 4; }
    for (uint8_t b : bits) { out[j / 8] |= static_cast<uint8_t>(b << (7 - j % 8)); ++j; }
    return out;
}

// ---- Control and packet blocks.
constexpr unsigned kCsBytes[4] = {23, 34, 40, 54};
constexpr unsigned kCsBits[4] = {184, 271, 315, 431};
constexpr unsigned kCsFlags[4] = {0xFF, 0x13, 0x84, 0x68};

Channel Packet(unsigned cs)
{
    Channel c{};
    c.name = cs == 0 ? "CS-1" : cs == 1 ? "CS-2" : cs == 2 ? "CS-3" : "CS-4";
    c.mode = static_cast<UINT16>(cs << SPP_MODE_CS_SHIFT);
    c.itlv = SPP_ITLV_BLOCK;
    c.bursts = 4;
    c.depth = 4;
    c.compareErrors = cs == 0;   // it counts the punctured bits of CS-2/CS-3 too
    c.uncoded = cs == 3;
    c.make = [cs](std::mt19937& rng) {
        Sample s;
        std::vector<uint8_t> l2 = RandomBytes(rng, kCsBytes[cs]);
        if (cs > 0) { l2.back() &= static_cast<uint8_t>(0xFFu >> (8 * kCsBytes[cs] - kCsBits[cs])); }
        s.bursts.resize(4 * kOsmoBurst);
        EXPECT_GE(gsm0503_pdtch_encode(s.bursts.data(), l2.data(), static_cast<uint8_t>(l2.size())), 0);
        s.in = WordsFromBytes(l2);
        s.payload = LsbBits(l2, kCsBits[cs]);
        s.usf = l2[0] & 7u;
        return s;
    };
    c.peerDecode = [cs](std::vector<int8_t>& sb) {
        PeerDecode d;
        uint8_t l2[54] = {};
        uint8_t usf = 0;
        int n = 0, total = 0;
        d.good = gsm0503_pdtch_decode(l2, sb.data(), &usf, &n, &total) == static_cast<int>(kCsBytes[cs]);
        d.payload = LsbBits(std::vector<uint8_t>(l2, l2 + 54), kCsBits[cs]);
        d.errors = n;
        return d;
    };
    c.flags = [cs](unsigned b) { return (kCsFlags[cs] >> (2 * b)) & 3u; };
    return c;
}

// ---- FACCH: a control block stealing a traffic block (TS 45.003 4.2, 4.3): xCCH coding,
// interleaved over 8 (full rate) or 6 (half rate) bursts, stealing flags set by the sender.
Channel Facch(bool half)
{
    Channel c{};
    c.name = half ? "FACCH/H" : "FACCH/F";
    c.mode = 0;
    c.itlv = half ? SPP_ITLV_FACCH_H : SPP_ITLV_TCH_F;
    c.bursts = half ? 6 : 8;
    c.depth = half ? 6 : 8;
    c.compareErrors = true;
    c.make = [half](std::mt19937& rng) {
        Sample s;
        std::vector<uint8_t> l2 = RandomBytes(rng, 23);
        s.bursts.assign((half ? 6 : 8) * kOsmoBurst, 0);
        const int rc = half ? gsm0503_tch_hr_encode(s.bursts.data(), l2.data(), 23)
                            : gsm0503_tch_fr_encode(s.bursts.data(), l2.data(), 23, 1);
        EXPECT_GE(rc, 0);
        s.in = WordsFromBytes(l2);
        s.payload = LsbBits(l2, 184);
        return s;
    };
    c.peerDecode = [half](std::vector<int8_t>& sb) {
        PeerDecode d;
        uint8_t l2[33] = {};
        int n = 0, total = 0;
        const int len = half ? gsm0503_tch_hr_decode(l2, sb.data(), 0, &n, &total)
                             : gsm0503_tch_fr_decode(l2, sb.data(), 1, 0, &n, &total);
        d.good = len == 23;
        d.payload = LsbBits(std::vector<uint8_t>(l2, l2 + 23), 184);
        d.errors = n;
        return d;
    };
    // The block's even bits ride in the first half of its bursts, which flag it with the upper
    // flag; its odd bits in the second half, flagged by the lower one (full rate: 4 and 4
    // bursts, half rate: 4 and 4 of 6, the middle two carrying both).
    c.flags = [half](unsigned b) {
        const unsigned even = half ? 4 : 4;
        const unsigned oddFrom = half ? 2 : 4;
        return (b < even ? 2u : 0u) | (b >= oddFrom ? 1u : 0u);
    };
    return c;
}

// ---- Full-rate and enhanced full-rate speech (RTP order is the codec order).
Channel FullRate(bool efr)
{
    Channel c{};
    c.name = efr ? "TCH/EFS" : "TCH/FS";
    c.mode = efr ? 0x14 : 0x04;
    c.itlv = SPP_ITLV_TCH_F;
    c.bursts = 8;
    c.depth = 8;
    c.compareErrors = true;
    c.weakCheck = true;
    const unsigned bits = efr ? 244 : 260;
    c.make = [efr, bits](std::mt19937& rng) {
        Sample s;
        s.payload = RandomBits(rng, bits);
        std::vector<uint8_t> rtp = PackMsb(s.payload, efr ? 0xC : 0xD, efr ? GSM_EFR_BYTES : GSM_FR_BYTES);
        s.bursts.assign(8 * kOsmoBurst, 0);
        EXPECT_GE(gsm0503_tch_fr_encode(s.bursts.data(), rtp.data(), static_cast<int>(rtp.size()), 1), 0);
        s.in = PackLsb(s.payload);
        return s;
    };
    c.peerDecode = [efr, bits](std::vector<int8_t>& sb) {
        PeerDecode d;
        uint8_t rtp[33] = {};
        int n = 0, total = 0;
        const int len = gsm0503_tch_fr_decode(rtp, sb.data(), 1, efr ? 1 : 0, &n, &total);
        d.good = len == (efr ? GSM_EFR_BYTES : GSM_FR_BYTES);
        d.payload = MsbBits(rtp, 4, bits);
        d.errors = n;
        return d;
    };
    c.flags = [](unsigned) { return 0u; };
    return c;
}

Channel HalfRate()
{
    Channel c{};
    c.name = "TCH/HS";
    c.mode = 0x05;
    c.itlv = SPP_ITLV_TCH_H;
    c.bursts = 4;
    c.depth = 6;
    c.compareErrors = true;
    c.weakCheck = true;
    c.make = [](std::mt19937& rng) {
        Sample s;
        s.payload = RandomBits(rng, 112);
        // RFC 5993 framing: a ToC octet (0: good speech) before the 14 octets.
        std::vector<uint8_t> frame = PackMsb(s.payload, 0, GSM_HR_BYTES);
        frame.insert(frame.begin(), 0x00);
        s.bursts.assign(4 * kOsmoBurst, 0);
        EXPECT_GE(gsm0503_tch_hr_encode(s.bursts.data(), frame.data(), GSM_HR_BYTES + 1), 0);
        s.in = PackLsb(s.payload);
        return s;
    };
    c.peerDecode = [](std::vector<int8_t>& sb) {
        PeerDecode d;
        uint8_t frame[GSM_HR_BYTES + 1] = {};
        int n = 0, total = 0;
        const int len = gsm0503_tch_hr_decode(frame, sb.data(), 0, &n, &total);
        d.good = len == GSM_HR_BYTES + 1;
        d.payload = MsbBits(frame + 1, 0, 112);
        d.errors = n;
        return d;
    };
    c.flags = [](unsigned) { return 0u; };
    return c;
}

// ---- AMR: libosmocoding takes the frame in class order, the codec order is TS 26.101's.
const uint16_t* const kAmrOrder[8] = {gsm690_4_75_bitorder, gsm690_5_15_bitorder, gsm690_5_9_bitorder,
                                      gsm690_6_7_bitorder,  gsm690_7_4_bitorder,  gsm690_7_95_bitorder,
                                      gsm690_10_2_bitorder, gsm690_12_2_bitorder};
constexpr unsigned kAmrBits[8] = {95, 103, 118, 134, 148, 159, 204, 244};

Channel Amr(bool half, UINT8 mode)
{
    Channel c{};
    static std::string names[2][8];
    names[half][mode] = std::string(half ? "AHS mode " : "AFS mode ") + std::to_string(mode);
    c.name = names[half][mode].c_str();
    c.mode = half ? 0x25 : 0x24;
    c.kind = half ? 6 : 3;
    c.codecMode = mode;
    c.itlv = half ? SPP_ITLV_TCH_H : SPP_ITLV_TCH_F;
    c.bursts = half ? 4 : 8;
    c.depth = half ? 6 : 8;
    c.compareErrors = true;
    c.weakCheck = true;
    const unsigned bits = kAmrBits[mode];
    const unsigned bytes = (bits + 7) / 8;
    c.make = [half, mode, bits, bytes](std::mt19937& rng) {
        Sample s;
        s.payload = RandomBits(rng, bits);   // codec order
        std::vector<uint8_t> cls(bits);
        for (unsigned i = 0; i < bits; ++i) { cls[i] = s.payload[kAmrOrder[mode][i]]; }
        std::vector<uint8_t> frame = PackMsb(cls, 0, bytes);
        s.inband = rng() & 3u;
        uint8_t codecs[4] = {mode, mode, mode, mode};
        s.bursts.assign((half ? 4 : 8) * kOsmoBurst, 0);
        const int rc = half ? gsm0503_tch_ahs_encode(s.bursts.data(), frame.data(), static_cast<int>(bytes), 0, codecs, 4, s.inband, 0)
                            : gsm0503_tch_afs_encode(s.bursts.data(), frame.data(), static_cast<int>(bytes), 0, codecs, 4, s.inband, 0);
        EXPECT_GE(rc, 0);
        s.in = PackLsb(s.payload);
        return s;
    };
    c.peerDecode = [half, mode, bits, bytes](std::vector<int8_t>& sb) {
        PeerDecode d;
        uint8_t frame[32] = {}, codecs[4] = {mode, mode, mode, mode}, ft = 0, cmr = 0;
        int n = 0, total = 0;
        const int len = half ? gsm0503_tch_ahs_decode(frame, sb.data(), 0, 0, codecs, 4, &ft, &cmr, &n, &total)
                             : gsm0503_tch_afs_decode(frame, sb.data(), 0, codecs, 4, &ft, &cmr, &n, &total);
        d.good = len == static_cast<int>(bytes);
        const std::vector<uint8_t> cls = MsbBits(frame, 0, bits);
        d.payload.assign(bits, 0);
        for (unsigned i = 0; i < bits; ++i) { d.payload[kAmrOrder[mode][i]] = cls[i]; }
        d.errors = n;
        return d;
    };
    c.flags = [](unsigned) { return 0u; };
    return c;
}

std::vector<Channel> AllChannels()
{
    std::vector<Channel> all;
    for (unsigned cs = 0; cs < 4; ++cs) { all.push_back(Packet(cs)); }
    all.push_back(Facch(false));
    all.push_back(Facch(true));
    all.push_back(FullRate(false));
    all.push_back(FullRate(true));
    all.push_back(HalfRate());
    for (UINT8 m = 0; m < 8; ++m) { all.push_back(Amr(false, m)); }
    for (UINT8 m = 0; m < 6; ++m) { all.push_back(Amr(true, m)); }
    return all;
}

class CodingTest : public SppFixture {
protected:
    // Deinterleaves and decodes the bursts as the BCPU would.
    // The block starts at burst position `offset` of the buffer, and wraps at its depth.
    SPP_N_BLOCK_RESULT_T Decode(const Channel& c, const std::vector<int8_t>& bursts, UINT8 usf, std::vector<UINT32>& out,
                                UINT8 offset = 0)
    {
        std::vector<UINT8> rx;
        ToRxBuffer(bursts, c.bursts, offset, c.depth, rx);
        UINT8 soft[456];
        std::fill(std::begin(soft), std::end(soft), 0xA5);
        spp_DeinterleaveBlock(rx.data(), c.itlv, offset, soft);
        out.assign(16, 0xA5A5A5A5u);   // poison: bits the decoder forgot show up
        SPP_N_BLOCK_RESULT_T r;
        spp_DecodeBlock(soft, c.mode, c.kind, c.codecMode, out.data(), usf, work, &r);
        return r;
    }
};

TEST_F(CodingTest, EncoderGivesLibosmocodingsBursts)
{
    std::mt19937 rng(1);
    for (const Channel& c : AllChannels()) {
        SCOPED_TRACE(c.name);
        for (int n = 0; n < 5; ++n) {
            const Sample s = c.make(rng);
            const UINT8 offset = static_cast<UINT8>(n * 3 % c.depth);   // blocks wrap around the buffer
            std::vector<UINT32> itlv(c.depth * kTxPosWords, 0);
            ASSERT_TRUE(spp_EncodeBlock(s.in.data(), c.mode, c.kind, c.codecMode, s.inband, c.itlv, offset, itlv.data()));
            for (unsigned b = 0; b < c.bursts; ++b) {
                const unsigned pos = (offset + b) % c.depth;
                const std::vector<uint8_t> ours = TxPositionAsBurst(&itlv[pos * kTxPosWords], c.flags(b));
                const std::vector<uint8_t> peer(s.bursts.begin() + b * kOsmoBurst, s.bursts.begin() + (b + 1) * kOsmoBurst);
                ASSERT_EQ(ours, peer) << "burst " << b;
            }
        }
    }
}

TEST_F(CodingTest, DecoderRecoversLibosmocodingsBlocksCleanAndWithNoise)
{
    std::mt19937 rng(2);
    for (const Channel& c : AllChannels()) {
        SCOPED_TRACE(c.name);
        int noisyGood = 0, hopelessBad = 0;
        for (int n = 0; n < 12; ++n) {
            const Sample s = c.make(rng);
            // Clean, and a realistic noise level: both decoders recover the block alike.
            for (double sigma : {0.0, 45.0}) {
                SCOPED_TRACE(sigma);
                std::vector<int8_t> soft = Soften(s.bursts, 100, sigma, rng);
                std::vector<UINT32> out;
                const SPP_N_BLOCK_RESULT_T r = Decode(c, soft, s.usf, out, static_cast<UINT8>(n % c.depth));
                const PeerDecode peer = c.peerDecode(soft);
                ASSERT_EQ(r.Bfi == SPP_BFI_GOOD, peer.good);
                if (sigma == 0.0) { ASSERT_EQ(r.Bfi, SPP_BFI_GOOD); }
                if (!peer.good) { continue; }
                noisyGood += sigma > 0.0;
                // Speech frames keep the unprotected bits as received, like the peer's.
                if (sigma == 0.0) { EXPECT_EQ(WordBits(out.data(), static_cast<unsigned>(s.payload.size())), s.payload); }
                EXPECT_EQ(WordBits(out.data(), static_cast<unsigned>(peer.payload.size())), peer.payload);
                if (c.compareErrors) { EXPECT_EQ(r.BitError, peer.errors); }
                EXPECT_EQ(r.MeanBEP, r.BitError * 32 / r.BitTotal);
            }
            // Beyond what the code corrects the two decoders settle on different wrong paths, so
            // only the verdict matters: bad, except a false pass of a 3- or 6-bit check.
            std::vector<int8_t> soft = Soften(s.bursts, 100, 200.0, rng);
            std::vector<UINT32> out;
            const SPP_N_BLOCK_RESULT_T r = Decode(c, soft, s.usf, out);
            if (r.Bfi == SPP_BFI_BAD) {
                ++hopelessBad;
                EXPECT_EQ(r.MeanBEP, 255);
                EXPECT_EQ(r.CvBEP, 255);
            } else {
                EXPECT_TRUE(c.weakCheck) << "a 10-bit or longer check passed a block beyond correction";
            }
        }
        if (!c.uncoded) { EXPECT_GE(noisyGood, 10); }   // the realistic level decodes, or the test proves little
        EXPECT_GE(hopelessBad, 9);
    }
}

}  // namespace
}  // namespace spp_test
