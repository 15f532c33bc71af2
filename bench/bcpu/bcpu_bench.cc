// Decodes xCCH, CS-1 and TCH/FS blocks from the same noisy bursts with the BCPU's decoder (on
// the accelerator models) and with libosmocoding's, and prints blocks per second and the ratio.
//   bcpu_bench               timed run of both, one second per decoder and channel
//   bcpu_bench ours|osmo N [channel]   exactly N decodes of each channel (or of channel 0-2
//                            only), for guest-instruction counts (qemu-insn/count: run with N
//                            and with 0, divide the difference)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <osmocom/coding/gsm0503_coding.h>
}

#include "sim/chip.h"
#include "spp_coding.h"

namespace {

constexpr unsigned kSets = 64;   // different blocks, cycled
constexpr UINT16 GSM_CS1_MODE = 0;   // coding scheme CS-1 in bits 8-9

// libosmocoding's decoder of the channel; CS-1 is xCCH coding, but its decoder also finds the USF.
enum class Peer { Xcch, Pdtch, Fr };

struct Channel {
    const char* name;
    Peer peer;
    unsigned bursts;
    UINT16 mode;
    UINT8 itlv;
    std::vector<std::vector<int8_t>> osmo;    // libosmocoding's soft bursts
    std::vector<std::vector<UINT8>> rx;       // the same in our receive buffer
};

UINT8 ToSoft(int8_t s) { return s < 0 ? static_cast<UINT8>(0x80 | (s == -128 ? 127 : -s)) : static_cast<UINT8>(s); }

void Prepare(Channel& c, std::mt19937& rng)
{
    std::normal_distribution<double> noise(0.0, 45.0);
    for (unsigned n = 0; n < kSets; ++n) {
        std::vector<uint8_t> bits(c.bursts * 116, 0);
        uint8_t payload[33];
        for (uint8_t& b : payload) { b = static_cast<uint8_t>(rng()); }
        switch (c.peer) {
        case Peer::Fr:
            payload[0] = static_cast<uint8_t>(0xD0 | (payload[0] & 0x0F));
            gsm0503_tch_fr_encode(bits.data(), payload, 33, 1);
            break;
        case Peer::Xcch:  gsm0503_xcch_encode(bits.data(), payload); break;
        case Peer::Pdtch: gsm0503_pdtch_encode(bits.data(), payload, 23); break;
        }
        std::vector<int8_t> soft(bits.size());
        for (size_t i = 0; i < bits.size(); ++i) {
            const double v = std::round((bits[i] ? -100.0 : 100.0) + noise(rng));
            soft[i] = static_cast<int8_t>(v > 127 ? 127 : v < -127 ? -127 : v == 0 ? 1 : v);
        }
        std::vector<UINT8> rx(c.bursts * 128, 0);
        for (unsigned b = 0; b < c.bursts; ++b) {
            for (unsigned i = 0; i < 57; ++i) {
                rx[b * 128 + i] = ToSoft(soft[b * 116 + i]);
                rx[b * 128 + 57 + i] = ToSoft(soft[b * 116 + 59 + i]);
            }
        }
        c.osmo.push_back(soft);
        c.rx.push_back(rx);
    }
}

unsigned g_sink = 0;

void DecodeOurs(const Channel& c, unsigned i)
{
    static UINT32 work[SPP_DECODE_WORK_WORDS];
    UINT8 soft[456];
    UINT32 out[10];
    SPP_N_BLOCK_RESULT_T r;
    spp_DeinterleaveBlock(c.rx[i % kSets].data(), c.itlv, 0, soft);
    spp_DecodeBlock(soft, c.mode, 0, 0, out, 0, work, &r);
    g_sink += r.Bfi + out[0];
}

void DecodeOsmo(const Channel& c, unsigned i)
{
    uint8_t out[54];
    int n = 0, total = 0;
    uint8_t usf = 0;
    const int8_t* s = c.osmo[i % kSets].data();
    switch (c.peer) {
    case Peer::Fr:    g_sink += static_cast<unsigned>(gsm0503_tch_fr_decode(out, s, 1, 0, &n, &total)); break;
    case Peer::Xcch:  g_sink += static_cast<unsigned>(gsm0503_xcch_decode(out, s, &n, &total)); break;
    case Peer::Pdtch: g_sink += static_cast<unsigned>(gsm0503_pdtch_decode(out, s, &usf, &n, &total)); break;
    }
    g_sink += out[0];
}

template <typename F>
double PerSecond(F decode)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    unsigned runs = 0;
    auto elapsed = Clock::duration::zero();
    while (elapsed < std::chrono::seconds(1)) {
        for (unsigned i = 0; i < 100; ++i) { decode(runs + i); }
        runs += 100;
        elapsed = Clock::now() - start;
    }
    return runs / std::chrono::duration<double>(elapsed).count();
}

}  // namespace

int main(int argc, char** argv)
{
    sim::Board board;
    sim::Chip chip(board);
    std::mt19937 rng(1);
    Channel channels[3] = {{"xCCH", Peer::Xcch, 4, 0, SPP_ITLV_BLOCK, {}, {}},
                           {"PDTCH CS-1", Peer::Pdtch, 4, GSM_CS1_MODE, SPP_ITLV_BLOCK, {}, {}},
                           {"TCH/FS", Peer::Fr, 8, 0x04, SPP_ITLV_TCH_F, {}, {}}};
    for (Channel& c : channels) { Prepare(c, rng); }

    if (argc == 3 || argc == 4) {
        const bool ours = std::string(argv[1]) == "ours";
        const unsigned n = static_cast<unsigned>(std::stoul(argv[2]));
        const int only = argc == 4 ? std::stoi(argv[3]) : -1;
        for (int ch = 0; ch < 3; ++ch) {
            if (only >= 0 && ch != only) { continue; }
            for (unsigned i = 0; i < n; ++i) { ours ? DecodeOurs(channels[ch], i) : DecodeOsmo(channels[ch], i); }
        }
        std::printf("%u decodes of each channel by %s (sink %u)\n", n, ours ? "the BCPU decoder" : "libosmocoding", g_sink);
        return 0;
    }
    std::printf("%-12s %16s %16s %8s\n", "channel", "BCPU blocks/s", "osmo blocks/s", "ratio");
    for (Channel& c : channels) {
        const double ours = PerSecond([&](unsigned i) { DecodeOurs(c, i); });
        const double osmo = PerSecond([&](unsigned i) { DecodeOsmo(c, i); });
        std::printf("%-12s %16.0f %16.0f %8.2f\n", c.name, ours, osmo, ours / osmo);
    }
    std::printf("(sink %u)\n", g_sink);
    return 0;
}
