// Paging, random-access and channel-stop requests that RR posts to layer 1, read from layer 1's
// mailbox by a task of the started kernel.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "itf_l1.h"
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_l1_cfg.h"
#include "rr_l1_capture.h"
#include "sim_kernel.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

using rr_test::InRrTask;
using rr_test::Sent;
using rr_test::TakeL1;

// The new cell becomes MainCell, and InRrTask frees whatever MainCell points to at the end. A body
// that calls this twice must free the first cell in between, or it is lost.
rr_Cell_t* Serving(u16 arfcn, u8 ccchConf, u8 agBlksRes, u8 paMfrms)
{
    rr_Cell_t* cell = rri_NewCell(TRUE, arfcn, 60, 0, TRUE);
    cell->ServP->CcchConf = ccchConf;
    cell->ServP->BsAgBlksRes = agBlksRes;
    cell->ServP->BsPaMfrms = paMfrms;
    pRRCtx->MainCell = cell;
    return cell;
}

TEST(L1Paging, CcchGroupAndTimeslotFromTheImsiOnANonCombinedCcch)
{
    InRrTask(1, [] {
        // BS_CC_CHANS 2, N = (9 - 1) x 4 = 32: 123 mod 64 = 59, group 27 on the second CCCH.
        rr_Cell_t* cell = Serving(100, 2, 1, 2);
        pRRCtx->Rri.ImsiMod1000 = 123;
        // Both change flags are raised so that the final Status check can show them cleared, with
        // only the mark for configured CCCH paging left.
        cell->Status = RR_CELL_PAG_CHANGED | RR_CELL_CCCH_CHANGED;
        Fsm_t connection{};
        connection.TrcId = 0x95;
        // The machine is a local object, so the context may point to it only while the first
        // request is built. Taking it away again also gives the second request its different
        // cause.
        pRRCtx->Fsm = &connection;
        rr_SndL1CcchReq(cell, 2, FALSE);
        pRRCtx->Fsm = nullptr;
        rr_SndL1CcchReq(cell, 4, TRUE);

        const std::vector<Sent> sent = TakeL1();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].id, L1_CCH_REQ);
        EXPECT_EQ(sent[0].simId, 1u);
        const auto a = sent[0].As<l1_CchReq_t>(), b = sent[1].As<l1_CchReq_t>();
        EXPECT_EQ(a.Arfcn, 100);
        // CCCH_CONF 2 means two CCCHs that are not combined with SDCCHs, hence 0 here.
        EXPECT_EQ(a.BcchSdcchComb, 0);
        EXPECT_EQ(a.BsAgBlkRes, 1);
        // The broadcast code counts from two multiframes: code 2 stands for 4.
        EXPECT_EQ(a.BsPaMfrms, 4);
        EXPECT_EQ(a.Group, 27);
        // 59 div 32 is 1, the second CCCH. CCCHs lie on the even timeslots, so index 1 is timeslot
        // 2.
        EXPECT_EQ(a.Tn, 2);
        EXPECT_EQ(a.Mode, 2);
        EXPECT_EQ(a.Cause, 1) << "sent while the connection machine runs";
        // The last argument changes only the timeslot; the group stays the one worked out from the
        // IMSI.
        EXPECT_EQ(b.Tn, 0) << "paging on timeslot 0 asked";
        EXPECT_EQ(b.Group, 27);
        EXPECT_EQ(b.Cause, 0);
        EXPECT_EQ(cell->Status, RR_CELL_CCCH_PAG);
    });
}

TEST(L1Paging, FourCcchsGiveTheSameGroupToCircuitAndPacketPaging)
{
    InRrTask(0, [] {
        // BS_CC_CHANS 4, N = 9 x 9 = 81: M = 300, CCCH group 3 on timeslot 6, paging group 57.
        rr_Cell_t* cell = Serving(512, 6, 0, 7);
        // The low three bits of the BSIC are the base station colour code, which serves as
        // training sequence: 0x2D is 101 101 in binary, so 5 is expected in Tsc.
        cell->Bsic = 0x2D;
        pRRCtx->Rri.ImsiMod1000 = 300;
        rr_SndL1CcchReq(cell, 0, FALSE);
        // TRUE says that packet paging is left to the CCCH. A request still goes out, and it
        // describes the CCCH as a 51-multiframe channel.
        EXPECT_TRUE(rr_SndL1PccchReq(cell, 1)) << "no PCCCH: paging is read on the CCCH";

        const std::vector<Sent> sent = TakeL1();
        ASSERT_EQ(sent.size(), 2u);
        const auto cs = sent[0].As<l1_CchReq_t>();
        // The remainder 300 splits into 300 div 81 = 3, giving timeslot 2 x 3 = 6, and 300 mod 81
        // = 57, giving the group.
        EXPECT_EQ(cs.Tn, 6);
        EXPECT_EQ(cs.Group, 57);
        ASSERT_EQ(sent[1].id, L1_PCCH_REQ);
        const auto ps = sent[1].As<l1_PCchReq_t>();
        EXPECT_EQ(ps.Tn, 6);
        EXPECT_EQ(ps.Arfcn, 512);
        // Without hopping the allocation holds one carrier, the cell's own.
        EXPECT_EQ(ps.FreqParam.NbArfcn, 1);
        EXPECT_EQ(ps.FreqParam.MA[0], 512);
        EXPECT_EQ(ps.MultiframeType, 51);
        EXPECT_EQ(ps.Tsc, 5);
        EXPECT_EQ(ps.Group, 57) << "300 div 324 + 300 mod 81";
        EXPECT_EQ(ps.Mode, 1);
    });
}

TEST(L1Paging, PccchOfTheImsiGroupWithItsHoppingAllocation)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = Serving(30, 2, 1, 2);
        rr_ServPar_t& s = *cell->ServP;
        cell->ReselP->PcchStatus = RR_PCCH_USABLE;
        cell->ReselP->PbcchBlks = 2;
        cell->ReselP->Pb = 4;
        pRRCtx->Rri.ImsiMod1000 = 7;
        s.BsPAgBlksRes = 3;
        s.BsPccChans = 2;
        s.PCcchDsc = static_cast<rri_PCcchDsc_t*>(_sxr_HMalloc(2 * sizeof(rri_PCcchDsc_t), SXR_POOL_IDX));
        // The first four values are training sequence, MA_NUMBER, MAIO and timeslot, as the checks
        // on the request show for the second entry: 6, 3, 5 and 4. The two entries differ in each
        // of them, so picking the wrong one would be noticed.
        s.PCcchDsc[0] = {1, 255, 255, 2, 40};
        s.PCcchDsc[1] = {6, 3, 5, 4, 0};   // 7 mod 2: this one, hopping on MA_NUMBER 3
        // The number given here has to be the MA_NUMBER of the second description, as that is how
        // the request finds its frequencies, MAIO aside.
        const u8 slot = rr_AllocGMa(&s, 3);
        s.GMa[slot].FreqL = static_cast<u16*>(_sxr_HMalloc(RR_MAX_FRQ * sizeof(u16), SXR_POOL_IDX));
        const u16 ma[] = {20, 25, 31};
        std::memcpy(s.GMa[slot].FreqL, ma, sizeof(ma));
        // The array has room for RR_MAX_FRQ carriers, and this count says how many of them are
        // filled.
        s.GMa[slot].FreqNb = 3;
        s.GMa[slot].Hsn = 9;

        // FALSE means the cell has a PCCCH of its own and the request describes that channel,
        // unlike the cell in the previous test.
        EXPECT_FALSE(rr_SndL1PccchReq(cell, 2));
        EXPECT_FALSE(rr_SndL1PccchReq(cell, 4));
        EXPECT_EQ(cell->Status, RR_CELL_PCCCH_PAG);
        const std::vector<Sent> sent = TakeL1();
        ASSERT_EQ(sent.size(), 2u);
        const auto p = sent[0].As<l1_PCchReq_t>();
        EXPECT_EQ(p.MultiframeType, 52);
        EXPECT_EQ(p.Tn, 4);
        EXPECT_EQ(p.Tsc, 6);
        EXPECT_EQ(p.FreqParam.NbArfcn, 3);
        EXPECT_EQ(p.FreqParam.Maio, 5);
        EXPECT_EQ(p.FreqParam.Hsn, 9);
        EXPECT_EQ(p.FreqParam.MA[2], 31);
        EXPECT_EQ(p.AgBlkRes, 3);
        EXPECT_EQ(p.PBcchBlks, 2);
        EXPECT_EQ(p.Pb, 4);
        EXPECT_EQ(p.Group, 3) << "7 div 2";
        EXPECT_EQ(sent[1].As<l1_PCchReq_t>().Group, 255) << "mode 4 listens to every group";
    });
}

// A configuration that gives no paging block, or a PCCCH without its description or
// allocation, is not sent: the cell stays as it was.
TEST(L1Paging, ConfigurationsWithoutAPagingChannelAreRefused)
{
    InRrTask(0, [] {
        struct Case {
            const char* what;
            // Each entry breaks one thing in an otherwise usable cell. Reserving 3 of 3 or 9 of 9
            // blocks leaves N = 0, so there is no paging block to assign a group to.
            std::function<void(rr_Cell_t*)> spoil;
            bool packet;
        } const cases[] = {
            {"combined CCCH reserving its 3 blocks", [](rr_Cell_t* c) { c->ServP->CcchConf = 1; c->ServP->BsAgBlksRes = 3; }, false},
            {"non-combined CCCH reserving 9 blocks", [](rr_Cell_t* c) { c->ServP->BsAgBlksRes = 9; }, false},
            {"no serving parameters", [](rr_Cell_t* c) { rri_FreeServP(c->ServP); c->ServP = nullptr; }, false},
            {"no reselection parameters", [](rr_Cell_t* c) { void* b = c->ReselP; _sxr_HFree(&b); c->ReselP = nullptr; }, true},
            {"PCCCH without descriptions", [](rr_Cell_t* c) { c->ReselP->PcchStatus = RR_PCCH_USABLE; }, true},
            {"PCCCH on an unknown allocation", [](rr_Cell_t* c) {
                 c->ReselP->PcchStatus = RR_PCCH_USABLE;
                 c->ServP->BsPccChans = 1;
                 c->ServP->PCcchDsc = static_cast<rri_PCcchDsc_t*>(_sxr_HMalloc(sizeof(rri_PCcchDsc_t), SXR_POOL_IDX));
                 // The description names MA_NUMBER 4, but no allocation with that number was ever
                 // set up.
                 c->ServP->PCcchDsc[0] = {1, 4, 0, 1, 0};
             }, true},
        };
        for (const Case& c : cases) {
            rr_Cell_t* cell = Serving(60, 0, 1, 0);
            pRRCtx->Rri.ImsiMod1000 = 999;
            c.spoil(cell);
            // Set after the spoiling, so that the comparison below sees only what the request
            // function does to it.
            cell->Status = RR_CELL_PAG_CHANGED;
            if (c.packet) {
                // TRUE covers refusals as well as paging left to the CCCH, so only the empty
                // mailbox tells the two apart.
                EXPECT_TRUE(rr_SndL1PccchReq(cell, 0)) << c.what;
            } else {
                rr_SndL1CcchReq(cell, 0, FALSE);
            }
            EXPECT_TRUE(TakeL1().empty()) << c.what;
            EXPECT_EQ(cell->Status, RR_CELL_PAG_CHANGED) << c.what;
            // Every round builds its own cell. Freeing it here and clearing MainCell keeps
            // InRrTask from freeing the same cell again at the end.
            rri_FreeCell(cell);
            pRRCtx->MainCell = nullptr;
        }
    });
}

TEST(L1Channels, OnlyChannelsConfiguredInLayer1AreStopped)
{
    InRrTask(0, [] {
        // There is no serving cell yet and none of these channels gets through, so this call posts
        // nothing and the single message found below belongs to the next one.
        rr_StopL1Chans(RR_L1_CH_CCCH | RR_L1_CH_PCCCH | RR_L1_CH_PBCCH);
        rr_StopL1Chans(RR_L1_CH_BCCH | RR_L1_CH_CCCH);
        std::vector<Sent> sent = TakeL1();
        ASSERT_EQ(sent.size(), 1u) << "without a serving cell only the BCCH passes";
        EXPECT_EQ(sent[0].id, L1_STOP_CH_REQ);
        EXPECT_EQ(sent[0].body[0], RR_L1_CH_BCCH);

        rr_Cell_t* cell = Serving(60, 0, 1, 0);
        rr_StopL1Chans(RR_L1_CH_CCCH);
        EXPECT_TRUE(TakeL1().empty()) << "CCCH paging was never configured";

        rr_SndL1CcchReq(cell, 0, FALSE);
        // The refresh flag makes the PBCCH count as running; the low bit is there to show that
        // stopping removes the flag and nothing else.
        cell->ReselP->PbcchStatus = RR_PBCCH_PSI1_REFRESH | 0x01;
        (void)TakeL1();
        rr_StopL1Chans(0xFF);
        sent = TakeL1();
        ASSERT_EQ(sent.size(), 1u);
        // Of the full mask only the PCCCH drops out, because RR_CELL_PCCCH_PAG was never set on
        // this cell.
        EXPECT_EQ(sent[0].body[0], 0xFF & ~RR_L1_CH_PCCCH);
        EXPECT_EQ(cell->Status & (RR_CELL_CCCH_PAG | RR_CELL_PCCCH_PAG), 0);
        EXPECT_EQ(cell->ReselP->PbcchStatus, 0x01);
        rr_StopL1Chans(RR_L1_CH_CCCH | RR_L1_CH_PBCCH);
        EXPECT_TRUE(TakeL1().empty()) << "stopped once";
    });
}

TEST(L1RandomAccess, ParametersOfTheCcchOrOfThePccchAccess)
{
    InRrTask(0, [] {
        rr_Cell_t* cell = Serving(60, 0, 1, 0);
        rr_ServPar_t& s = *cell->ServP;
        // These are broadcast codes, not the values themselves: Tx-integer code 4 stands for 7
        // slots and retransmission code 3 for 7 attempts, as the first request shows.
        s.TxInteger = 4;
        s.MaxRetrans = 3;
        cell->ReselP->MsTxPwrMaxCcch = 5;
        cell->Status = RR_CELL_CCCH_CHANGED | RR_CELL_SYNCHRONISED;
        EXPECT_EQ(rr_GetS(), 217);
        rr_L1UpdRachParam();

        // A local object again: Access is cleared before the body ends so that the context keeps
        // no pointer to it.
        rrd_Access_t access{};
        access.Type = RRD_ACC_PCCCH;
        pRRCtx->Rrd.Access = &access;
        pRRCtx->Mac.RadioPrio = 2;
        // S is 30 and T is 12 for all priorities. The two arrays are indexed by radio priority, so
        // priority 2 takes the third entries: 4 retransmissions and persistence level 9.
        s.GprsAcc = {{0, 0}, 30, 12, {1, 2, 4, 7}, {0, 3, 9, 16}};
        rr_L1UpdRachParam();
        pRRCtx->Rrd.Access = nullptr;

        const std::vector<Sent> sent = TakeL1();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].id, L1_RACHUPDT_REQ);
        const auto ccch = sent[0].As<l1_RachUpdtReq_t>(), pccch = sent[1].As<l1_RachUpdtReq_t>();
        EXPECT_EQ(ccch.TxPower, 5);
        EXPECT_EQ(ccch.S, 217) << "Tx-integer code 4, non-combined CCCH";
        EXPECT_EQ(ccch.T, 7);
        EXPECT_EQ(ccch.NbMaxRetrans, 7);
        EXPECT_EQ(ccch.PersistenceLevel, 0);
        EXPECT_EQ(pccch.S, 30);
        EXPECT_EQ(pccch.T, 12);
        EXPECT_EQ(pccch.NbMaxRetrans, 4);
        EXPECT_EQ(pccch.PersistenceLevel, 9);
        // The persistence level is also kept in the MAC context, not just sent to layer 1.
        EXPECT_EQ(pRRCtx->Mac.PersLev, 9);
        // Only the change flag goes; the synchronised flag was set beforehand to show that other
        // bits survive.
        EXPECT_EQ(cell->Status, RR_CELL_SYNCHRONISED);
    });
}

}  // namespace
