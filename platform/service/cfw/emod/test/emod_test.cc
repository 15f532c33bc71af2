// The engineering mode: the IMEI from the factory record, and the cell-information test over the
// scripted stack.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cfw_events.h"
#include "cfw_fixture.h"
#include "cfw_stack_msgs.h"
#include "emod_factory_record.h"
#include "emod_internal.h"

namespace {

using cfw_test::Stack;

class EmodTest : public cfw_test::CfwTest {};

// The parts of a captured event the tests compare. The defaulted equality lets a whole vector of
// events be checked in one expectation, so an extra, missing or reordered event fails as well.
struct Ev {
    UINT32 id, p1, p2;
    UINT16 uti;
    UINT8 type;
    bool operator==(const Ev&) const = default;
};

// Reads the captured events without clearing them, so they add up until the test clears App()
// itself.
std::vector<Ev> Events()
{
    std::vector<Ev> out;
    for (const COS_EVENT& e : cfw_test::App()) {
        // nParam3 carries the UTI in its upper 16 bits and the type in bits 8 to 15: 0x0030F000
        // gives uti 0x30 and type 0xF0. The lowest byte is dropped by the cast and so is not
        // compared.
        out.push_back({e.nEventId, e.nParam1, e.nParam2, static_cast<UINT16>(e.nParam3 >> 16), static_cast<UINT8>(e.nParam3 >> 8)});
    }
    return out;
}

// (message id, StartReport) of the report requests sent.
std::vector<std::pair<UINT32, UINT8>> Requests()
{
    std::vector<std::pair<UINT32, UINT8>> out;
    for (const auto& m : Stack()) {
        // Other traffic is filtered out here, so a test can list exactly the report requests it
        // expects.
        if (!m.event && (m.id == API_CURCELL_INFO_REQ || m.id == API_ADJCELL_INFO_REQ)) { out.emplace_back(m.id, m.body.at(0)); }
    }
    return out;
}

// Plays a report of the stack on SIM 0: the body structure goes out as its raw bytes, the whole
// structure whatever count it declares inside.
template <typename T>
void Indicate(UINT32 id, const T& body)
{
    std::vector<UINT8> bytes(sizeof body);
    std::memcpy(bytes.data(), static_cast<const void*>(&body), sizeof body);
    cfw_test::FromStack(id, CFW_SIM_0, bytes);
}

// Both captures are emptied after the power-on, or its own messages and events would stand in
// front of those the tests compare in full.
void PowerOn()
{
    cfw_test::PowerOn();
    Stack().clear();
    cfw_test::App().clear();
}

TEST(EmodImei, DigitsComeHighNibbleFirstThenLowBeforeHigh)
{
    // The first byte gives only its high nibble, 3. Each later byte gives its low nibble first:
    // 0x25 is 5, 2 and 0x90 is 0, 9. The last byte, 0xF1, gives 1, and its F is no digit, which
    // leaves 15 digits.
    const UINT8 bcd[9] = {0x33, 0x25, 0x90, 0x09, 0x71, 0x16, 0x84, 0x01, 0xF1};
    UINT8 digits[16] = {};
    ASSERT_EQ(cfw_emod::ImeiDigits(bcd, digits), 15);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(digits), 15), "352099017614810");
}

// SIM 0's record holds an IMEI; SIM 1's is erased, which reads as zeros.
TEST_F(EmodTest, TheImeiComesFromTheFactoryRecordAndIsZerosWhereItHasNone)
{
    struct {
        CFW_SIM_ID sim;
        std::array<UINT8, 9> bcd;
        const char* digits;
    } const cases[] = {
        {CFW_SIM_0, emod_test::kSim0ImeiSv, "490154203237510"},
        {CFW_SIM_1, {}, "000000000000000"},
    };
    Run([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.digits);
            std::array<UINT8, 9> bcd;
            // A fill that is neither zero nor an IMEI byte of these cases shows that the erased
            // record's zeros were really written.
            bcd.fill(0xEE);
            UINT8 len = 0;
            CFW_EmodGetIMEIBCD(bcd.data(), &len, c.sim);
            EXPECT_EQ(len, 9);
            EXPECT_EQ(bcd, c.bcd);
            UINT8 digits[16] = {};
            // Cleared so that the 15 below can only come from this call, not from the 9 before it.
            len = 0;
            CFW_EmodGetIMEI(digits, &len, c.sim);
            EXPECT_EQ(len, 15);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(digits), 15), c.digits);
        }
        UINT8 bcd[9];
        std::memset(bcd, 0xEE, sizeof bcd);
        UINT8 len = 0;
        CFW_EmodGetIMEIBCD(bcd, &len, 2);   // no such SIM: nothing written
        EXPECT_EQ(len, 0);
        EXPECT_EQ(bcd[0], 0xEE);
    });
}

// The start itself returns success; the failure arrives as an event of type 0xF0 carrying the
// requester's UTI. Afterwards no AO is counted, an end finds nothing and cell information cannot
// be read.
TEST_F(EmodTest, StartingWithNothingSelectedFailsAtOnceAndLeavesNoTest)
{
    Run([] {
        PowerOn();
        CFW_TSM_FUNCTION_SELECT none{FALSE, FALSE};
        ASSERT_EQ(CFW_EmodOutfieldTestStart(&none, 0x30, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(Events(), (std::vector<Ev>{{EV_CFW_TSM_INFO_IND, 0x10080065u, 0, 0x30, 0xF0}}));
        EXPECT_EQ(CFW_GetAoCount(CFW_EMOD_SRV_ID, CFW_SIM_0), 0);
        EXPECT_EQ(CFW_EmodOutfieldTestEnd(0x30, CFW_SIM_0), ERR_CFW_NOT_FOUND);
        CFW_TSM_CURR_CELL_INFO cur{};
        EXPECT_EQ(CFW_GetCellInfo(&cur, nullptr, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
    });
}

TEST_F(EmodTest, NeighboursOnlyKeepSixOfTenAndLeaveTheServingCellAlone)
{
    Run([] {
        PowerOn();
        CFW_TSM_FUNCTION_SELECT neighbours{FALSE, TRUE};
        ASSERT_EQ(CFW_EmodOutfieldTestStart(&neighbours, 0x30, CFW_SIM_0), ERR_SUCCESS);
        // A second start during a running test is refused, even from the same UTI. The single
        // request expected next also shows that the refused start sent nothing.
        EXPECT_EQ(CFW_EmodOutfieldTestStart(&neighbours, 0x30, CFW_SIM_0), ERR_CFW_UTI_BUSY);
        EXPECT_EQ(Requests(), (std::vector<std::pair<UINT32, UINT8>>{{API_ADJCELL_INFO_REQ, 1}}));
        api_AdjCellInfoInd_t adj{};
        adj.AdjCellNb = 10;
        // Each element gets values derived from its index, so the sixth one kept must read 105 and
        // 5, and a shifted or mixed-up copy would show.
        for (UINT8 i = 0; i < 10; ++i) {
            adj.AdjCellElem[i].Arfcn = static_cast<UINT16>(100 + i);
            adj.AdjCellElem[i].Bsic = i;
            adj.AdjCellElem[i].Lai[4] = 0x10;
        }
        Indicate(API_ADJCELL_INFO_IND, adj);
        api_CurCellInfoInd_t serving{};
        serving.Arfcn = 7;
        Indicate(API_CURCELL_INFO_IND, serving);   // not selected: no area to write into
        adj.AdjCellNb = 200;                          // a count past the report's room
        Indicate(API_ADJCELL_INFO_IND, adj);
        // Three reports went in but two events came out: the serving cell's report raises none, as
        // it was not selected. The 2 in p2 marks neighbours; the serving cell's report carries 1
        // there.
        EXPECT_EQ(Events(), (std::vector<Ev>{{EV_CFW_TSM_INFO_IND, 0, 2, 0x30, 0}, {EV_CFW_TSM_INFO_IND, 0, 2, 0x30, 0}}));
        CFW_TSM_CURR_CELL_INFO cur;
        // With each byte 0xAB, the 16-bit nTSM_Arfcn reads 0xABAB for as long as nothing writes
        // it, which is the check after the call.
        std::memset(&cur, 0xAB, sizeof cur);
        CFW_TSM_ALL_NEBCELL_INFO all{};
        ASSERT_EQ(CFW_GetCellInfo(&cur, &all, CFW_SIM_0), ERR_SUCCESS);
        // The last report declared 200 cells, so this holds the limit of six for an oversized
        // count too.
        EXPECT_EQ(all.nTSM_NebCellNUM, 6);
        EXPECT_EQ(all.nTSM_NebCell[5].nTSM_Arfcn, 105);
        EXPECT_EQ(all.nTSM_NebCell[5].nTSM_Bsic, 5);
        EXPECT_EQ(all.nTSM_NebCell[5].nTSM_LAI[4], 0x10);
        EXPECT_EQ(cur.nTSM_Arfcn, 0xABAB);

        Stack().clear();
        cfw_test::App().clear();
        ASSERT_EQ(CFW_EmodOutfieldTestEnd(0x30, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(Requests(), (std::vector<std::pair<UINT32, UINT8>>{{API_ADJCELL_INFO_REQ, 0}}));
        EXPECT_EQ(CFW_GetAoCount(CFW_EMOD_SRV_ID, CFW_SIM_0), 0);
        EXPECT_EQ(CFW_GetCellInfo(&cur, &all, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
    });
}

// The values are picked to expose a wrong width or sign: C2 is -300, which does not fit in 8 bits,
// C1 is negative, and CurrChanMode has all 32 bits set.
TEST_F(EmodTest, TheServingCellReportIsKeptFieldByField)
{
    Run([] {
        PowerOn();
        CFW_TSM_FUNCTION_SELECT both{TRUE, TRUE};
        ASSERT_EQ(CFW_EmodOutfieldTestStart(&both, 0x31, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(Requests(), (std::vector<std::pair<UINT32, UINT8>>{{API_CURCELL_INFO_REQ, 1}, {API_ADJCELL_INFO_REQ, 1}}));
        api_CurCellInfoInd_t s{};
        s.Arfcn = 871;
        const UINT8 lai[5] = {0x00, 0xF1, 0x10, 0x00, 0x01};
        std::memcpy(s.Lai, lai, 5);
        s.Bsic = 0x3F;
        s.CellId[1] = 0x2A;
        s.C1 = -5;
        s.C2 = -300;
        s.CurrChanMode = 0xFFFFFFFFu;
        s.ATT = 1;
        Indicate(API_CURCELL_INFO_IND, s);
        EXPECT_EQ(Events(), (std::vector<Ev>{{EV_CFW_TSM_INFO_IND, 0, 1, 0x31, 0}}));
        CFW_TSM_CURR_CELL_INFO cur{};
        // The neighbours were selected too, but a caller may pass null for the part it does not
        // want.
        ASSERT_EQ(CFW_GetCellInfo(&cur, nullptr, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(cur.nTSM_Arfcn, 871);
        EXPECT_EQ(std::vector<UINT8>(cur.nTSM_LAI, cur.nTSM_LAI + 5), std::vector<UINT8>(lai, lai + 5));
        EXPECT_EQ(cur.nTSM_Bsic, 0x3F);
        EXPECT_EQ(cur.nTSM_CellID[1], 0x2A);
        EXPECT_EQ(cur.nTSM_C1Value, -5);
        EXPECT_EQ(cur.nTSM_C2, -300);
        EXPECT_EQ(cur.nTSM_CurrChanMode, 0xFFFFFFFFu);
        EXPECT_EQ(cur.bTSM_ATT, 1);
        cfw_test::App().clear();
        ASSERT_EQ(CFW_EmodOutfieldTestEnd(0x31, CFW_SIM_0), ERR_SUCCESS);
        // The end is answered by one event under the test's UTI, with no further report event
        // beside it.
        EXPECT_EQ(Events(), (std::vector<Ev>{{EV_CFW_TSM_STOP_RSP, 0, 0, 0x31, 0}}));
    });
}

}  // namespace
