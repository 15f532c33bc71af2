// The circuit-switched access of the connection machine in the "RR" task: the channel request
// of each establishment cause, the access classes, the count of requests and T3126, the answers
// on the CCCH matched against the requests sent, the dedicated channel up to the SAPI 0 link,
// and the two SIMs sharing one radio. Layer 1, LAPDm, MM, CC and the stack interface are
// recording doubles; the idle machines are the harness's recording ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "itf_l1.h"
#include "itf_lap.h"
#include "rr_evt.h"
#include "rr_mm_sim.h"
#include "rr_rrd.h"
#include "rr_rrd_fixture.h"
#include "rr_task.h"

namespace {

using namespace rr_test;

// The channel requests of TS 44.018 Table 9.1.8.1 as written there: fixed bits and random x.
struct RachRow {
    // The text goes to SCOPED_TRACE, so a failed expectation inside the shared loop names the row
    // it belongs to.
    const char* what;
    u8 cause;
    u8 neci;
    u8 lastChan;
    // Read left to right, most significant bit first. A 1 or 0 is sent as written, and the number
    // of x characters is the number of random bits layer 1 has to fill in.
    const char* pattern;
};
// NECI and the last channel type matter just for some causes. Cause 9 with NECI 0 falls back to
// the 111 pattern of an originating call, while cause 14 carries no channel of its own and is told
// apart by the last channel: 011010xx after TCH/H, 110xxxxx after TCH/F. A new row needs both
// inputs set on purpose, since 0 is a value the machine acts on.
const RachRow kRachRows[] = {
    {"emergency call", 0, 0, 0, "101xxxxx"},
    {"re-establishment after TCH/H, NECI 0", 1, 0, 0, "110xxxxx"},
    {"re-establishment after TCH/H, NECI 1", 1, 1, 0, "011010xx"},
    {"re-establishment after TCH/F", 2, 1, 0, "110xxxxx"},
    {"paging, any channel", 3, 0, 0, "100xxxxx"},
    {"paging, SDCCH", 4, 1, 0, "0001xxxx"},
    {"paging, TCH/F", 5, 0, 0, "0010xxxx"},
    {"paging, TCH/F or TCH/H", 6, 1, 0, "0011xxxx"},
    {"originating call", 7, 1, 0, "111xxxxx"},
    {"originating speech, TCH/H sufficient, NECI 0", 8, 0, 0, "111xxxxx"},
    {"originating speech, TCH/H sufficient, NECI 1", 8, 1, 0, "0100xxxx"},
    {"SMS or SS, NECI 0", 9, 0, 0, "111xxxxx"},
    {"SMS or SS on an SDCCH, NECI 1", 9, 1, 0, "0001xxxx"},
    {"location updating, NECI 0", 10, 0, 0, "000xxxxx"},
    {"location updating, NECI 1", 10, 1, 0, "0000xxxx"},
    {"one-phase packet access", 11, 0, 0, "01111xxx"},
    {"single-block packet access", 12, 1, 0, "01110xxx"},
    {"re-establishment (14) after a TCH/H call, NECI 1", 14, 1, RRG_CHAN_TCHH, "011010xx"},
    {"re-establishment (14) after a TCH/F call, NECI 1", 14, 1, RRG_CHAN_TCHF, "110xxxxx"},
};

// The fields of L1_RACHON_REQ that the tests may compare, picked out of the raw octets of the
// recorded message.
struct RachOn {
    u16 info;
    u8 randSize, s, t, maxRetrans;
};
RachOn RachOnOf(const Got& g)
{
    // The offsets mirror the message layout: info is 16 bits with the low octet first, and octets
    // 2, 3 and 5 are passed over. A change to the layer 1 structure has to be followed here by
    // hand, because nothing ties these numbers to it.
    return {static_cast<u16>(g.At(0) | g.At(1) << 8), g.At(4), g.At(6), g.At(7), g.At(8)};
}

// Runs a whole access for each row: serve a cell with the row's NECI, request a connection, read
// the one L1_RACHON_REQ, then abort. The abort must bring the machine back to RRD_VOID with a
// single normal release, or the next row would start in the middle of an access.
TEST(RrConnectionAccess, EachCauseSendsTheChannelRequestOfItsRow)
{
    RunRr([] {
        UseConnectionMachine();
        for (const RachRow& row : kRachRows) {
            SCOPED_TRACE(row.what);
            u8 fixed = 0;
            u8 random = 0;
            for (const char* p = row.pattern; *p != 0; ++p) {
                // An x shifts in a 0, so the random positions stay clear in the fixed part. For
                // 011010xx this ends with fixed 0x68 and random 2; for 0001xxxx with 0x10 and 4.
                fixed = static_cast<u8>(fixed << 1 | (*p == '1' ? 1 : 0));
                random = static_cast<u8>(random + (*p == 'x' ? 1 : 0));
            }
            Serve(0, {.neci = row.neci});
            // Written after the cell is served and before the request, since the pattern is chosen
            // when the request is handled.
            rr_Data[0].Rrd.GsmCtx.LastChanType = row.lastChan;
            ConnectReq(0, row.cause);
            Sleep(1);
            const std::vector<Got> on = TakeId(RR_L1_MBX, L1_RACHON_REQ);
            ASSERT_EQ(on.size(), 1u);
            EXPECT_EQ(RachOnOf(on[0]).info, fixed);
            EXPECT_EQ(RachOnOf(on[0]).randSize, random);
            EXPECT_EQ(State(), RRD_ACCI);
            Abort(0);
            EXPECT_EQ(State(), RRD_VOID);
            EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{RRD_REL_NORMAL});
            NextCase();
        }
    });
}

// Layer 1 spreads a test SIM's first channel request differently: the request says which SIM it is.
TEST(RrConnectionAccess, TheChannelRequestsTellLayer1WhetherTheSimIsATestSim)
{
    // The same request is made with SIM 0 first as an ordinary and then as a test SIM. The flag is
    // read through offsetof, so this check follows the structure if fields before it move.
    RunRr([] {
        UseConnectionMachine();
        for (const bool testSim : {false, true}) {
            SCOPED_TRACE(testSim ? "test SIM" : "ordinary SIM");
            SetMmSim(0, testSim);
            Serve(0);
            ConnectReq(0, 7);
            Sleep(1);
            const std::vector<Got> on = TakeId(RR_L1_MBX, L1_RACHON_REQ);
            ASSERT_EQ(on.size(), 1u);
            EXPECT_EQ(on[0].At(offsetof(l1_RachOnReq_t, TestSim)), testSim ? 1 : 0);
            Abort(0);
            ReleaseCauses(0);
            NextCase();
        }
        // The loop ends with SIM 0 marked as a test SIM. Without this reset the mark could carry
        // over into later tests and change what they expect.
        ResetMmSims();
    });
}

// A connection request refused at once: the cause MM hears and nothing sent to layer 1.
struct RefusalCase {
    // One request with the cell and SIM it meets. With cell false no cell is served and setup is
    // ignored.
    const char* what;
    bool cell;
    CellSetup setup;
    std::vector<u8> simAcc;
    u8 estCause;
    u8 releaseCause;   // 0xFF: not refused
};
// Access classes are two octets, classes 15 to 8 in the first and 7 to 0 in the second: {0x02,
// 0x01} is a SIM with classes 9 and 0. A bit set in ac bars that class. One free class is enough,
// so this SIM gets through where class 0 is barred. Classes 11 and 12 count just in their home
// network or home country, and an emergency call looks at class 10 instead of the SIM's ordinary
// class.
const RefusalCase kRefusals[] = {
    {"no serving cell", false, {}, {0x00, 0x01}, 7, RRD_REL_NO_CELL},
    {"system information not yet acknowledged by MM", true, {.mmAcked = false}, {0x00, 0x01}, 7, RRD_REL_NO_CELL},
    {"class 0 barred", true, {.ac = {0x00, 0x01}}, {0x00, 0x01}, 7, RRD_REL_BARRED},
    {"class 0 barred, class 9 free", true, {.ac = {0x00, 0x01}}, {0x02, 0x01}, 7, 0xFF},
    {"class 12 only, home country, class 12 barred", true,
     {.ac = {0x10, 0x00}, .lai = {0x62, 0xF2, 0x20, 0x00, 0x01}}, {0x10, 0x00}, 7, RRD_REL_BARRED},
    {"class 12 only, home country, class 12 free", true,
     {.ac = {0x00, 0x00}, .lai = {0x62, 0xF2, 0x20, 0x00, 0x01}}, {0x10, 0x00}, 7, 0xFF},
    {"class 12 only, abroad", true, {.lai = {0x02, 0xF8, 0x10, 0x00, 0x01}}, {0x10, 0x00}, 7, RRD_REL_BARRED},
    {"class 11 only, home network", true, {}, {0x08, 0x00}, 7, 0xFF},
    {"class 11 only, home country but another network", true,
     {.lai = {0x62, 0xF2, 0x20, 0x00, 0x01}}, {0x08, 0x00}, 7, RRD_REL_BARRED},
    {"emergency call where class 10 is free and class 0 barred", true, {.ac = {0x00, 0x01}}, {0x00, 0x01}, 0, 0xFF},
    {"emergency call where class 10 is barred", true, {.ac = {0x04, 0x01}}, {0x00, 0x01}, 0, RRD_REL_BARRED},
    {"cause past the table", true, {}, {0x00, 0x01}, 15, RRD_REL_NORMAL},
};

TEST(RrConnectionAccess, RefusesWithoutUsableCellOrWithBarredClasses)
{
    RunRr([] {
        UseConnectionMachine();
        for (const RefusalCase& c : kRefusals) {
            SCOPED_TRACE(c.what);
            if (c.cell) { Serve(0, c.setup, c.simAcc); }
            ConnectReq(0, c.estCause);
            Sleep(1);
            // An accepted request leaves an access running, so it is aborted and its release taken
            // away before the next row.
            if (c.releaseCause == 0xFF) {
                EXPECT_EQ(TakeId(RR_L1_MBX, L1_RACHON_REQ).size(), 1u);
                EXPECT_EQ(State(), RRD_ACCI);
                Abort(0);
                ReleaseCauses(0);
            } else {
                // Comparing the whole list also proves that MM hears of the refusal once and not
                // twice.
                EXPECT_EQ(ReleaseCauses(0), std::vector<u8>{c.releaseCause});
                EXPECT_TRUE(TakeId(RR_L1_MBX, L1_RACHON_REQ).empty());
                EXPECT_EQ(State(), RRD_VOID);
            }
            NextCase();
        }
    });
}

// M + 1 channel requests, then T3126 of (2S + T) frames, longer on a combined CCCH.
struct TimerCase {
    // requests is M + 1, and t3126 is counted in timer ticks of 1/16384 s, not in frames.
    const char* what;
    CellSetup setup;
    u8 requests;
    u32 t3126;
};
// First row: 2 * 217 + 7 = 441 frames of 120/26 ms are 2035.4 ms, or 33347 ticks rounded down. The
// combined rows are 17/9 of the plain result: 2 * 41 + 50 = 132 frames give 9981 ticks, and 9981 *
// 17 / 9 is 18853.
const TimerCase kTimers[] = {
    {"M 4, Tx-integer 7, non-combined (S 217)", {.txIntegerCode = 4, .maxRetransCode = 2}, 5, 33347},
    {"M 4, Tx-integer 50, combined (S 41)", {.txIntegerCode = 15, .maxRetransCode = 2, .ccchConf = 1}, 5, 18853},
    {"M 1, Tx-integer 3, non-combined (S 55)", {.txIntegerCode = 0, .maxRetransCode = 0}, 2, 8544},
    {"M 7, Tx-integer 32, combined (S 115)", {.txIntegerCode = 14, .maxRetransCode = 3, .ccchConf = 1}, 8, 37422},
};

TEST(RrConnectionAccess, StopsAfterMPlusOneRequestsAndGivesUpAtT3126)
{
    RunRr([] {
        UseConnectionMachine();
        for (const TimerCase& c : kTimers) {
            SCOPED_TRACE(c.what);
            Serve(0, c.setup);
            ConnectReq(0, 10);
            Sleep(1);
            const std::vector<Got> on = TakeId(RR_L1_MBX, L1_RACHON_REQ);
            ASSERT_EQ(on.size(), 1u);
            // Reports one request fewer than allowed, so that the check below can show that layer
            // 1 is still sending. The last report, after that check, has to trigger
            // L1_RACHOFF_REQ.
            for (u8 i = 1; i < c.requests; ++i) { RachInd(0, 0x05, 100 * i); }
            Sleep(1);
            EXPECT_TRUE(TakeId(RR_L1_MBX, L1_RACHOFF_REQ).empty()) << "stopped early";
            RachInd(0, 0x05, 100 * c.requests);
            Sleep(1);
            const std::vector<Got> off = TakeId(RR_L1_MBX, L1_RACHOFF_REQ);
            ASSERT_EQ(off.size(), 1u);
            IdleEvents();
            // Ticks to milliseconds, with 2 ms added because the division rounds down: 33347 ticks
            // become 2035 + 2.
            Sleep(c.t3126 * 1000 / 16384 + 2);
            const std::vector<Got> rel = TakeId(RR_MM_MBX, RR_RELEASE_IND);
            ASSERT_EQ(rel.size(), 1u);
            EXPECT_EQ(rel[0].At(0), RRD_REL_NO_ANSWER);
            // T3126 is measured between the time stamps of the stop request and the release, so
            // the slack in the sleeps does not matter and the tick count can be compared exactly.
            EXPECT_EQ((rel[0].at - off[0].at) / sim::kTick, c.t3126);
            EXPECT_EQ(TakeId(RR_MM_MBX, RR_SUSPEND_REQ).size(), 1u);
            const std::vector<std::string> idle = IdleEvents();
            EXPECT_NE(std::find(idle.begin(), idle.end(), "rri_C 0 RR_RESEL_REQ"), idle.end());
            EXPECT_NE(std::find(idle.begin(), idle.end(), "rri_C 0 RR_L1NOTCON_IND"), idle.end());
            EXPECT_EQ(State(), RRD_VOID);
            NextCase();
        }
    });
}

}  // namespace
