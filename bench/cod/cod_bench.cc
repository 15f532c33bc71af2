// Decodes per second of a typical rest-octets structure (P1 rest octets with both packet
// page indications) and a typical RLC/MAC control message (PACKET TIMESLOT RECONFIGURE with
// frequency parameters and a dynamic allocation), each on the CSN.1 interpreter, of an
// IMMEDIATE ASSIGNMENT with its rest octets through the CCCH dispatcher, of a typical MM
// message (ATTACH ACCEPT with an allocated P-TMSI and timers), a typical CC message (SETUP
// with bearer capability, calling number and a notifySS facility) through their dispatchers,
// and a typical SM message (ACTIVATE PDP CONTEXT ACCEPT with address and options).
#include "cod_mm_csn.h"
#include "cod_rrd_csn.h"
#include "cod_sets.h"
#include "sm_air.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr UINT8 kPagingRequest1[] = {0x31, 0x06, 0x21, 0x00, 0x08, 0x29, 0x26, 0x24, 0x00, 0x00, 0x00, 0x40,
                                     0x32, 0x27, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr UINT8 kTimeslotReconfigure[] = {0x40, 0x1c, 0x48, 0x63, 0x8c, 0xa2, 0x4d, 0x83, 0x29, 0x83, 0x08, 0x2c,
                                          0x01, 0x42, 0xce, 0x37, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr UINT8 kImmediateAssignment[] = {0x2d, 0x06, 0x3f, 0x10, 0x0f, 0xe3, 0x67, 0x78, 0x09, 0x6b, 0x00, 0x00,
                                          0xc8, 0x00, 0x30, 0x0b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b, 0x2b};
constexpr long kBlockBits = 23 * 8;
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
    using Clock = std::chrono::steady_clock;
    long checksum = 0;
    long runs = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    while (elapsed < std::chrono::seconds(1)) {
        for (int i = 0; i < 1000; ++i) {
            checksum += decode();
        }
        runs += 1000;
        elapsed = Clock::now() - start;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::printf("%-40s %10.0f decodes/s (checksum %ld)\n", name, runs / seconds, checksum);
}

}  // namespace

int main()
{
    Measure("P1 rest octets", [] {
        c_P1_Rest_Octets p1;
        std::memset(&p1, 0, sizeof p1);
        return DECODE_c_P1_Rest_Octets(kPagingRequest1, 104, &p1, kBlockBits - 104);
    });
    Measure("PACKET TIMESLOT RECONFIGURE", [] {
        static c_PTimeslot_Reconfigure_Msg m;
        std::memset(&m, 0, sizeof m);
        IsPUlAss = 0;
        return DECODE_c_PTimeslot_Reconfigure_Msg(kTimeslotReconfigure, 23, &m, kBlockBits - 23);
    });
    Measure("IMMEDIATE ASSIGNMENT (dispatcher)", [] {
        static TCcch_Data set;
        return rrd_SetDecode_Ccch(kImmediateAssignment, &set, kBlockBits);
    });
    Measure("ATTACH ACCEPT (MM dispatcher)", [] {
        static TmmDl_Data set;
        return mm_SetDecode_mmDl(kAttachAccept, &set, 8 * sizeof kAttachAccept);
    });
    Measure("SETUP with a facility (CC dispatcher)", [] {
        static TccDl_Data set;
        return cc_SetDecode_ccDl(kSetup, &set, 8 * sizeof kSetup);
    });
    Measure("ACTIVATE PDP CONTEXT ACCEPT (SM)", [] {
        static api_PdpCtxActivateCnf_t body;
        static PdpCtx_t ctx;
        return static_cast<long>(sm_ProcessActivatePdpCtxAccMsg(&body, &ctx, kActivateAcceptBody,
                                                                kActivateAcceptBody + sizeof kActivateAcceptBody - 1));
    });
    return 0;
}
