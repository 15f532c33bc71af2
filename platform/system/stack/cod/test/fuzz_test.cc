// Seeded random and mutated inputs: every decoder ends in one of its results without reading
// or writing outside the buffers (AddressSanitizer watches the exact-size buffers).
#include "cod_mm_csn.h"
#include "cod_results.h"
#include "cod_sets.h"
#include "test_octets.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>

namespace {

// Feeds the decoders seeded input and checks only the range of their results, leaving stray memory
// access to AddressSanitizer. Inputs makes each message and reports its length in bits.
// FuzzDispatcher hands it to a message dispatcher and accepts a bit count or a listed failure;
// FuzzCsn1 hands it to the decoder of a single structure at varying bit offsets and accepts a bit
// count or -1. The tests pick the decoder, samples and seed, and the fixed seeds make a run repeat
// the same inputs.
constexpr int kRounds = 20000;

// A negative result missing from this set fails the dispatcher tests, so a failure code newly
// returned by a dispatcher has to be added here.
const std::set<long> kDispatchFailures = {COD_ERR_MISMATCH,         COD_ERR_NOT_IN_SET,        COD_ERR_UNSKIPPABLE_IE,
                                          COD_ERR_END_WITHOUT_STOP, COD_ERR_MISSING_COND_IE,   COD_ERR_UNEXPECTED_COND_IE,
                                          COD_ERR_TOO_SHORT,        COD_ERR_COND_IE_BAD,       COD_ERR_IE_LENGTH};

// Random octets, or a valid message with bits flipped and its end cut anywhere.
class Inputs {
public:
    // valid needs at least one sample, because Next takes a remainder by its size.
    Inputs(std::uint32_t seed, std::vector<std::vector<UINT8>> valid) : rng_(seed), valid_(std::move(valid)) {}

    // The buffer holds exactly the octets that bits needs.
    std::vector<UINT8> Next(long& bits)
    {
        std::vector<UINT8> out;
        if (rng_() % 2 == 0) {
            out.resize(rng_() % 32);
            for (UINT8& o : out) o = static_cast<UINT8>(rng_());
        } else {
            out = valid_[rng_() % valid_.size()];
            // Zero to three flips, and two may hit the same bit and cancel out, so a sample can
            // also stay unchanged. The empty check avoids a remainder by zero.
            for (unsigned flips = rng_() % 4; flips > 0 && !out.empty(); --flips) {
                out[rng_() % out.size()] ^= static_cast<UINT8>(1u << (rng_() % 8));
            }
        }
        // The length is drawn in bits, from 0 up to the full size, so a message can end inside an
        // octet. From 5 octets the draw is 0 to 40; a draw of 13 keeps (13 + 7) / 8 = 2 octets,
        // with 5 bits of the second in use.
        bits = out.empty() ? 0 : static_cast<long>(rng_() % (8 * out.size() + 1));
        out.resize(static_cast<size_t>((bits + 7) / 8));
        // Otherwise the cut octets could stay allocated as spare capacity, and a read past the end
        // might go unnoticed.
        out.shrink_to_fit();
        return out;
    }

private:
    std::mt19937 rng_;
    std::vector<std::vector<UINT8>> valid_;
};

// A dispatcher's result is a bit count within the message or one of the shared failures.
template <typename Set>
void FuzzDispatcher(std::uint32_t seed, long (*dispatch)(const UINT8*, Set*, long),
                    std::vector<std::vector<UINT8>> valid)
{
    Inputs inputs(seed, std::move(valid));
    // One record serves all rounds without being cleared, so a dispatcher also meets what earlier
    // messages left in it.
    auto data = std::make_unique<Set>();
    for (int i = 0; i < kRounds; ++i) {
        long bits = 0;
        const auto in = inputs.Next(bits);
        const long rc = dispatch(in.data(), data.get(), bits);
        ASSERT_TRUE(rc <= bits && (rc >= 0 || kDispatchFailures.count(rc) == 1)) << i << " rc " << rc;
    }
}

TEST(CodFuzz, CcchDispatcher)
{
    FuzzDispatcher<TCcch_Data>(1, rrd_SetDecode_Ccch,
                               {Octets("2d063f100fe36778096b0000c800300b2b2b2b2b2b2b2b"),
                                Octets("41063f004ab0c9231a89050201237c10a72b2b2b2b2b2b"),
                                Octets("2d06390020e03e111a890228e03f2210a70300d52b2b2b"),
                                Octets("2d063a00111a890a2210a714331a891e4410a7282b2b2b2b")});
}

TEST(CodFuzz, DchDDispatcher)
{
    FuzzDispatcher<TDchD_Data>(2, rrd_SetDecode_DchD,
                               {Octets("062e0b504505630172010f91"), Octets("062b9da30982a34227d37b01207d0a"),
                                Octets("060d00740322334481c1"),
                                Octets("06140b5045010f10a76200000000000000000000000000000001"),
                                Octets("06100b504501030220a8"),
                                Octets("062e0b5045050502b0a0190200011e000102030405060708")});
}

TEST(CodFuzz, MmDispatcher)
{
    FuzzDispatcher<TmmDl_Data>(14, mm_SetDecode_mmDl,
                               {Octets("0802095e0102f8100405011805f4ffc856602a012c3801e0"),
                                Octets("08120000211f12d433eac66f821ce2dfaf54c2c43b802810ac537cb6940c00006a1ec8ee4e0c7c8e"),
                                Octets("08214308804f79d87d2e838c4508804f79d87d2e838c4771019190727480490101"),
                                Octets("08090049216354405060260551263475603202a000"),
                                Octets("051201f6e3c095753f23a9194291c86395f4782010a322f1689dc5000030dcb7d5eaafafe3"),
                                Octets("050202f810040417051800000001a1a24a0302f810")});
}

TEST(CodFuzz, CcDispatcher)
{
    FuzzDispatcher<TccDl_Data>(15, cc_SetDecode_ccDl,
                               {Octets("03050401a05c0811833306000000f0"), Octets("83071e02e281"),
                                Octets("832d0802e0900802e1af1c0ca10a0201010201103002 8e00"),
                                Octets("033a0ea10a020101020110 3002 8e00 a203020105"),
                                Octets("0305d10401a00401a01c13a11a020101020110301281011 9b40da00ba00980010f8101058205e8329bfd06"),
                                Octets("033d02e0e106240101"), Octets("0310020001a0")});
}

// The CSN.1 structures: a result is -1 or a bit count within the given length.
template <typename Record>
void FuzzCsn1(std::uint32_t seed, long (*decode)(const UINT8*, long, Record*, long), std::vector<UINT8> valid)
{
    Inputs inputs(seed, {std::move(valid)});
    auto record = std::make_unique<Record>();
    for (int i = 0; i < kRounds / 5; ++i) {
        long bits = 0;
        const auto in = inputs.Next(bits);
        // Cycles through 0, 1 and 2, reduced modulo bits so that at least one bit remains: in
        // round 5 with 2 bits, 2 % 2 gives 0. The length passed below shrinks by the same offset,
        // so the run still ends at bits.
        const long offset = bits > 0 ? static_cast<long>(i % 3) % bits : 0;
        *record = Record{};
        const long rc = decode(in.data(), offset, record.get(), bits - offset);
        ASSERT_TRUE(rc == -1 || (rc >= 0 && rc <= bits - offset)) << i << " rc " << rc;
    }
}

TEST(CodFuzz, Csn1Interpreter)
{
    // This flag is not an argument of the decoder, so it is set before each run; the same decoder
    // runs once with 0 and once with 1.
    IsPUlAss = 0;
    FuzzCsn1<c_PTimeslot_Reconfigure_Msg>(3, DECODE_c_PTimeslot_Reconfigure_Msg,
                                          Octets("48638ca24d832983082c0142ce372b2b2b2b2b2b2b"));
    IsPUlAss = 1;
    FuzzCsn1<c_PTimeslot_Reconfigure_Msg>(4, DECODE_c_PTimeslot_Reconfigure_Msg,
                                          Octets("5f0c8a24d832983082c0142ce372b2b2b2b2b2b2b"));
    // Keeps the value of the run above from carrying over into the decoders below.
    IsPUlAss = 0;
    FuzzCsn1<c_PPwrCtrl_TA_Msg>(5, DECODE_c_PPwrCtrl_TA_Msg, Octets("06d0c8b32aa75d11f8eb2b2b2b2b"));
    FuzzCsn1<c_Packet_Paging_Request>(6, DECODE_c_Packet_Paging_Request,
                                      Octets("260000000cc0000002e8122042870b2b2b2b2b2b2b"));
    FuzzCsn1<c_P1_Rest_Octets>(7, DECODE_c_P1_Rest_Octets, Octets("272b2b2b2b2b2b2b2b2b"));
    FuzzCsn1<c_P2_Rest_Octets>(8, DECODE_c_P2_Rest_Octets, Octets("ca2b2b"));
    FuzzCsn1<c_RxNpduNumList>(9, DECODE_c_RxNpduNumList, Octets("5126347560"));
    FuzzCsn1<c_Packet_Channel_Description>(10, DECODE_c_Packet_Channel_Description, Octets("0fe83e"));
    FuzzCsn1<c_IAX_Rest_Octets>(11, DECODE_c_IAX_Rest_Octets, Octets("d52b2b"));
    FuzzCsn1<c_PTBF_Release_Msg>(12, DECODE_c_PTBF_Release_Msg, Octets("132b"));
    FuzzCsn1<c_PPDCH_Release_Msg>(13, DECODE_c_PPDCH_Release_Msg, Octets("d52b"));
}

// The contents are BER, not CSN.1, but the decoder has the same signature and result rule, so
// FuzzCsn1 fits. At offsets 1 and 2 the octets are read out of step, which does not matter when
// only the result's range is checked.
TEST(CodFuzz, FacilityContents)
{
    FuzzCsn1<c_Facility_IE>(16, DECODE_c_Facility_IE,
                            Octets("a10e020101020110300681014 28f0101a10d02010202011030058101519000"));
    FuzzCsn1<c_Facility_IE>(17, DECODE_c_Facility_IE,
                            Octets("a118020101020110301 0b30e800101a109a0078005912143658 7"));
    FuzzCsn1<c_Facility_IE>(18, DECODE_c_Facility_IE, Octets("a115020101 02017d300d800171a10881010a820201f4"));
    // Unlike the samples above, this one has indefinite lengths closed by end-of-contents octets,
    // so mutations start from that form too.
    FuzzCsn1<c_Facility_IE>(19, DECODE_c_Facility_IE, Octets("a380020107028015 00000000"));
}

}  // namespace
