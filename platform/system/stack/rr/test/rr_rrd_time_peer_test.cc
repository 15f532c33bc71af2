// Request references and starting times as the network codes them: frame numbers split by
// libosmocore's gsm_fn2gsmtime into T1, T2, T3 and packed in its TS 44.018 10.5.2.30 and
// 10.5.2.38 records (Debian's libosmocore-dev, test-only), read back by RR's decoders and turned
// into the reduced frame number the channel requests are kept under.
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <osmocom/gsm/gsm_utils.h>
#include <osmocom/gsm/protocol/gsm_04_08.h>
}

#include "cod_rr_ies.h"
#include "rr_rrd.h"

namespace {

// Around each wrap of T1', T2 and T3, and of the reduced frame number, up to the last frame.
constexpr u32 kFrames[] = {0, 1, 25, 26, 50, 51, 1325, 1326, 1327, 42430, 42431, 42432, 42433,
                           100000, 1234567, 2715647};

// A request reference is the RA octet followed by the two octets of a starting time.
TEST(RrConnectionTime, ReferencesAndStartingTimesGiveTheReducedFrameNumberTheyName)
{
    static_assert(sizeof(gsm48_req_ref) == 1 + sizeof(gsm48_start_time));
    for (const u32 fn : kFrames) {
        SCOPED_TRACE(fn);
        gsm_time t{};
        gsm_fn2gsmtime(&t, fn);
        gsm48_req_ref ref{};
        ref.ra = 0x5A;
        ref.t1 = t.t1 & 0x1F;
        ref.t2 = t.t2;
        ref.t3_high = t.t3 >> 3;
        ref.t3_low = t.t3 & 7;
        u8 octets[sizeof ref];
        std::memcpy(octets, &ref, sizeof ref);
        c_TReqRef decoded;
        std::memset(&decoded, 0xA5, sizeof decoded);
        ASSERT_EQ(DECODE_c_TReqRef(octets, 0, &decoded, 24), 24);
        EXPECT_EQ(decoded.RA, 0x5A);
        EXPECT_EQ(rrd_AiTime2Rfn(decoded.Time.T1, decoded.Time.T3, decoded.Time.T2), fn % 42432);
        c_TStartingTime st;
        std::memset(&st, 0xA5, sizeof st);
        ASSERT_EQ(DECODE_c_TStartingTime(octets + 1, 0, &st, 16), 16);
        EXPECT_EQ(rrd_AiTime2Rfn(st.T1, st.T3, st.T2), fn % 42432);
    }
}

}  // namespace
