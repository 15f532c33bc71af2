// RLC/MAC control messages decoded by the CSN.1 interpreter and by RR's hand coders: decodes
// per second, or, with a count, exactly that many decodes of one kind (for guest-instruction
// counts: run with N and 2N and divide the difference by N; where the emulator's instruction
// counter is at hand the benchmark does so itself and prints guest instructions per decode).
//   rlcmac_bench                      every kind for a second each
//   rlcmac_bench KIND COUNT           KIND: csn1-ptr, hand-ptr, hand-pua, hand-puan
#include "insn_count.h"
#include "per_second.h"

#include "cod_rrd_csn.h"
#include "rr_mac_cod.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// PACKET TIMESLOT RECONFIGURE with frequency parameters (direct encoding 1) and a dynamic
// allocation; PACKET UPLINK ASSIGNMENT (indirect frequency parameters, dynamic allocation) and
// PACKET UPLINK ACK/NACK as osmo-pcu sends them.
constexpr u8 kTimeslotReconfigure[] = {0x40, 0x1c, 0x48, 0x63, 0x8c, 0xa2, 0x4d, 0x83, 0x29, 0x83, 0x08, 0x2c,
                                       0x01, 0x42, 0xce, 0x37, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr u8 kUplinkAssignment[] = {0x48, 0x28, 0x24, 0x07, 0xa6, 0xa0, 0x74, 0x22, 0x72, 0x01, 0x00, 0x03,
                                    0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr u8 kUplinkAckNack[] = {0x47, 0x24, 0x0c, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x79, 0xeb, 0x2a, 0xc9, 0x40, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr long kBlockBits = 23 * 8;
// Where the timeslot reconfigure's frequency parameters start: after the header and address
// (23 bits) and the message's own 35 bits up to them.
constexpr long kPtrFreqParamAt = 58;

long CsnTimeslotReconfigure()
{
    static c_MacCtrlHder hdr;
    static c_PTimeslot_Reconfigure_Msg m;
    std::memset(&m, 0, sizeof m);
    const long at = DECODE_c_MacCtrlHder(kTimeslotReconfigure, 0, &hdr, kBlockBits);
    IsPUlAss = 0;
    return DECODE_c_PTimeslot_Reconfigure_Msg(kTimeslotReconfigure, at, &m, kBlockBits - at);
}

// The same message's header, frequency parameters and dynamic allocation by hand.
long HandTimeslotReconfigure()
{
    static c_MacCtrlHder hdr;
    static c_Freq_Param_IE fp;
    static c_Dynamic_Alloc_struct dyn;
    long n = DECODE_c_MacCtrlHder(kTimeslotReconfigure, 0, &hdr, kBlockBits);
    const long fpBits = DECODE_c_Freq_Param_IE(kTimeslotReconfigure, kPtrFreqParamAt, &fp, kBlockBits - kPtrFreqParamAt);
    const long dynAt = kPtrFreqParamAt + fpBits + 1;
    IsPUlAss = 0;
    n += DECODE_c_Dynamic_Alloc_struct(kTimeslotReconfigure, dynAt, &dyn, kBlockBits - dynAt);
    return n + fpBits;
}

long HandUplinkAssignment()
{
    static c_MacCtrlHder hdr;
    static c_PUplink_Assignment_Msg m;
    const long at = DECODE_c_MacCtrlHder(kUplinkAssignment, 0, &hdr, kBlockBits);
    return DECODE_c_PUplink_Assignment_Msg(kUplinkAssignment, at, &m, kBlockBits - at);
}

long HandUplinkAckNack()
{
    static c_MacCtrlHder hdr;
    static c_PUplinkAckNack m;
    const long at = DECODE_c_MacCtrlHder(kUplinkAckNack, 0, &hdr, kBlockBits);
    return DECODE_c_PUplinkAckNack(kUplinkAckNack, at, &m, kBlockBits - at);
}

struct Kind {
    const char* name;
    const char* label;
    long (*decode)();
};
constexpr Kind kKinds[] = {
    {"csn1-ptr", "PACKET TIMESLOT RECONFIGURE (CSN.1)", CsnTimeslotReconfigure},
    {"hand-ptr", "its header, freq. params, dyn. alloc (hand)", HandTimeslotReconfigure},
    {"hand-pua", "PACKET UPLINK ASSIGNMENT (hand)", HandUplinkAssignment},
    {"hand-puan", "PACKET UPLINK ACK/NACK (hand)", HandUplinkAckNack},
};

void Measure(const Kind& kind)
{
    const bench::Rate rate = bench::PerSecond(kind.decode);
    std::printf("%-46s %10.0f decodes/s (checksum %ld)\n", kind.label, rate.perSecond, rate.checksum);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3) {
        const long count = std::atol(argv[2]);
        for (const Kind& kind : kKinds) {
            if (std::strcmp(kind.name, argv[1]) != 0) continue;
            long checksum = 0;
            for (long i = 0; i < count; ++i) checksum += kind.decode();
            std::printf("%s x %ld: checksum %ld\n", kind.name, count, checksum);
            return 0;
        }
        std::fprintf(stderr, "unknown kind %s\n", argv[1]);
        return 2;
    }
    constexpr long kCountedDecodes = 1000;
    for (const Kind& kind : kKinds) {
        Measure(kind);
        const auto perDecode = bench::GuestInstructionsPerOperation(
            argv[0], {kind.name, std::to_string(2 * kCountedDecodes)}, {kind.name, std::to_string(kCountedDecodes)},
            kCountedDecodes);
        bench::PrintGuestInstructions(perDecode, "decode");
    }
    return 0;
}
