// The multislot check of TBF configurations and the uplink grant of each block period, on their
// own: the grant is a pure function of the TBF context, the USFs read and the reception history.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

#include "l1_packet.h"
#include "sim_kernel.h"

namespace {

// The refusals are traced: the checks run on a booted chip.
void OnChip(const std::function<void()>& body)
{
    // The chip refers to the board, so the board is declared first and outlives it. A boot that
    // stops for any reason but Returned fails the test with the simulator's message.
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = sx_sim::RunBoot(chip, body);
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

// An air-interface timeslot bitmap: the most significant bit is timeslot 0.
u8 AirTs(std::initializer_list<u8> slots)
{
    u8 bits = 0;
    // Timeslot 0 gives 0x80 and timeslot 3 gives 0x10, so {0, 1, 2, 3} is 0xF0. A number above 7
    // would shift out and vanish silently.
    for (u8 t : slots) { bits = static_cast<u8>(bits | (0x80u >> t)); }
    return bits;
}

// The layer-1 order, with bit n for timeslot n: {2, 3} is 0x0C here but 0x30 from AirTs. Requests
// take AirTs, while contexts and grants take this one.
u8 Ts(std::initializer_list<u8> slots)
{
    u8 bits = 0;
    for (u8 t : slots) { bits = static_cast<u8>(bits | (1u << t)); }
    return bits;
}

TEST(L1TbfAllocation, MultislotClass12Limits)
{
    struct Case {
        const char* what;
        u8 mode;
        u8 ul, dl;
        bool accepted;
    };
    // Multislot class 12 allows four slots down, four up and five in total. Dynamic mode reads a
    // USF for each uplink slot, so uplink 1-3 costs 3 + 3 = 6 and is refused, while extended
    // dynamic costs 1 + 3 = 4. Uplink slots go out three slots after downlink slots of the same
    // number, so uplink 0 would directly follow downlink 2 with no time to switch.
    const Case cases[] = {
        {"uplink 1-4 with downlink 0-3", L1_MAC_DYNAMIC, AirTs({1, 2, 3, 4}), AirTs({0, 1, 2, 3}), false},
        {"four down, one up three slots later", L1_MAC_DYNAMIC, AirTs({3}), AirTs({0, 1, 2, 3}), true},
        {"one up one down on the same slot", L1_MAC_DYNAMIC, AirTs({2}), AirTs({2}), true},
        {"five downlink slots", L1_MAC_DYNAMIC, 0, AirTs({0, 1, 2, 3, 4}), false},
        {"downlink spanning five slots", L1_MAC_DYNAMIC, 0, AirTs({1, 5}), false},
        {"receive while the uplink turns round", L1_MAC_DYNAMIC, AirTs({0}), AirTs({2}), false},
        {"three up in dynamic mode read three USFs: six slots", L1_MAC_DYNAMIC, AirTs({1, 2, 3}), AirTs({1}), false},
        {"three up in extended dynamic mode read one USF", L1_MAC_EXT_DYNAMIC, AirTs({1, 2, 3}), AirTs({1}), true},
        {"fixed allocation reads its control timeslot", L1_MAC_FIXED_ALLOC, AirTs({3}), AirTs({0}), true},
    };
    OnChip([&] {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        l1_TBFCfgReq_t req {};
        req.CmnAssgt.MacMode = c.mode;
        req.CmnAssgt.TsAlloc[0] = c.ul;
        req.CmnAssgt.TsAlloc[1] = c.dl;
        req.MacFixed.DlCtrlTs = 0;
        l1_TBFAlloc_t alloc {};
        EXPECT_EQ(l1s_Allocation(&req, &alloc), c.accepted ? 1 : 0);
    }
    });
}

TEST(L1TbfAllocation, AcceptedAllocationIsDescribedInLayer1Order)
{
    l1_TBFCfgReq_t req {};
    req.CmnAssgt.MacMode = L1_MAC_DYNAMIC;
    req.CmnAssgt.TsAlloc[0] = AirTs({3});
    req.CmnAssgt.TsAlloc[1] = AirTs({0, 1, 2, 3});
    l1_TBFAlloc_t a {};
    // An assertion that ends the test, since the fields below describe nothing after a refusal.
    ASSERT_EQ(l1s_Allocation(&req, &a), 1);
    EXPECT_EQ(a.RxAlloc, Ts({0, 1, 2, 3}));
    EXPECT_EQ(a.TxAlloc, Ts({3}));
    // Uplink slot 3 must be received for its USF. It is already a downlink slot, so the receive
    // count stays at four.
    EXPECT_EQ(a.UlRxAlloc, Ts({3}));
    EXPECT_EQ(a.NbRx, 4);
    EXPECT_EQ(a.NbTx, 1);
    EXPECT_EQ(a.FirstRx, 0);
    EXPECT_EQ(a.LastRx, 3);
    EXPECT_EQ(a.FirstTx, 3);
    EXPECT_EQ(a.LastTx, 3);
}

TEST(L1TbfAllocation, PowerParametersOf255KeepTheOldOnes)
{
    // The eight old gammas all differ, so a kept value shows which index it came from.
    const l1_PwrCtrl_t old {5, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Only 255 means "keep". The final 0 is a real gamma and must replace the old 8.
    const l1_PwrCtrl_t update {255, {9, 255, 255, 255, 255, 255, 255, 0}};
    l1_PwrCtrl_t out {};
    l1s_PacketPwrCtrlCfg(&update, &old, &out);
    EXPECT_EQ(out.Alpha, 5);
    EXPECT_EQ(out.Gamma[0], 9);
    EXPECT_EQ(out.Gamma[1], 2);
    EXPECT_EQ(out.Gamma[7], 0);
}

// One block period: what was received (from the base timeslot), the USFs read, and what is
// expected of the grant.
struct Period {
    // Bit 0 is the scenario's base timeslot: with tn 2, 0b11 means timeslots 2 and 3, and usf[0]
    // belongs to timeslot 2.
    u8 rxBitMap;
    // One bit per burst of the four-burst block: 15 is a whole block, 7 lacks one burst.
    u8 history;
    std::vector<u8> usf;   // empty: none read
    u8 grant;              // absolute timeslots
    u8 endOfPeriod = 0;
};

struct Scenario {
    const char* what;
    u8 mode;
    u8 tn;
    u8 ul;                 // layer-1 order
    u8 granularity;
    std::vector<Period> periods;
};

l1_TBFCtx_t ContextOf(const Scenario& s)
{
    l1_TBFCtx_t tbf {};
    tbf.MacMode = s.mode;
    tbf.TsAlloc[0] = s.ul;
    tbf.MacDyn.USFGranularity = s.granularity;
    // Every timeslot gets USF 5, so in the scenarios a 5 is a match and any other value is not.
    for (u8& u : tbf.MacDyn.USF) { u = 5; }
    tbf.TBFAlloc.NbTx = static_cast<u8>(__builtin_popcount(s.ul));
    // The index of the highest set bit: Ts({2, 3}) is 0b1100, with 28 leading zeros, giving 3. The
    // uplink bitmap must not be 0, for which __builtin_clz is undefined.
    tbf.TBFAlloc.LastTx = static_cast<u8>(31 - __builtin_clz(s.ul));
    return tbf;
}

TEST(L1UplinkGrant, BlockPeriodsGrantedByUsfAndAllocation)
{
    // In the extended dynamic case with base 1, USFs {0, 5, 5} first match at timeslot 2, which
    // grants 2 and 3. With granularity 1, the first match carries the next three periods although
    // they read USF 0, and the fifth grants nothing.
    const Scenario scenarios[] = {
        {"dynamic: the matching timeslot only", L1_MAC_DYNAMIC, 2, Ts({2, 3}), 0,
         {{0b11, 15, {5, 7}, Ts({2})}, {0b11, 15, {7, 5}, Ts({3})}, {0b11, 15, {5, 5}, Ts({2, 3})}, {0b11, 15, {1, 2}, 0}}},
        {"dynamic: no grant from an incomplete block", L1_MAC_DYNAMIC, 2, Ts({2}), 0, {{0b1, 7, {}, 0}}},
        {"granularity: a match holds four block periods", L1_MAC_DYNAMIC, 2, Ts({2}), 1,
         {{0b1, 15, {5}, Ts({2})}, {0b1, 15, {0}, Ts({2})}, {0b1, 15, {0}, Ts({2})}, {0b1, 15, {0}, Ts({2})},
          {0b1, 15, {0}, 0}}},
        {"extended dynamic: the match and every higher uplink timeslot", L1_MAC_EXT_DYNAMIC, 1, Ts({1, 2, 3}), 0,
         {{0b111, 15, {0, 5, 5}, Ts({2, 3})}, {0b111, 15, {5, 0, 0}, Ts({1, 2, 3})}}},
        {"a fixed number of blocks", L1_MAC_FIXED_BLOCKS, 2, Ts({2}), 0, {{0, 0, {}, Ts({2})}, {0, 0, {}, 0}}},
        {"other modes grant nothing", 7, 2, Ts({2}), 0, {{0b1, 15, {5}, 0}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        // One context serves all periods of a scenario, because the granularity hold and the block
        // count carry over from call to call.
        l1_TBFCtx_t tbf = ContextOf(s);
        // One block only, so the fixed-blocks scenario is granted its first period and refused its
        // second.
        tbf.TBFAlloc.NbBlocks = 1;
        for (size_t i = 0; i < s.periods.size(); ++i) {
            const Period& p = s.periods[i];
            SCOPED_TRACE(i);
            tbf.SendUsfInd = 0;
            // A value the grant would not produce, so the check also proves that the output is
            // written when no period ends.
            u8 end = 0xEE;
            const u8 grant = l1s_TxGrantOf(&tbf, s.tn, p.rxBitMap, p.history, p.usf.empty() ? nullptr : p.usf.data(), &end);
            EXPECT_EQ(grant, p.grant);
            EXPECT_EQ(end, p.endOfPeriod);
            // The indication is expected only where a USF was matched in that very period. Periods
            // held by granularity, and fixed blocks, grant without one.
            const bool usfMatch = (s.mode == L1_MAC_DYNAMIC || s.mode == L1_MAC_EXT_DYNAMIC) && !p.usf.empty() &&
                                  (i == 0 || s.granularity == 0) && p.grant != 0;
            EXPECT_EQ(tbf.SendUsfInd, usfMatch ? 1 : 0);
        }
    }
}

TEST(L1UplinkGrant, FixedAllocationEndsItsPeriodAndWaitsForResumption)
{
    // One byte per block period in air-interface order, whereas TsAlloc below uses layer-1 order.
    // The context keeps a pointer to this array, so it must outlive the calls.
    u8 bitmap[] = {AirTs({2}), AirTs({3}), 0};
    l1_TBFCtx_t tbf {};
    tbf.MacMode = L1_MAC_FIXED_ALLOC;
    tbf.TsAlloc[0] = Ts({2, 3});
    tbf.MacFixed = {0, 3, bitmap};
    u8 end = 0;
    EXPECT_EQ(l1s_TxGrantOf(&tbf, 2, 0, 0, nullptr, &end), Ts({2}));
    tbf.FixedUpdt.TsOverRide = AirTs({2});   // ORed into every allocation byte from now on
    // The second byte grants timeslot 3 and the override adds 2. The third byte is 0, so the next
    // call's grant comes from the override alone.
    EXPECT_EQ(l1s_TxGrantOf(&tbf, 2, 0, 0, nullptr, &end), Ts({2, 3}));
    EXPECT_EQ(end, 0);
    EXPECT_EQ(l1s_TxGrantOf(&tbf, 2, 0, 0, nullptr, &end), Ts({2}));
    EXPECT_EQ(end, 1) << "period ended without a repeat";
    EXPECT_EQ(tbf.FixedAllocSuspended, 1);
    EXPECT_EQ(l1s_TxGrantOf(&tbf, 2, 0, 0, nullptr, &end), 0) << "suspended";

    tbf.FixedAllocSuspended = 0;   // what L1_MAC_FIXED_UPDT_REQ's resumption does
    tbf.FixedUpdt = {0, 0, 1};     // and a repeat asked during the period
    // Three calls walk the whole bitmap again. Only the last one's end value is checked, since
    // that call closes the period.
    for (int i = 0; i < 3; ++i) { (void)l1s_TxGrantOf(&tbf, 2, 0, 0, nullptr, &end); }
    EXPECT_EQ(end, 2) << "period ended with the repeat";
    EXPECT_EQ(tbf.FixedAllocSuspended, 0);
    // The repeat starts again at the first byte, which grants timeslot 2, with no resumption
    // needed.
    EXPECT_EQ(l1s_TxGrantOf(&tbf, 2, 0, 0, nullptr, &end), Ts({2}));
}

}  // namespace
