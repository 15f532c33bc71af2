// IP octets per second through SNDCP and LLC, acknowledged and ciphered (GEA/3), uplink and
// downlink, on the booted firmware with a scripted network peer: a benchmark to run by hand,
// not a test. `gprs_bench [PACKETS]` (default 200 packets of 1500 octets each way); for guest
// instructions per packet run it under qemu-insn's count with N and 2N packets and divide the
// difference by N. The chip model charges no processing time, so simulated time is the pace of
// the peer (it answers every 5 ms of simulated time), an upper bound on the link's latency
// share, while host time is what the layers (and the peer, and the GEA3 of the DMA double) cost.
#include <chrono>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <osmocom/crypt/gprs_cipher.h>
}

#include "llc_net_frames.h"
#include "snd.h"

namespace {

using namespace llc_test;

constexpr u16 kPacket = 1500;
const Octets kKc = {0x2B, 0xF1, 0x07, 0x3C, 0x99, 0x10, 0xE4, 0x5A};
u32 g_packets = 200;
u16 g_vr, g_vs;
u64 g_upOctets;
sim::Time g_upSim, g_downSim;
double g_upHost, g_downHost;

double HostNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The network acknowledges every I frame it got in order; TRUE once `packets` whole N-PDUs came.
void TakeUplinkFrames(u32& packets)
{
    bool ack = false;
    for (const UlFrame& f : TakeUplink()) {
        const Read r = Parse(f.octets);
        if (r.kind != 'I' || r.ns != g_vr) continue;
        g_vr = u16((g_vr + 1) % 512);
        ack = true;
        g_upOctets += f.octets.size() - 4 - 3 - 3;   // header, FCS, SN-DATA header
        ++packets;
    }
    if (ack) Downlink(SFrame(g_vr, 0));
}

void Scenario()
{
    Start();
    SetCiphering(kKc, 3);
    PostTo(SND_MBX, SM_ACTIVATE_IND, {5, 0, 0, 0x22, 0x10, 0, 3, 1});
    if (!WaitUplink(1)) return;
    (void)TakeUplink();
    Downlink(UFrame(0x03, 6, true, {0x2F, 0x00, 0x01, 0x00}));
    if (!WaitUp(SM_ACTIVATE_RSP)) return;

    const Octets packet(kPacket, 0x45);
    sim::Time t0 = sim::Chip::Current().Now();
    double h0 = HostNow();
    u32 got = 0;
    for (u32 i = 0; i < g_packets; ++i) {
        SendIp(5, true, packet);
        if (i % 8 == 7) { Sleep(5); TakeUplinkFrames(got); }
    }
    while (got < g_packets) {
        Sleep(5);
        TakeUplinkFrames(got);
    }
    g_upSim = sim::Chip::Current().Now() - t0;
    g_upHost = HostNow() - h0;

    t0 = sim::Chip::Current().Now();
    h0 = HostNow();
    for (u32 i = 0; i < g_packets; ++i) {
        Octets pdu{0x45, 0, u8(i)};
        pdu.insert(pdu.end(), packet.begin(), packet.end());
        Octets frame = IFrame(g_vs, g_vr, i % 8 == 7, pdu);
        Gea3(frame, 4, kKc, gprs_cipher_gen_input_i(3u << 27, g_vs, 0), GPRS_CIPH_SGSN2MS);
        g_vs = u16((g_vs + 1) % 512);
        Downlink(frame);
        if (i % 8 == 7) Sleep(5);
    }
    while (UpOf(SND_DATA_IND).size() < g_packets) Sleep(5);
    g_downSim = sim::Chip::Current().Now() - t0;
    g_downHost = HostNow() - h0;
    Up().clear();
    (void)TakeUplink();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) g_packets = static_cast<u32>(std::strtoul(argv[1], nullptr, 10));
    if (g_packets == 0 || g_packets > 500) {
        std::fprintf(stderr, "packets: 1 to 500\n");
        return 2;
    }
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = Run(chip, Scenario, 3600, &snd_TaskParse);
    if (r.reason != sim::StopReason::Deadlock) {
        std::fprintf(stderr, "the run ended badly: %s\n", r.message.c_str());
        return 1;
    }
    const double octets = double(g_packets) * kPacket;
    const double upSim = double(g_upSim) / double(sim::kUnitsPerSecond);
    const double downSim = double(g_downSim) / double(sim::kUnitsPerSecond);
    std::printf("%u IP packets of %u octets each way, acknowledged, GEA/3 (uplink octets seen by the peer: %llu)\n",
                g_packets, kPacket, static_cast<unsigned long long>(g_upOctets));
    std::printf("uplink:   %10.0f octets/s simulated (%.3f s), %10.0f octets/s host (%.3f s)\n", octets / upSim, upSim,
                octets / g_upHost, g_upHost);
    std::printf("downlink: %10.0f octets/s simulated (%.3f s), %10.0f octets/s host (%.3f s)\n", octets / downSim,
                downSim, octets / g_downHost, g_downHost);
    return 0;
}
