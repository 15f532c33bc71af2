// The reports that reach the stack interface task's mailbox: their bodies as the framework gets
// them, for the lists of networks and cells, their abort, and the registration status.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "l1_ctx.h"
#include "rr_api_reports.h"
#include "rr_aplmn.h"
#include "rr_cell.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_heap.h"
#include "rr_plmn.h"
#include "rr_task.h"
#include "rr_task_internal.h"

namespace {

using namespace rr_test;
using Plmn = std::array<u8, 3>;
// Checks the messages that the report functions post to RR_API_MBX, octet by octet where the
// layout matters. The cases run inside RunRr, select a SIM, set up cells and context fields, call
// a report function and compare what arrives. Found fills the available networks through
// short-lived cells, while NewCell also makes the serving cell. ApiGot insists on exactly one
// message, so cases that expect two or none call Take themselves. CleanUp releases the lists and
// the serving cell, which hang on the global context that pRRCtx selects.
constexpr Plmn P1 = {0x02, 0xF8, 0x10}, P2 = {0x02, 0xF8, 0x20}, CMCC = {0x64, 0xF0, 0x00}, CMCC2 = {0x64, 0xF0, 0x20};

// Every cell gets the same area code 0x1234, cell identity 0x0C0D, BSIC 0x21 and level 70, so the
// expected bodies below can name these values; only the PLMN, the ARFCN and the GPRS and serving
// flags vary.
rr_Cell_t* NewCell(const Plmn& plmn, u16 arfcn, bool gprs = false, bool serving = false)
{
    rr_Cell_t* cell = rri_NewCell(serving ? TRUE : FALSE, arfcn, 70, 255, TRUE);
    std::memcpy(cell->ReselP->Lai, plmn.data(), 3);
    cell->ReselP->Lai[3] = 0x12;
    cell->ReselP->Lai[4] = 0x34;
    cell->ReselP->GprsStatus = gprs ? 1 : 0;
    cell->CellId[0] = 0x0C;
    cell->CellId[1] = 0x0D;
    cell->Bsic = 0x21;
    return cell;
}

void Found(const Plmn& plmn, u16 arfcn, bool gprs = false)
{
    // The cell is freed as soon as it is inserted, so a later report can rest only on what
    // rri_InsAvailPlmn recorded, not on the cell itself.
    rr_Cell_t* cell = NewCell(plmn, arfcn, gprs);
    rri_InsAvailPlmn(cell);
    rri_FreeCell(cell);
}

// The one message the stack interface task got.
Got ApiGot()
{
    // Leaves time for the message to reach the mailbox before it is emptied.
    Sleep(5);
    std::vector<Got> api = Take(RR_API_MBX);
    EXPECT_EQ(api.size(), 1u);
    // With nothing received the expectation above has already failed; an empty Got avoids indexing
    // an empty vector.
    return api.empty() ? Got{} : api[0];
}

// The cell array of RR_CELL_LIST_INFO_IND, which the receiver frees.
std::vector<api_AdjCellElem_t> TakeCells(const Got& g)
{
    // The body holds only a count and a pointer; the cells are in a separate block. The entries
    // are copied into the vector before that block is freed.
    api_CellInfoInd_t ind;
    std::memcpy(&ind, g.body.data(), sizeof ind);
    std::vector<api_AdjCellElem_t> cells(ind.AdjCellElem, ind.AdjCellElem + ind.AdjCellNb);
    // The block must be exactly as long as its count says, and a null array is accepted only with
    // a count of 0.
    EXPECT_EQ(ind.AdjCellElem == nullptr ? 0u : sxr_GetMemSize(ind.AdjCellElem), sizeof(api_AdjCellElem_t) * ind.AdjCellNb);
    rr_Free(ind.AdjCellElem);
    return cells;
}

void CleanUp()
{
    rri_DelAPlmnQ();
    rr_Free(pRRCtx->Rri.WPlmnL);
    // The work list has just been freed, so the flag saying it is made must go with it.
    pRRCtx->Rri.WPlmnMade = FALSE;
    rri_ClearForbiddenLists();
    if (pRRCtx->MainCell != nullptr) { rri_FreeCell(pRRCtx->MainCell); }
    // Cleared after the free so that no later step reaches a released cell.
    pRRCtx->MainCell = nullptr;
    Sleep(5);
    TakeRan();
}

TEST(ApiReports, TheNetworkListCarriesTheFirstTwentyOfTheWorkListWithTheirRestrictions)
{
    RunRr([] {
        // SIM 1 rather than the default 0, so the sim field checked below shows that the report
        // follows the selected context.
        rr_SelectSim(1);
        std::memcpy(pRRCtx->Rri.HPlmn, P2.data(), 3);
        Found(P1, 10);
        Found(P1, 11);
        Found(P2, 20);
        // P2's first cell has no GPRS and its second has; the network still appears once, and one
        // such cell is enough for 0x80.
        Found(P2, 21, true);
        // With P1 and P2 this makes 22 networks, two more than the report holds.
        for (u8 i = 0; i < 20; ++i) { Found({0x21, 0xF3, i}, 30); }
        rri_InsFPlmn(P1.data());
        rri_SendAPlmnList();
        const Got g = ApiGot();
        EXPECT_EQ(g.id, RR_NW_LIST_IND);
        EXPECT_EQ(g.sim, 1u);
        ASSERT_EQ(g.body.size(), sizeof(api_NwListInd_t));
        api_NwListInd_t list;
        std::memcpy(&list, g.body.data(), sizeof list);
        EXPECT_EQ(list.PlmnNb, 20);
        EXPECT_EQ(Plmn({list.PlmnL[0], list.PlmnL[1], list.PlmnL[2]}), P2);   // home first
        EXPECT_EQ(Plmn({list.PlmnL[3], list.PlmnL[4], list.PlmnL[5]}), P1);
        EXPECT_EQ(list.Restr[0], 0x80);   // allowed, one cell with GPRS
        EXPECT_EQ(list.Restr[1], 0x41);   // forbidden, no cell with GPRS
        // Entries 0 and 1 are P2 and P1, so entry 19 is the network made with i = 17; its third
        // octet is at 3 * 19 + 2 = 59.
        EXPECT_EQ(list.PlmnL[3 * 19 + 2], 17);
        EXPECT_EQ(list.Restr[19], 0x40);

        // Without anything found.
        CleanUp();
        rri_Send0PlmnList();
        // Finding nothing still gives a body of full size, with a count of 0.
        EXPECT_EQ(ApiGot().body, Bytes(sizeof(api_NwListInd_t), 0));
    });
}

TEST(ApiReports, InCellListModeTheListsAreOfCellsAndTheModeEnds)
{
    RunRr([] {
        rr_SelectSim(0);
        rri_Data_t& rri = pRRCtx->Rri;
        Found(P1, 10);
        // Found between P1's two cells, so the expected order 10, 11, 0x222 proves the grouping by
        // network.
        Found(P2, 0x222, true);
        Found(P1, 11);
        rri.bCellList = TRUE;
        rri.bSetNoSleep = TRUE;
        rr_NoDeepSleep = TRUE;
        rri_SendAPlmnList();
        const Got g = ApiGot();
        EXPECT_EQ(g.id, RR_CELL_LIST_INFO_IND);
        const std::vector<api_AdjCellElem_t> cells = TakeCells(g);
        ASSERT_EQ(cells.size(), 3u);
        EXPECT_EQ(cells[1].Arfcn, 11);      // the PLMNs in the order found, their cells in order
        EXPECT_EQ(cells[2].Arfcn, 0x222);
        EXPECT_EQ(cells[2].CellId[0], 0x0C);
        EXPECT_EQ(cells[2].CellId[1], 0x0D);
        EXPECT_EQ(cells[2].Rla, 70);
        EXPECT_EQ(cells[2].Bsic, 0x21);
        EXPECT_EQ(cells[2].BcchDec, 1);
        EXPECT_EQ(cells[2].Lai[4], 0x34);
        // Sending the list ends the mode by itself; the abort below has to set it again.
        EXPECT_FALSE(rri.bCellList);
        EXPECT_FALSE(rr_NoDeepSleep);

        // An abort in cell-list mode, then out of it.
        SpeedupNearList = 1;
        rri.bCellList = TRUE;
        rri_SendListAbort(1);
        Got abort = ApiGot();
        EXPECT_EQ(abort.id, RR_CELL_LIST_ABORT_IND);
        EXPECT_EQ(abort.body, Bytes{1});
        EXPECT_EQ(SpeedupNearList, 0);
        // bCellList is not touched between the two aborts, so getting the network-list identifier
        // here shows that the first one ended cell-list mode.
        rri_SendListAbort(0);
        abort = ApiGot();
        EXPECT_EQ(abort.id, RR_NW_LIST_ABORT_IND);
        EXPECT_EQ(abort.body, Bytes{0});
        CleanUp();
    });
}

TEST(ApiReports, ACellListOfMoreThan255CellsIsCutNotWrapped)
{
    RunRr([] {
        rr_SelectSim(0);
        // 13 PLMNs of 20 cells: 260 cells.
        for (u8 p = 0; p < 13; ++p) {
            // ARFCNs run from 100 * p to 100 * p + 19, so none repeats and each tells its network
            // and position.
            for (u16 c = 0; c < 20; ++c) { Found({0x21, 0xF3, p}, static_cast<u16>(100 * p + c)); }
        }
        pRRCtx->Rri.bCellList = TRUE;
        rri_SendAPlmnList();
        const std::vector<api_AdjCellElem_t> cells = TakeCells(ApiGot());
        // A count of 260 kept in eight bits would read 4. Twelve networks fill entries 0 to 239,
        // so entry 254 is the cell with c = 14 of p = 12: 1200 + 14 = 1214.
        ASSERT_EQ(cells.size(), 255u);
        EXPECT_EQ(cells[254].Arfcn, 1214);   // PLMN 12's 15th cell
        CleanUp();
    });
}

TEST(ApiReports, RegistrationStatusCarriesTheServingCellAndRoaming)
{
    RunRr([] {
        rr_SelectSim(0);
        rri_Data_t& rri = pRRCtx->Rri;
        std::memcpy(rri.HPlmn, P1.data(), 3);
        pRRCtx->MainCell = NewCell(P2, 10, false, true);

        struct Case {
            const char* what;
            Plmn serving;
            Plmn home;
            bool homeEquivalent;
            u8 roaming;
        } cases[] = {
            {"visited network", P2, P1, false, 1},
            {"home network", P1, P1, false, 0},
            {"home in the equivalent list", P2, P1, true, 0},
            {"two China Mobile networks", CMCC2, CMCC, false, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::memcpy(pRRCtx->MainCell->ReselP->Lai, c.serving.data(), 3);
            std::memcpy(rri.HPlmn, c.home.data(), 3);
            // The size counts octets: 6 covers the two PLMNs of three octets copied below. With 0
            // the same contents are present but must be ignored.
            rri.EqualPlmnSize = c.homeEquivalent ? 6 : 0;
            std::memcpy(rri.EqualPlmn, P2.data(), 3);
            std::memcpy(rri.EqualPlmn + 3, P1.data(), 3);
            rri_SendApiReg(1);
            Sleep(5);
            const std::vector<Got> api = Take(RR_API_MBX);
            ASSERT_EQ(api.size(), 2u);
            EXPECT_EQ(api[0].id, RR_NW_CS_REG_IND);
            // In order: status, three PLMN octets, two of area code, two of cell identity,
            // roaming, refusal cause.
            EXPECT_EQ(api[0].body, (Bytes{1, c.serving[0], c.serving[1], c.serving[2], 0x12, 0x34, 0x0C, 0x0D, c.roaming, 0}));
            EXPECT_EQ(api[1].id, RR_NW_STORE_LIST_IND);   // the BA list kept for the next start
            EXPECT_EQ(rri.CurrNwState, 1);
        }
        pRRCtx->bLockArf = 1;
        rri_SendApiReg(1);
        // With bLockArf set, status 1 gives this message alone: ApiGot would fail if the stored
        // list came too.
        EXPECT_EQ(ApiGot().id, RR_NW_CS_REG_IND);

        // Any other status: roaming not judged, and the packet domain reported unattached.
        rri.EqualPlmnSize = 0;
        // The serving cell is still on CMCC2 from the last row, so a home of P1 would count as
        // roaming under status 1; the roaming octet below must nevertheless be 0.
        std::memcpy(rri.HPlmn, P1.data(), 3);
        rri.CsRefusal = 11;   // a refused location update stands: its cause goes with the report
        rri_SendApiReg(2);
        Sleep(5);
        std::vector<Got> api = Take(RR_API_MBX);
        ASSERT_EQ(api.size(), 2u);
        EXPECT_EQ(api[0].body, (Bytes{2, 0x64, 0xF0, 0x20, 0x12, 0x34, 0x0C, 0x0D, 0, 11}));
        EXPECT_EQ(api[1].id, RR_NW_PS_REG_IND);
        EXPECT_EQ(api[1].body, (Bytes{0, 20, 0x64, 0xF0, 0x20, 0x12, 0x34, 0xFF, 0x0C, 0x0D, 1, 1}));   // RAC unknown
        rri.CsRefusal = 0;
        rri.CalibMode = TRUE;
        rri_SendApiReg(0);
        // In calibration mode the packet report does not follow, hence a single message.
        EXPECT_EQ(ApiGot().body[0], 0);
        rri.CalibMode = FALSE;

        // The packet report's routing area is the serving LAI and the RAC; no serving cell:
        // identity left 0.
        pRRCtx->MainCell->ServP->Rac = 0x1A7;
        std::memcpy(pRRCtx->MainCell->ReselP->Lai, P1.data(), 3);
        rri_SendApiPsReg(1, 0);
        // The RAC was set to 0x1A7, and only its low octet 0xA7 fits the report.
        EXPECT_EQ(ApiGot().body, (Bytes{1, 0, 0x02, 0xF8, 0x10, 0x12, 0x34, 0xA7, 0x0C, 0x0D, 0, 1}));
        // The cell is set aside, not freed, and put back before CleanUp, which releases it through
        // MainCell.
        rr_Cell_t* main = pRRCtx->MainCell;
        pRRCtx->MainCell = nullptr;
        rri_SendApiPsReg(4, 0);
        EXPECT_EQ(ApiGot().body, (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        rri_SendApiReg(0);
        Sleep(5);
        EXPECT_EQ(Take(RR_API_MBX)[0].body, Bytes(sizeof(api_NwCsRegStatusInd_t), 0));
        pRRCtx->MainCell = main;
        CleanUp();
    });
}

TEST(ApiReports, StoredBaListCarriesTheMonitoredCarriersAndMarksPcs)
{
    RunRr([] {
        rr_SelectSim(0);
        rri_Data_t& rri = pRRCtx->Rri;
        pRRCtx->MainCell = NewCell(P2, 10, false, true);
        rri.L1MonitorReqSav.MonNb = 3;
        // 600 and 700 lie in 512 to 810, where DCS 1800 and PCS 1900 use the same numbers, so the
        // number alone does not tell the band.
        const u16 carriers[3] = {600, 20, 700};
        std::memcpy(rri.L1MonitorReqSav.ArfcnL, carriers, sizeof carriers);

        struct Case { const char* what; u8 bands; u16 first; } cases[] = {
            {"DCS bands", RR_BAND_LIST_DEFAULT, 600},
            {"PCS in the band mask", RR_BAND_1900 | RR_BAND_850, 0x8000 | 600},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            pRRCtx->BandList = c.bands;
            rri_StoreBaLToCsw();
            const Got g = ApiGot();
            ASSERT_EQ(g.id, RR_NW_STORE_LIST_IND);
            ASSERT_EQ(g.body.size(), sizeof(rr_NwStoreListInd_t));
            rr_NwStoreListInd_t ind;
            std::memcpy(&ind, g.body.data(), sizeof ind);
            EXPECT_EQ((Plmn{ind.Plmn[0], ind.Plmn[1], ind.Plmn[2]}), P2);
            EXPECT_EQ(ind.Count, 3);
            // In the PCS row 600 becomes 0x8258, with bit 15 set; the third carrier is expected as
            // plain 700 in both rows.
            EXPECT_EQ(ind.ArfcnL[0], c.first);
            EXPECT_EQ(ind.ArfcnL[2], 700);
            EXPECT_EQ(rri.StoredNb, 3);
            EXPECT_EQ(rri.StoredL[0], 600);   // kept without the band mark
            EXPECT_EQ(rri.StoredBand, c.bands);
        }

        // A list past the 33 carriers the stored list holds is neither kept nor sent.
        rri.StoredNb = 0;
        // StoredNb was zeroed first, so finding it still 0 shows that a count of 34 stored
        // nothing.
        rri.L1MonitorReqSav.MonNb = RR_STORE_LIST_ARFCNS + 1;
        rri_StoreBaLToCsw();
        Sleep(5);
        EXPECT_TRUE(Take(RR_API_MBX).empty());
        EXPECT_EQ(rri.StoredNb, 0);
        // CleanUp does not set this count itself, so it is put back here.
        rri.L1MonitorReqSav.MonNb = 0;
        CleanUp();
    });
}

}  // namespace
