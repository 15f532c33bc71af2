// Decodes per second of a typical rest-octets structure (P1 rest octets with both packet
// page indications) and a typical RLC/MAC control message (PACKET TIMESLOT RECONFIGURE with
// frequency parameters and a dynamic allocation), each on the CSN.1 interpreter, of an
// IMMEDIATE ASSIGNMENT with its rest octets through the CCCH dispatcher, of a typical MM
// message (ATTACH ACCEPT with an allocated P-TMSI and timers), a typical CC message (SETUP
// with bearer capability, calling number and a notifySS facility) through their dispatchers,
// and a typical SM message (ACTIVATE PDP CONTEXT ACCEPT with address and options).
//
// Run as `cod_bench NAME N` it decodes message NAME N times and prints nothing else, for an
// instruction count per decode: count with N and with 0 and divide the difference by N. Where
// the emulator's instruction counter is at hand the benchmark does so itself and prints guest
// instructions per decode beside the host time.
#include "insn_count.h"
#include "per_second.h"

#include "cod_mm_csn.h"
#include "cod_rrd_csn.h"
#include "cod_sets.h"
#include "sm_air.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr UINT8 kPagingRequest1[] = {0x31, 0x06, 0x21, 0x00, 0x08, 0x29, 0x26, 0x24, 0x00, 0x00, 0x00, 0x40,
                                     0x32, 0x27, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr UINT8 kTimeslotReconfigure[] = {0x40, 0x1c, 0x48, 0x63, 0x8c, 0xa2, 0x4d, 0x83, 0x29, 0x83, 0x08, 0x2c,
                                          0x01, 0x42, 0xce, 0x37, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr UINT8 kImmediateAssignment[] = {0x2d, 0x06, 0x3f, 0x10, 0x0f, 0xe3, 0x67, 0x78, 0x09, 0x6b, 0x00, 0x00,
                                          0xc8, 0x00, 0x30, 0x0b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr long kBlockBits = 23 * 8;
// RLC/MAC downlink control blocks; the runs start after the MAC header and the address.
constexpr UINT8 kPdchRelease[] = {0x40, 0x8c, 0xd5, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b,
                                  0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr UINT8 kPowerControlTimingAdvance[] = {0x40, 0x14, 0x06, 0xd0, 0xc8, 0xb3, 0x2a, 0xa7, 0x5d, 0x11, 0xf8, 0xeb,
                                                0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr UINT8 kTbfRelease[] = {0x40, 0x20, 0x0b, 0x13, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b,
                                 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr UINT8 kPacketPagingRequest[] = {0x48, 0x88, 0x26, 0x00, 0x00, 0x00, 0x0c, 0xc0, 0x00, 0x00, 0x02, 0xe8,
                                          0x12, 0x20, 0x42, 0x87, 0x0b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr UINT8 kAttachAccept[] = {0x08, 0x02, 0x09, 0x5e, 0x01, 0x02, 0xf8, 0x10, 0x04, 0x05, 0x01, 0x18,
                                   0x05, 0xf4, 0xff, 0xc8, 0x56, 0x60, 0x2a, 0x01, 0x2c, 0x38, 0x01, 0xe0};
constexpr UINT8 kSetup[] = {0x03, 0x05, 0x04, 0x01, 0xa0, 0x1c, 0x0c, 0xa1, 0x0a, 0x02, 0x01, 0x01, 0x02, 0x01,
                            0x10, 0x30, 0x02, 0x8e, 0x00, 0x5c, 0x08, 0x11, 0x83, 0x33, 0x06, 0x00, 0x00, 0x00, 0xf0};
constexpr UINT8 kActivateAcceptBody[] = {
    0x03, 0x0e, 0x23, 0x62, 0x1f, 0x72, 0x99, 0x3f, 0x3f, 0x11, 0x43, 0xff, 0xff, 0x00, 0x00, 0x00, 0x04, 0x2b,
    0x06, 0x01, 0x21, 0xb0, 0x10, 0xde, 0x02, 0x27, 0x14, 0x80, 0x80, 0x21, 0x10, 0x02, 0x00, 0x00, 0x10, 0x81,
    0x06, 0x08, 0x08, 0x08, 0x08, 0x83, 0x06, 0x08, 0x08, 0x08, 0x04};

template <typename Decode>
void Measure(const char* name, Decode decode)
{
    const bench::Rate rate = bench::PerSecond(decode);
    std::printf("%-40s %10.0f decodes/s %8.3f us/decode (checksum %ld)\n", name, rate.perSecond,
                1e6 * rate.secondsPerOperation, rate.checksum);
}

long DecodeP1RestOctets()
{
    c_P1_Rest_Octets p1;
    std::memset(&p1, 0, sizeof p1);
    return DECODE_c_P1_Rest_Octets(kPagingRequest1, 104, &p1, kBlockBits - 104);
}

long DecodeTimeslotReconfigure()
{
    static c_PTimeslot_Reconfigure_Msg m;
    std::memset(&m, 0, sizeof m);
    IsPUlAss = 0;
    return DECODE_c_PTimeslot_Reconfigure_Msg(kTimeslotReconfigure, 23, &m, kBlockBits - 23);
}

long DecodePdchRelease()
{
    static c_PPDCH_Release_Msg m;
    std::memset(&m, 0, sizeof m);
    return DECODE_c_PPDCH_Release_Msg(kPdchRelease, 16, &m, kBlockBits - 16);
}

long DecodePowerControlTimingAdvance()
{
    static c_PPwrCtrl_TA_Msg m;
    std::memset(&m, 0, sizeof m);
    return DECODE_c_PPwrCtrl_TA_Msg(kPowerControlTimingAdvance, 23, &m, kBlockBits - 23);
}

long DecodeTbfRelease()
{
    static c_PTBF_Release_Msg m;
    std::memset(&m, 0, sizeof m);
    return DECODE_c_PTBF_Release_Msg(kTbfRelease, 23, &m, kBlockBits - 23);
}

long DecodePacketPagingRequest()
{
    static c_Packet_Paging_Request m;
    std::memset(&m, 0, sizeof m);
    return DECODE_c_Packet_Paging_Request(kPacketPagingRequest, 17, &m, kBlockBits - 17);
}

long DecodeImmediateAssignment()
{
    static TCcch_Data set;
    return rrd_SetDecode_Ccch(kImmediateAssignment, &set, kBlockBits);
}

long DecodeAttachAccept()
{
    static TmmDl_Data set;
    return mm_SetDecode_mmDl(kAttachAccept, &set, 8 * sizeof kAttachAccept);
}

long DecodeSetup()
{
    static TccDl_Data set;
    return cc_SetDecode_ccDl(kSetup, &set, 8 * sizeof kSetup);
}

long DecodeActivateAccept()
{
    static api_PdpCtxActivateCnf_t body;
    static PdpCtx_t ctx;
    return static_cast<long>(sm_ProcessActivatePdpCtxAccMsg(&body, &ctx, kActivateAcceptBody,
                                                            kActivateAcceptBody + sizeof kActivateAcceptBody - 1));
}

struct Case {
    const char* key;   // the name on the command line
    const char* name;  // the name printed
    long (*decode)();
};

constexpr Case kCases[] = {
    {"p1", "P1 rest octets", DecodeP1RestOctets},
    {"pdch-release", "PACKET PDCH RELEASE", DecodePdchRelease},
    {"power-control", "PACKET POWER CONTROL/TIMING ADVANCE", DecodePowerControlTimingAdvance},
    {"timeslot-reconfigure", "PACKET TIMESLOT RECONFIGURE", DecodeTimeslotReconfigure},
    {"tbf-release", "PACKET TBF RELEASE", DecodeTbfRelease},
    {"packet-paging", "PACKET PAGING REQUEST", DecodePacketPagingRequest},
    {"immediate-assignment", "IMMEDIATE ASSIGNMENT (dispatcher)", DecodeImmediateAssignment},
    {"attach-accept", "ATTACH ACCEPT (MM dispatcher)", DecodeAttachAccept},
    {"setup", "SETUP with a facility (CC dispatcher)", DecodeSetup},
    {"activate-accept", "ACTIVATE PDP CONTEXT ACCEPT (SM)", DecodeActivateAccept},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3) {
        for (const Case& c : kCases) {
            if (std::strcmp(argv[1], c.key) == 0) {
                const long runs = std::strtol(argv[2], nullptr, 10);
                long checksum = 0;
                for (long i = 0; i < runs; ++i) {
                    checksum += c.decode();
                }
                std::printf("%s: %ld decodes (checksum %ld)\n", c.name, runs, checksum);
                return 0;
            }
        }
        std::fprintf(stderr, "unknown message %s\n", argv[1]);
        return 2;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: cod_bench [NAME N]\n");
        return 2;
    }
    constexpr long kCountedDecodes = 1000;
    for (const Case& c : kCases) {
        Measure(c.name, c.decode);
        const auto perDecode = bench::GuestInstructionsPerOperation(
            argv[0], {c.key, std::to_string(kCountedDecodes)}, {c.key, "0"}, kCountedDecodes);
        bench::PrintGuestInstructions(perDecode, "decode");
    }
    return 0;
}
