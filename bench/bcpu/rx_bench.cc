// Host time per block the BCPU program receives from samples to the mailbox: the control
// layer's burst processing (equalisation into the interleaving positions, stealing flags,
// deinterleaving, decoding, the block result and the speech record) on captures of the air
// model's GMSK bursts at 12 dB, per xCCH block, CS-4 block and TCH/FS frame (4 bursts each; the
// eight speech frames cycle, and the one whose interleaving spans the cycle's wrap fails).
//   bcpu_rx_bench                  timed run, one second per kind
//   bcpu_rx_bench x|c|t N          exactly N blocks, for guest-instruction counts
//                                  (qemu-insn/count: run with N and with 0, divide the difference)
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scripted_downlink.h"
#include "sim/chip.h"
#include "sim/models/air_channel.h"
#include "spc_block.h"
#include "spc_ctx.h"
#include "spc_mailbox.h"
#include "spc_sched.h"
#include "spp_burst.h"
#include "spp_equalize.h"

namespace {

constexpr unsigned kTsc = 3;
constexpr unsigned kBlocks = 8;   // different blocks, cycled
using Capture = std::vector<SPP_COMPLEX_T>;

// A normal burst of the coded bits (libosmocoding's layout) captured from 4 symbols before it.
Capture Render(const sim::test::CodedBurst& coded, std::uint64_t key)
{
    std::vector<std::uint8_t> bits(148, 0);
    std::copy_n(coded.begin(), 58, bits.begin() + 3);
    for (unsigned k = 0; k < 26; ++k) { bits[61 + k] = (g_sppGsmTscNburst[kTsc] >> k) & 1u; }
    std::copy_n(coded.begin() + 58, 58, bits.begin() + 87);
    sim::air::BurstChannel ch;
    ch.snrDb = 12;
    ch.seed = key;
    std::vector<sim::air::Cplx> out(SPP_NB_CAPTURE);
    sim::air::RenderBurst(bits, ch, 1, -4, out);
    Capture c(SPP_NB_CAPTURE);
    for (unsigned k = 0; k < SPP_NB_CAPTURE; ++k) {
        c[k].i = static_cast<INT16>(std::lround(out[k].real()));
        c[k].q = static_cast<INT16>(std::lround(out[k].imag()));
    }
    return c;
}

struct Kind {
    char key;
    const char* name;
    UINT8 bufferType;
    UINT8 mode;                            // TCH mode byte
    std::vector<std::array<Capture, 4>> blocks;
};

std::vector<Kind> Prepare()
{
    std::vector<Kind> kinds {{'x', "xCCH block", MBOX_CCH_CHN, 0, {}}, {'c', "CS-4 block", MBOX_PDCH_CHN, 0, {}},
                             {'t', "TCH/FS frame", MBOX_TCHF_CHN, 0x04, {}}};
    sim::test::TchDownlink tch(sim::test::TchDownlink::Codec::FR);
    for (unsigned b = 0; b < kBlocks; ++b) {
        std::array<std::uint8_t, 23> l2;
        for (std::size_t i = 0; i < l2.size(); ++i) { l2[i] = static_cast<std::uint8_t>(b * 31 + i); }
        const sim::test::CodedBlock x = sim::test::XcchBlock(l2);
        const sim::test::CodedBlock c = sim::test::PdtchBlock(sim::test::PacketOctets(3, b & 7u, b));
        tch.Speech(tch.RandomSpeech(b));
        std::array<Capture, 4> xs, cs, ts;
        for (unsigned k = 0; k < 4; ++k) {
            xs[k] = Render(x[k], 4 * b + k);
            cs[k] = Render(c[k], 4 * b + k + 100);
            ts[k] = Render(tch.Burst(k), 4 * b + k + 200);
        }
        kinds[0].blocks.push_back(xs);
        kinds[1].blocks.push_back(cs);
        kinds[2].blocks.push_back(ts);
    }
    return kinds;
}

unsigned g_sink = 0;
unsigned g_good = 0;   // blocks that decoded with a good CRC

// One block: its four bursts into the capture buffer and through the burst processing.
void Receive(const Kind& kind, unsigned i)
{
    SPC_CONTEXT_T& c = g_spcCtxStruct;
    auto& win = g_mailbox.pal2spc.win[0];
    c.ChMode = kind.mode;
    c.statWinRxCfg[0] = {kind.bufferType, 0};
    for (UINT8 burst = 0; burst < 4; ++burst) {
        const Capture& capture = kind.blocks[i % kBlocks][burst];
        std::memcpy(g_spcStaticBufTab, capture.data(), capture.size() * sizeof(SPP_COMPLEX_T));
        win.rx.nBurst = {0, burst, kTsc, 1};
        c.sched_slot_count = 0;
        c.sched_rx_slot_nb = 1;
        spc_NBurstProcess();
    }
    const auto& r = g_mailbox.spc2pal.statWin.rx.nBlock[0];
    g_sink += r.bitError;
    g_good += r.bfi == 0 ? 1u : 0u;
}

void Open()
{
    std::memset(&g_mailbox, 0, sizeof g_mailbox);
    g_mailbox.pal2spc.statWin.ciphMode = MBOX_CIPH_OFF;
    g_mailbox.pal2spc.statWin.loopMode = 10;
    g_spcCtxStruct = SPC_CONTEXT_T{};
    g_spcCtxStruct.FacchThreshold = -8;
    g_spcCtxStruct.FR_BfiThreshold = 80;
    g_spcCtxStruct.FsBfiBerThresh = 80;
    g_spcCtxStruct.FsBfiSnrThresh = -12;
    g_spcCtxStruct.RxCodecMode = 8;
    spp_Open(&g_sppStartParams);
    spc_GnrlReset();
}

}  // namespace

int main(int argc, char** argv)
{
    sim::Board board;
    sim::Chip chip{board};
    Open();
    const std::vector<Kind> kinds = Prepare();
    if (argc == 3) {
        const unsigned n = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
        for (const Kind& k : kinds) {
            if (k.key != argv[1][0]) { continue; }
            for (unsigned i = 0; i < n; ++i) { Receive(k, i); }
        }
        std::printf("%u blocks (%u)\n", n, g_sink & 1u);
        return 0;
    }
    for (const Kind& k : kinds) {
        const auto start = std::chrono::steady_clock::now();
        g_good = 0;
        unsigned n = 0;
        double seconds = 0;
        while (seconds < 1.0) {
            for (unsigned j = 0; j < 4; ++j) { Receive(k, n++); }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        std::printf("%-13s %8.1f us host time each (%u runs, %u decoded good)\n", k.name, 1e6 * seconds / n, n, g_good);
    }
    return g_sink == 0xFFFFFFFFu;
}
