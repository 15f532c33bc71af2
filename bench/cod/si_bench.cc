// SI3 and PSI1 decodes per second by RR's hand decoders into a serving cell's records, beside the
// CSN.1 interpreter's figures of cod_bench and rlcmac_bench. Run as `si_bench si3 N` or `si_bench
// psi1 N` it decodes N times and prints nothing else (for guest-instruction counts); where the
// emulator's counter is at hand the benchmark counts itself and prints guest instructions per
// decode. PSI1 is read from a message block of the kernel's heap, as the MAC hands it to RR, and
// keeps an undo copy of the cell's records on that heap while it reads: it runs in a task.
#include "insn_count.h"
#include "per_second.h"

#include "itf_il.h"
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_pbcch.h"
#include "rr_psi.h"
#include "rr_si.h"
#include "sim/chip.h"
#include "sim_kernel.h"
#include "sxr_mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// SYSTEM INFORMATION TYPE 3 with rest octets (early classmark sending, 3G restriction).
constexpr u8 kSi3[] = {0x49, 0x06, 0x1b, 0x00, 0x00, 0x62, 0xf2, 0x24, 0x04, 0xd2, 0x49, 0x03,
                       0x01, 0x27, 0x5d, 0x40, 0xe5, 0x04, 0x00, 0x39, 0x2b, 0x2b, 0x2b};

// A cell with its reselection and serving records, made RR's serving cell by Serve.
struct BenchCell {
    rr_Cell_t cell;
    rr_ReselPar_t resel;
    rr_ServPar_t serv;
};

void Serve(BenchCell& c, u16 arfcn)
{
    pRRCtx = &rr_Data[0];
    c.cell.Arfcn = arfcn;
    c.cell.ReselP = &c.resel;
    c.cell.ServP = &c.serv;
    pRRCtx->MainCell = &c.cell;
}

BenchCell g_si;

void SetUp()
{
    Serve(g_si, 0x20);
    g_si.resel.Si13Pos = g_si.resel.Si2QPos = 255;
    (void)rri_StoreBsi(&g_si.cell, kSi3, sizeof kSi3, 51 * 2);   // the first one changes the records
}

long Decode()
{
    (void)rri_StoreBsi(&g_si.cell, kSi3, sizeof kSi3, 51 * 2);
    return g_si.cell.RecInfo + g_si.serv.T3212;
}

// PACKET SYSTEM INFORMATION TYPE 1 (TS 44.060 11.2.18) with persistence levels, both PBCCH
// blocks' counts and the Release 99 additions, as tshark reads it in RR's PSI tests.
constexpr u8 kPsi1[] = {0x40, 0xc4, 0x40, 0xa1, 0xc8, 0xa7, 0x16, 0x04, 0x8d, 0x06, 0xd3, 0xe2,
                        0x5d, 0xe7, 0x8f, 0xff, 0xf2, 0x15, 0xcb, 0x2b, 0x2b, 0x2b, 0x2b};

BenchCell g_pbcch;

long DecodePsi1()
{
    rri_StorePsi1(&g_pbcch.cell);
    return g_pbcch.serv.PBcchChgeMark + g_pbcch.resel.PsiCntHr;
}

// The PSI1 message in hand of a serving cell whose PBCCH is read; the first decode changes the
// records.
void SetUpPsi1()
{
    Serve(g_pbcch, 0x30);
    g_pbcch.resel.PbcchStatus = RR_PBCCH_READING;
    g_pbcch.serv.PBcchChgeMark = RR_UNKNOWN_MARK;
    void* msg = _sxr_HMalloc(IL_MSG_DATA_START + sizeof kPsi1, SXR_POOL_IDX);
    std::memset(msg, 0, IL_MSG_DATA_START + sizeof kPsi1);
    il_Head(msg)->Id = MAC_CTRLDATA_IND;
    il_Hdr<mac_CtrlDataInd_t>(msg)->MessageType = RR_MT_PSI1;
    IlBody_t* body = il_Body(msg);
    body->DataLen = sizeof kPsi1;
    body->DataOffset = 16;
    std::memcpy(body->Data, kPsi1, sizeof kPsi1);
    pRRCtx->RecMsg = static_cast<Msg_t*>(msg);
    pRRCtx->RecCell = &g_pbcch.cell;
    (void)DecodePsi1();
}

// Runs `work` in a task of a started kernel with the PSI1 message in hand; false when the run
// stopped for another reason than having nothing left to do.
bool InTask(void (*work)())
{
    static void (*current)();
    current = work;
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        sx_sim::StartTask("PSI1", 25, [](void*) {
            SetUpPsi1();
            current();
            void* msg = pRRCtx->RecMsg;
            _sxr_HFree(&msg);
            pRRCtx->RecMsg = nullptr;
        });
    });
    if (!sx_sim::WentQuiet(r)) { std::printf("the run stopped early: %s\n", r.message.c_str()); }
    return sx_sim::WentQuiet(r);
}

long g_count;
bench::Rate g_psi1Rate;

}  // namespace

int main(int argc, char** argv)
{
    SetUp();
    if (argc == 3 && std::string(argv[1]) == "psi1") {
        g_count = std::atol(argv[2]);
        return InTask([] {
            long checksum = 0;
            for (long i = 0; i < g_count; ++i) checksum += DecodePsi1();
            std::printf("psi1 x %ld: checksum %ld\n", g_count, checksum);
        }) ? 0 : 1;
    }
    if (argc == 3) {
        const long count = std::atol(argv[2]);
        long checksum = 0;
        for (long i = 0; i < count; ++i) checksum += Decode();
        std::printf("si3 x %ld: checksum %ld\n", count, checksum);
        return 0;
    }
    const bench::Rate rate = bench::PerSecond(Decode);
    std::printf("%-46s %10.0f decodes/s (checksum %ld)\n", "SYSTEM INFORMATION TYPE 3 (hand)", rate.perSecond,
                rate.checksum);
    constexpr long kCounted = 1000;
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {"si3", std::to_string(2 * kCounted)}, {"si3", std::to_string(kCounted)},
                                             kCounted),
        "decode");
    if (!InTask([] { g_psi1Rate = bench::PerSecond(DecodePsi1); })) { return 1; }
    std::printf("%-46s %10.0f decodes/s (checksum %ld)\n", "PACKET SYSTEM INFORMATION TYPE 1 (hand)", g_psi1Rate.perSecond,
                g_psi1Rate.checksum);
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {"psi1", std::to_string(2 * kCounted)}, {"psi1", std::to_string(kCounted)},
                                             kCounted),
        "decode");
    return 0;
}
