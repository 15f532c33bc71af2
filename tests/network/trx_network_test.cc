// The transceiver link against a real network on loopback (scripts/network/network.sh): the
// simulator's link is osmo-bts-trx's transceiver; access bursts coded by libosmocoding are placed
// at its uplink, and the BTS's answers are read off its downlink as the air would carry them.
extern "C" {
#include <osmocom/coding/gsm0503_coding.h>   // a C header without its own linkage block
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network_log.h"
#include "sim/trx_link.h"

namespace sim {
namespace {

constexpr std::uint8_t kBsic = 63;
constexpr Time kSecond = kUnitsPerSecond;

// The downlink of TS0 as a mobile reads it: four bursts of a block, decoded as xCCH.
class Downlink {
public:
    // Takes the TS0 burst of frame `fn`; returns the block it completes, when one decodes.
    std::optional<std::vector<std::uint8_t>> Take(TrxLink& link, std::uint32_t fn)
    {
        AirBurst burst;
        const unsigned inMultiframe = fn % 51;
        unsigned first = 0;
        for (unsigned start : {2u, 6u, 12u, 16u}) {   // BCCH, and the CCCH blocks of a combined TS0
            if (inMultiframe >= start && inMultiframe < start + 4) { first = start; }
        }
        if (first == 0 || !link.Burst(link.DownlinkArfcn(), fn, 0, burst)) {
            got_ = 0;
            return std::nullopt;
        }
        const unsigned n = inMultiframe - first;
        if (n != got_) {
            got_ = 0;
            return std::nullopt;
        }
        // Data, stealing flag, stealing flag, data: the coder's 116 bits a burst.
        sbit_t* out = soft_ + 116 * n;
        for (unsigned i = 0; i < 58; ++i) { out[i] = burst.bits[3 + i] != 0 ? -127 : 127; }
        for (unsigned i = 0; i < 58; ++i) { out[58 + i] = burst.bits[87 + i] != 0 ? -127 : 127; }
        if (++got_ < 4) { return std::nullopt; }
        got_ = 0;
        std::vector<std::uint8_t> block(23);
        int errors = 0, bits = 0;
        if (gsm0503_xcch_decode(block.data(), soft_, &errors, &bits) != 0) { return std::nullopt; }
        return block;
    }

private:
    sbit_t soft_[4 * 116] = {};
    unsigned got_ = 0;
};

// The link run on the simulator's event queue, paced, as the simulator program runs it.
class LiveCell : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        auto sockets = OpenUdpTrxSockets("127.0.0.1:5700", error);
        ASSERT_NE(sockets, nullptr) << error;
        link_ = std::make_unique<TrxLink>(std::move(sockets), TrxLinkConfig{});
        link_->Attach(events_);
    }

    // One frame on; the TS0 block it completes, if any.
    std::optional<std::vector<std::uint8_t>> Frame()
    {
        events_.AdvanceTo(events_.Now() + kTdmaFrame);
        if (!link_->PoweredOn()) { return std::nullopt; }
        return downlink_.Take(*link_, (link_->FrameNumber() + kHyperframe - 1) % kHyperframe);
    }

    // Until the BTS broadcasts SYSTEM INFORMATION TYPE 3: the BSC has brought the cell up.
    bool WaitForCell(Time within)
    {
        for (const Time end = events_.Now() + within; events_.Now() < end;) {
            const auto block = Frame();
            if (block && (*block)[1] == 0x06 && (*block)[2] == 0x1B) { return true; }
        }
        return false;
    }

    // An access burst with `ra` in the next uplink RACH frame of TS0 at least three frames
    // ahead; the frame it goes in.
    std::uint32_t SendAccessBurst(std::uint8_t ra)
    {
        std::uint32_t fn = (link_->FrameNumber() + 3) % kHyperframe;
        for (;; fn = (fn + 1) % kHyperframe) {
            const unsigned t3 = fn % 51;
            if (t3 == 4 || t3 == 5 || (t3 >= 14 && t3 <= 36) || t3 == 45 || t3 == 46) { break; }
        }
        UplinkBurst burst;
        burst.access = true;
        static constexpr std::uint8_t kExtendedTail[8] = {0, 0, 1, 1, 1, 0, 1, 0};
        static constexpr char kSynch[] = "01001011011111111001100110101010001111000";
        ubit_t coded[36] = {};
        EXPECT_EQ(gsm0503_rach_ext_encode(coded, ra, kBsic, false), 0);
        unsigned at = 0;
        for (std::uint8_t b : kExtendedTail) { burst.bits[at++] = b; }
        for (const char* c = kSynch; *c != '\0'; ++c) { burst.bits[at++] = *c == '1'; }
        for (ubit_t b : coded) { burst.bits[at++] = b; }
        EXPECT_TRUE(link_->PlaceUplink(fn, 0, burst));
        return fn;
    }

    struct Assignment {
        std::uint8_t timingAdvance;
    };
    // The IMMEDIATE ASSIGNMENT whose request reference names `ra` sent in frame `fn`.
    std::optional<Assignment> WaitForAssignment(std::uint8_t ra, std::uint32_t fn, Time within)
    {
        const std::uint8_t t1 = (fn / 1326) % 32, t3 = fn % 51, t2 = fn % 26;
        const std::uint8_t reference[3] = {ra, static_cast<std::uint8_t>((t1 << 3) | (t3 >> 3)),
                                           static_cast<std::uint8_t>(((t3 & 7) << 5) | t2)};
        for (const Time end = events_.Now() + within; events_.Now() < end;) {
            const auto b = Frame();
            if (b && (*b)[1] == 0x06 && (*b)[2] == 0x3F && (*b)[7] == reference[0] && (*b)[8] == reference[1] &&
                (*b)[9] == reference[2]) {
                return Assignment{(*b)[10]};
            }
        }
        return std::nullopt;
    }

    EventQueue events_;
    std::unique_ptr<TrxLink> link_;
    Downlink downlink_;
};

TEST_F(LiveCell, AccessBurstsGetTheirChannelRequestsAndImmediateAssignments)
{
    // After an earlier transceiver the BTS restarts (its clock stopped) before it powers on again.
    ASSERT_TRUE(WaitForCell(40 * kSecond)) << "no SYSTEM INFORMATION TYPE 3 on the BCCH within 40 s";
    constexpr std::uint32_t kMetres = 3000;   // 5.4 symbols of round trip
    link_->SetDistance(kMetres);
    const double expectedDelay = 2.0 * kMetres / 299'792'458.0 / (48e-6 / 13);
    const struct {
        std::uint8_t ra;
        const char* element;
        const char* logged;
    } cases[] = {
        {0x05, "bsc", "CHAN RQD: reason: Location updating (ra=0x05"},
        {0x78, "pcu", "ra=0x78, fn=%u,"},   // "RACH request received: sapi=1 qta=.., ra=0x78, fn=.., .."
    };
    for (const auto& c : cases) {
        std::optional<Assignment> assignment;
        std::uint32_t fn = 0;
        for (unsigned attempt = 0; attempt < 5 && !assignment; ++attempt) {   // the BTS may miss one
            fn = SendAccessBurst(c.ra);
            assignment = WaitForAssignment(c.ra, fn, 2 * kSecond);
        }
        ASSERT_TRUE(assignment.has_value()) << "no IMMEDIATE ASSIGNMENT for RA " << int(c.ra);
        EXPECT_NEAR(assignment->timingAdvance, expectedDelay, 1.0) << "RA " << int(c.ra);
        char logged[160];
        std::snprintf(logged, sizeof logged, c.logged, static_cast<unsigned>(fn));
        EXPECT_NE(NetworkLog(c.element).find(c.ra == 0x05 ? c.logged : logged), std::string::npos)
            << c.element << " logged no \"" << logged << "\"";
    }
    std::printf("%s", FormatTrxLinkStats(link_->Stats()).c_str());
}

}  // namespace
}  // namespace sim
