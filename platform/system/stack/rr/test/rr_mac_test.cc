// The GPRS MAC in the "RR" task of a booted kernel: packet-channel blocks from a recording
// layer 1 sorted, filtered, reassembled and answered; RLU's, RLD's and RR's uplink blocks put
// on layer 1's queues; the uplink control blocks read by tshark's RLC/MAC dissector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <algorithm>
#include <functional>
#include <optional>
#include <random>

#include "itf_il.h"
#include "itf_l1.h"
#include "itf_mac.h"
#include "itf_mm.h"
#include "mm_ctx.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_mac_fixture.h"
#include "rr_mac.h"
#include "rr_mac_cod.h"
#include "rr_psi.h"
#include "rr_task.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "tshark_peer.h"

namespace {

using namespace rr_test;

constexpr u8 kRldMbx = 13;
constexpr u32 kTlli = 0xC0012345;
constexpr u8 kDlTfi = 5;
constexpr u8 kUlTfi = 9;



rrd_L1Con_t g_con;

// A packet connection with a downlink TBF on timeslots 1-3 and an uplink on 2-3, TFIs and TLLI
// set, layer 1's queues made, and a serving cell with the given acknowledgement formats.
void Connect(u8 ctrlAckType = 1, u8 accBurstType = 0)
{
    InRr([=] {
        l1s_NewTxQueues();
        rr_Data_t& ctx = *pRRCtx;
        ctx.MainCell = rri_NewCell(TRUE, 0x20, 60, 255, FALSE);
        ctx.MainCell->ServP->CtrlAckType = ctrlAckType;
        ctx.MainCell->ServP->AccBurstType = accBurstType;
        ctx.L1ConnState = 1;
        g_con = rrd_L1Con_t{};
        g_con.CxType = RRD_CX_PS;
        g_con.rrp_L1Con.TsBitmap[RRP_TS_DL] = 0x70;
        g_con.rrp_L1Con.TsBitmap[RRP_TS_UL] = 0x30;
        ctx.Rrd.L1ConI = &g_con;
        ctx.Rrd.GprsCtx.Flags = RRP_F_UL_TBF | RRP_F_DL_TBF;
        ctx.Mac.DlTFI = kDlTfi;
        ctx.Mac.UlTFI = kUlTfi;
        ctx.Mac.Tlli = kTlli;
        ctx.Mac.RrState = 1;
    });
}

// What the scenario left in RR and layer 1's queues is freed before the blocks are counted.
void Disconnect()
{
    InRr([] {
        rr_Data_t& ctx = *pRRCtx;
        mac_PurgePollQ();
        mac_PurgeCtrlQ();
        for (u8 q : {l1_PCtrlQueue, l1_PDataQueue}) {
            while (void* b = sxr_QueueRmvFirst(q)) { _sxr_HFree(&b); }
        }
        ctx.Rrd.L1ConI = nullptr;
        rri_FreeCell(ctx.MainCell);
        ctx.MainCell = nullptr;
    });
    (void)Take(RR_L1_MBX);
    (void)Take(kRldMbx);
    (void)Take(RR_RLU_MBX);
}

// A PDCH block from layer 1: frame fn, timeslot tn.
void Pdch(const Bytes& block, u32 fn = 100, u8 tn = 2, u32 sim = 0)
{
    Bytes hdr(16, 0);
    hdr[0] = 0x20;
    hdr[2] = L1_PDCH_ID;
    hdr[4] = tn;
    std::memcpy(&hdr[8], &fn, 4);
    Post(RR_TASK_MBX, L1_DATA_IND, sim, Il(hdr, block, 0));
    Sleep(1);
}

// The polled blocks layer 1 was handed: their header and data.
struct Polled {
    l1_PSDataReq_t h;
    Bytes data;
};
std::vector<Polled> TakePolled()
{
    std::vector<Polled> out;
    for (const Got& g : Take(RR_L1_MBX)) {
        if (g.id != L1_PS_DATA_REQ) { continue; }
        Polled p{};
        std::memcpy(&p.h, g.body.data(), sizeof p.h);
        const u16 len = static_cast<u16>(g.At(16) | g.At(17) << 8);
        p.data.assign(g.body.begin() + 20, g.body.begin() + 20 + std::min<size_t>(len, g.body.size() - 20));
        out.push_back(p);
    }
    return out;
}

std::vector<std::string> RanEvents()
{
    std::vector<std::string> out;
    for (const Ran& r : TakeRan()) { out.push_back(r.event); }
    return out;
}

// PACKET UPLINK ASSIGNMENT addressed as given (TS 44.060 11.2.29), its body cut after the address.
enum class Addr { UlTfi, DlTfi, Tlli, Tqi };
Bytes PuaTo(Addr a, u32 value, bool polled = false)
{
    Bits b;
    b.Put(CtrlHdr(1, polled), 8).Put(10, 6).Put(0, 2).Put(0, 1);   // type, page mode, no persistence
    switch (a) {
        case Addr::UlTfi: b.Put(0b00, 2).Put(value, 5); break;
        case Addr::DlTfi: b.Put(0b01, 2).Put(value, 5); break;
        case Addr::Tlli: b.Put(0b10, 2).Put(value, 32); break;
        case Addr::Tqi: b.Put(0b110, 3).Put(value, 16); break;
    }
    return b.Block();
}

TEST(MacPolling, AnswersInTheFirstBlockAfterTheReservedDelay)
{
    struct Case { u32 fn; u8 rrbp; u32 frame; };
    const Case cases[] = {
        {100, 1, 117},           // 100 + 4 + 13 = 117, itself a block start (117 mod 13 = 0)
        {100, 0, 117},           // 113 mod 13 = 9: four frames on to the next block
        {104, 3, 130},           // 104 + 13 + 13
        {42423, 0, 4},           // across the reduced frame number's wrap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fn);
        EXPECT_EQ(mac_PollFrame(c.fn, c.rrbp), c.frame);
    }
}

TEST(MacControl, DummyBlocksAreDroppedUnlessPolledAndPolledOnesAreAcknowledged)
{
    RunRr([] {
        Connect();
        Pdch(Bits{}.Put(CtrlHdr(1, false), 8).Put(0x94, 8).Block());
        EXPECT_TRUE(TakePolled().empty());
        EXPECT_TRUE(RanEvents().empty());
        Pdch(Bits{}.Put(CtrlHdr(1, true, 1), 8).Put(0x94, 8).Block(), 100, 2);
        const auto polled = TakePolled();
        ASSERT_EQ(polled.size(), 1u);
        EXPECT_EQ(polled[0].h.ST, 117);
        EXPECT_EQ(polled[0].h.TN, 2);
        EXPECT_EQ(polled[0].h.Format, MAC_FMT_NORMAL);
        EXPECT_EQ(polled[0].h.Flags, MAC_PS_ACK);
        EXPECT_TRUE(RanEvents().empty());
        Disconnect();
    });
}

TEST(MacControl, AddressFilterTakesOnlyWhatIsOurs)
{
    struct Case { const char* what; Addr a; u32 value; u8 tn; bool taken; };
    const Case cases[] = {
        {"our uplink TFI on an uplink timeslot", Addr::UlTfi, kUlTfi, 2, true},
        {"our uplink TFI on a downlink-only timeslot", Addr::UlTfi, kUlTfi, 1, false},
        {"another uplink TFI", Addr::UlTfi, kUlTfi + 1, 2, false},
        {"our downlink TFI", Addr::DlTfi, kDlTfi, 1, true},
        {"our TLLI", Addr::Tlli, kTlli, 0, true},
        {"another TLLI", Addr::Tlli, kTlli ^ 1, 0, false},
        {"a TQI while none is ours", Addr::Tqi, 0x1234, 0, false},
    };
    RunRr([&] {
        Connect();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Pdch(PuaTo(c.a, c.value), 100, c.tn);
            const auto ran = RanEvents();
            EXPECT_EQ(ran.size(), c.taken ? 1u : 0u);
            if (!ran.empty()) { EXPECT_EQ(ran[0], "RRP_PUL_ASS"); }
        }
        Disconnect();
    });
}

TEST(MacControl, BlocksOfAnOldTfiAreDroppedAfterTheRelease)
{
    RunRr([] {
        Connect();
        const Bytes data = Bits{}.Put(0x00, 8).Put(kDlTfi << 1, 8).Put(0x01, 8).Block();
        Pdch(data, 100, 1);
        auto got = Take(kRldMbx);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].id, MAC_DLDATA_IND);
        EXPECT_EQ(got[0].At(2), 1);   // timeslot
        InRr([] {
            pRRCtx->Mac.DlTFI = MAC_NO_TFI;
            pRRCtx->Rrd.GprsCtx.Flags &= ~RRP_F_DL_TBF;
        });
        Pdch(data, 126, 1);
        Pdch(PuaTo(Addr::DlTfi, kDlTfi), 130, 1);
        EXPECT_TRUE(Take(kRldMbx).empty());
        EXPECT_TRUE(RanEvents().empty());
        Disconnect();
    });
}

// osmo-pcu's PACKET PAGING REQUEST on the PACCH of a running TBF, as sent live for osmo-msc's
// paging of an SMS: a page for an RR connection, TMSI 0x77AC3141, channel needed 0; and the same
// page behind persistence levels. MM reads the message from its type on, at the payload's first
// octet as it reads every layer-3 payload: a paging its SIM answers to must reach it so.
TEST(MacControl, PacketPagingForTheSimReachesMmWithTheMessageAtItsPayload)
{
    const Bytes live = {0x47, 0x88, 0x33, 0xBD, 0x61, 0x8A, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    Bits withLevels;
    withLevels.Put(CtrlHdr(1, false), 8).Put(34, 6).Put(0, 2).Put(1, 1).Put(0x1234, 16);   // persistence levels
    withLevels.Put(0, 1).Put(1, 1).Put(1, 1).Put(0, 1).Put(0x77AC3141, 32).Put(0, 2).Put(0, 1).Put(0, 1);
    const Bytes blocks[] = {live, withLevels.Block()};
    RunRr([&] {
        Connect();
        InRr([] {
            mm_Ctxt_t& mm = mmCtx[0];
            const u8 tmsi[4] = {0x77, 0xAC, 0x31, 0x41};
            const u8 rai[6] = {0x00, 0xF1, 0x10, 0x00, 0x01, 0x00};
            std::memcpy(mm.mmsimIf.Tmsi, tmsi, 4);
            std::memcpy(mm.mmsimIf.RAI, rai, 6);
            std::memcpy(mm.CellInd.Lai, rai, 5);
            mm.CellInd.Rac = rai[5];
            mm.mmsimIf.RAUpStatus = MM_RAUP_UPDATED;
        });
        for (const Bytes& block : blocks) {
            Pdch(block, 100, 2);
            const auto got = Take(RR_MM_MBX);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].id, RR_PPAGING_IND);
            const size_t data = offsetof(IlBody_t, Data);
            const u16 end = static_cast<u16>(got[0].At(offsetof(IlBody_t, DataLen)) |
                                             got[0].At(offsetof(IlBody_t, DataLen) + 1) << 8);
            const u8 first = got[0].At(offsetof(IlBody_t, DataOffset));
            ASSERT_LT(first, end);
            ASSERT_LE(data + end, got[0].body.size());
            EXPECT_EQ(got[0].At(data + first) >> 2, 34) << "the message type";
            EXPECT_TRUE(mm_PagingCheckFun(0, RR_PPAGING_IND, &got[0].body[data + first], static_cast<u16>(end - first), 0));
        }
        InRr([] { std::memset(mmCtx[0].mmsimIf.Tmsi, 0xFF, 4); });
        Pdch(live, 126, 2);
        EXPECT_TRUE(Take(RR_MM_MBX).empty()) << "a paging for another TMSI stays in RR";
        Disconnect();
    });
}

// The first segment of a PACKET UPLINK ASSIGNMENT to our uplink TFI (RTI rti) and its second.
Bytes FirstSegment(u8 rti, bool polled = false)
{
    Bits b;
    b.Put(CtrlHdr(2, polled), 8).Put(0, 1).Put(rti, 5).Put(0, 1).Put(0, 1);   // RBSN 0, FS 0, no AC
    b.Put(10, 6).Put(0, 2).Put(0, 1).Put(0b00, 2).Put(kUlTfi, 5);
    return b.Block();
}
Bytes SecondSegment(u8 rti, bool polled)
{
    Bits b;
    b.Put(CtrlHdr(2, polled), 8).Put(1, 1).Put(rti, 5).Put(1, 1).Put(0, 1);   // RBSN 1, FS 1
    return b.Block();
}

TEST(MacSegments, JoinsTwoSegmentsAndReportsWhatCame)
{
    RunRr([] {
        Connect();
        Pdch(FirstSegment(3), 100, 2);
        EXPECT_TRUE(RanEvents().empty());
        Pdch(SecondSegment(3, true), 104, 2);
        EXPECT_EQ(RanEvents(), std::vector<std::string>{"RRP_PUL_ASS"});
        auto polled = TakePolled();
        ASSERT_EQ(polled.size(), 1u);
        EXPECT_EQ(polled[0].data[5] & 3, 3);               // CTRL_ACK 3: both segments came
        EXPECT_EQ(polled[0].h.Flags, MAC_PS_ACK | MAC_PS_SEGMENTS);

        // A second segment without its first: CTRL_ACK 1 and no message.
        Pdch(SecondSegment(4, true), 108, 2);
        EXPECT_TRUE(RanEvents().empty());
        polled = TakePolled();
        ASSERT_EQ(polled.size(), 1u);
        EXPECT_EQ(polled[0].data[5] & 3, 1);
        Disconnect();
    });
}

TEST(MacSegments, InTransferModeAThirdFirstSegmentPushesOutTheOldest)
{
    RunRr([] {
        Connect();
        for (u8 rti : {1, 2, 3}) { Pdch(FirstSegment(rti), 100 + rti * 4u, 2); }
        InRr([] {
            ASSERT_EQ(pRRCtx->Mac.CtrlQNb, 2);
            EXPECT_EQ(pRRCtx->Mac.CtrlQ[0].RTI, 2);
            EXPECT_EQ(pRRCtx->Mac.CtrlQ[1].RTI, 3);
        });
        // The oldest one's second segment finds nothing; T3200 frees the others.
        Pdch(SecondSegment(1, false), 120, 2);
        EXPECT_TRUE(RanEvents().empty());
        Sleep(1000);
        InRr([] { EXPECT_EQ(pRRCtx->Mac.CtrlQNb, 0); });
        Disconnect();
    });
}

TEST(MacPolling, AccessBurstAcknowledgementsCarryTheirFixedValues)
{
    struct Case { const char* what; u8 burstType; u8 format; Bytes data; };
    const Case cases[] = {
        {"8-bit access burst", 0, MAC_FMT_AB8, {0x7F}},
        {"11-bit access burst, low octet first", 1, MAC_FMT_AB11, {0xE7, 0x07}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunRr([&] {
            Connect(0, c.burstType);
            Pdch(Bits{}.Put(CtrlHdr(1, true, 1), 8).Put(0x94, 8).Block());
            const auto polled = TakePolled();
            ASSERT_EQ(polled.size(), 1u);
            EXPECT_EQ(polled[0].h.Format, c.format);
            EXPECT_EQ(polled[0].data, c.data);
            Disconnect();
        });
    }
}

// PACKET UPLINK ACK/NACK to our uplink TFI, polled, with or without the final ack.
Bytes UplinkAckNack(bool final)
{
    rr_test::Puan p;
    p.tfi = kUlTfi;
    p.final = final;
    p.ssn = final ? 0 : 1;
    p.rbb = ~0ull;
    p.polled = true;
    return PuanBlock(p);
}

void UplinkBlock(u8 cv)
{
    Bytes hdr(16, 0);
    hdr[0] = 1;    // CS-2
    hdr[1] = cv;
    std::memcpy(&hdr[8], "\x07\0\0\0", 4);
    Post(RR_TASK_MBX, MAC_ULDATA_REQ, 0, Il(hdr, Bytes(32, 0x11), 2));
    Sleep(1);
}

TEST(MacPolling, FinalUplinkAckEndsTheTbfOnlyOnceTheLastBlockWasSent)
{
    RunRr([] {
        Connect();
        UplinkBlock(3);
        Pdch(UplinkAckNack(true), 100, 2);
        auto polled = TakePolled();
        ASSERT_EQ(polled.size(), 1u);
        EXPECT_EQ(polled[0].h.Flags & MAC_PS_END_UL, 0);
        EXPECT_EQ(RanEvents(), std::vector<std::string>{"MAC_PULACKNACK_IND"});
        auto rlu = Take(RR_RLU_MBX);
        ASSERT_EQ(rlu.size(), 1u);
        EXPECT_EQ(rlu[0].id, MAC_ULACK_IND);
        EXPECT_EQ(rlu[0].At(3), 1);       // CHANNEL_CODING_COMMAND
        EXPECT_EQ(rlu[0].At(4), 0x80);    // the description's final-ack bit

        UplinkBlock(0);
        Pdch(UplinkAckNack(true), 200, 2);
        polled = TakePolled();
        ASSERT_EQ(polled.size(), 1u);
        EXPECT_EQ(polled[0].h.Flags & MAC_PS_END_UL, MAC_PS_END_UL);
        InRr([] {
            EXPECT_EQ(pRRCtx->Mac.UlPollCter, 1);
            // The uplink blocks went to layer 1's data queue with their MAC header.
            void* first = sxr_QueueRmvFirst(l1_PDataQueue);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(il_Body(first)->Data[0], 3 << 2);
            EXPECT_EQ(il_Hdr<l1_DataReq_t>(first)->Id, 7u);
            EXPECT_EQ(il_Hdr<l1_DataReq_t>(first)->Mbx, RR_RLU_MBX);
            _sxr_HFree(&first);
        });
        Disconnect();
    });
}

// One-phase contention resolution against the acknowledgements a network sends: only another
// TLLI loses it; an acknowledgement without one leaves it running.
TEST(MacTlli, OnlyAnotherTlliLosesOnePhaseContentionResolution)
{
    struct Case {
        const char* name;
        std::optional<u32> tlli;
        bool running;   // still running afterwards
        bool won;
    };
    const Case cases[] = {
        {"without TLLI", std::nullopt, true, false},
        {"our TLLI", kTlli, false, true},
        {"another TLLI", 0xC0054321, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRr([&] {
            Connect();
            InRr([] { pRRCtx->Mac.Flags |= MAC_F_CONTRES | MAC_F_ONE_PHASE; });
            rr_test::Puan p;
            p.tfi = kUlTfi;
            p.ssn = 1;
            p.tlli = c.tlli;
            Pdch(PuanBlock(p), 100, 2);
            const auto events = RanEvents();
            const bool failed = std::find(events.begin(), events.end(), "MAC_CONTRES_FAIL") != events.end();
            EXPECT_EQ(failed, !c.running && !c.won);
            bool won = false;
            for (const Got& g : Take(RR_RLU_MBX)) { won = won || g.id == MAC_CONTRES_IND; }
            EXPECT_EQ(won, c.won);
            static bool running;
            InRr([] { running = (pRRCtx->Mac.Flags & MAC_F_CONTRES) != 0; });
            EXPECT_EQ(running, c.running);
            InRr([] { pRRCtx->Mac.Flags = 0; });
            Disconnect();
        });
    }
}

TEST(MacTlli, NewTlliRewritesTheDummyBlockAndWaitsForContentionResolution)
{
    RunRr([] {
        Connect();
        const u32 tlli = 0xC00ABCDE;
        Bytes body(4);
        std::memcpy(body.data(), &tlli, 4);
        Post(RR_TASK_MBX, MAC_NEWTLLI_IND, 0, body);
        Sleep(1);
        auto rlu = Take(RR_RLU_MBX);
        ASSERT_EQ(rlu.size(), 1u);
        EXPECT_EQ(rlu[0].id, MAC_TLLI_IND);
        InRr([] {
            EXPECT_EQ(pRRCtx->Mac.Tlli, 0xC00ABCDEu);
            EXPECT_NE(pRRCtx->Mac.Flags & MAC_F_OLD_TLLI, 0);
            const u8 expect[] = {0x40, 0x0F, 0x00, 0x2A, 0xF3, 0x7B};
            EXPECT_EQ(0, std::memcmp(l1_PUlDumCtrl, expect, sizeof expect));
            pRRCtx->Mac.Flags |= MAC_F_CONTRES;
        });
        // During contention resolution the access keeps its TLLI; success takes the new one.
        const u32 next = 0xC0000001;
        std::memcpy(body.data(), &next, 4);
        Post(RR_TASK_MBX, MAC_NEWTLLI_IND, 0, body);
        Sleep(1);
        EXPECT_TRUE(Take(RR_RLU_MBX).empty());
        InRr([] {
            EXPECT_EQ(pRRCtx->Mac.Tlli, 0xC00ABCDEu);
            mac_ContResSuccess();
            EXPECT_EQ(pRRCtx->Mac.Tlli, 0xC0000001u);
        });
        rlu = Take(RR_RLU_MBX);
        ASSERT_EQ(rlu.size(), 2u);
        // The contention-resolution result goes to the head of RLU's mailbox.
        EXPECT_EQ(rlu[0].id, MAC_CONTRES_IND);
        EXPECT_EQ(rlu[1].id, MAC_TLLI_IND);
        EXPECT_EQ(rlu[0].At(0), 0x01);
        Disconnect();
    });
}

// MAC_RRDATA_REQ: the message from data octet 1, DataLen its bits and the header octet's.
Bytes RrData(const Bytes& message, u16 bits, u8 prioritary = 0)
{
    Bytes hdr(16, 0);
    hdr[0] = prioritary;
    Bytes data = {0x00};
    data.insert(data.end(), message.begin(), message.end());
    data.resize(23, 0);
    Bytes b = Il(hdr, data, 0);
    b[16] = static_cast<u8>((bits + 8) & 0xFF);
    b[17] = static_cast<u8>((bits + 8) >> 8);
    b[18] = 1;
    return b;
}

// The control blocks waiting in layer 1's "Pacch" queue, taken out.
std::vector<Bytes> TakePacch()
{
    static std::vector<Bytes> got;
    got.clear();
    InRr([] {
        while (void* b = sxr_QueueRmvFirst(l1_PCtrlQueue)) {
            got.emplace_back(il_Body(b)->Data, il_Body(b)->Data + il_Body(b)->DataLen);
            _sxr_HFree(&b);
        }
    });
    return got;
}

TEST(MacUplink, ControlMessageLongerThanABlockIsDroppedNotFatal)
{
    RunRr([] {
        Connect();
        Post(RR_TASK_MBX, MAC_RRDATA_REQ, 0, RrData(Bytes(22, 0xA5), 22 * 8));
        Post(RR_TASK_MBX, MAC_RRDATA_REQ, 0, RrData(Bytes(22, 0xA5), 22 * 8 + 1));
        Post(RR_TASK_MBX, MAC_RRDATA_REQ, 0, RrData(Bytes(22, 0xA5), 0xFFF0));
        Sleep(1);
        const auto blocks = TakePacch();
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].size(), 23u);
        EXPECT_EQ(blocks[0][0], 0x40);
        EXPECT_EQ(blocks[0][22], 0xA5);
        Disconnect();
    });
}

TEST(MacUplink, SingleBlockWithoutUplinkTbfAsksForAnAccessAndPadsTheBlock)
{
    RunRr([] {
        Connect();
        InRr([] { pRRCtx->Rrd.GprsCtx.Flags = 0; });
        Post(RR_TASK_MBX, MAC_RRDATA_REQ, 0, RrData({0xFF, 0xFF}, 13));
        Sleep(1);
        EXPECT_EQ(RanEvents(), std::vector<std::string>{"MAC_ESTAB_REQ"});
        const auto blocks = TakePacch();
        ASSERT_EQ(blocks.size(), 1u);
        // 13 bits kept, the rest of the octet and the block the padding pattern.
        EXPECT_EQ(blocks[0][1], 0xFF);
        EXPECT_EQ(blocks[0][2], (0xF8 | (0x2B & 0x07)));
        EXPECT_EQ(blocks[0][3], 0x2B);
        Disconnect();
    });
}

std::string Field(const TsharkReading& r, const std::string& name)
{
    const auto it = r.find(name);
    return it == r.end() ? "(none)" : it->second;
}

// The uplink control blocks the MAC builds, as tshark's RLC/MAC dissector reads them.
TEST(MacUplinkBlocks, ReadByTsharkAsTheFieldsSet)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
    static std::vector<Bytes> blocks;
    blocks.clear();
    RunRr([] {
        Connect();
        // PACKET CONTROL ACKNOWLEDGEMENT, normal block, after a dummy block with a poll.
        Pdch(Bits{}.Put(CtrlHdr(1, true, 1), 8).Put(0x94, 8).Block());
        auto polled = TakePolled();
        ASSERT_EQ(polled.size(), 1u);
        blocks.push_back(polled[0].data);
        // PACKET DOWNLINK ACK/NACK with a channel request description and the channel quality.
        static Msg_t* l3;
        InRr([] {
            void* m = _sxr_HMalloc(sizeof(MsgHead_t) + sizeof(rrp_ConnectReq_t), SXR_POOL_IDX);
            std::memset(m, 0, sizeof(MsgHead_t) + sizeof(rrp_ConnectReq_t));
            rrp_ConnectReq_t* cr = reinterpret_cast<rrp_ConnectReq_t*>(static_cast<u8*>(m) + sizeof(MsgHead_t));
            cr->ChanReqDesc[0] = 0x3 << 4 | 1 << 2 | 0 << 1 | 1;   // class 3, priority 2 (coded 1), ack mode, not SACK
            cr->ChanReqDesc[1] = 0x01;
            cr->ChanReqDesc[2] = 0x2C;                             // 300 octets
            l3 = static_cast<Msg_t*>(m);
            pRRCtx->Rrd.L3InitMsg = l3;
            pRRCtx->Rrd.GprsCtx.Flags |= RRP_F_UL_REQ;
        });
        const l1_ChnQualityInd_t q{.RxQual = 2, .SignVar = 7, .GChBitMap = 0x06, .GammaCh = {0, 5, 9, 0, 0, 0, 0, 0}, .C = 40};
        Bytes qb(sizeof q);
        std::memcpy(qb.data(), &q, sizeof q);
        Post(RR_TASK_MBX, L1_CHN_QUALITY_IND, 0, qb);
        mac_AckNackInd_t ack{.ST = 300, .TN = 1, .CS = 0, .Desc = {0x85, 0xFF, 0, 0, 0, 0, 0, 0, 0x01}};
        Bytes ab(sizeof ack);
        std::memcpy(ab.data(), &ack, sizeof ack);
        Post(RR_TASK_MBX, MAC_DLACK_REQ, 0, ab);
        Sleep(1);
        polled = TakePolled();
        ASSERT_EQ(polled.size(), 1u);
        EXPECT_EQ(polled[0].h.Flags, MAC_PS_DLACK | MAC_PS_ACK | MAC_PS_END_DL);
        blocks.push_back(polled[0].data);
        InRr([] {
            EXPECT_EQ(pRRCtx->Rrd.GprsCtx.Flags & RRP_F_UL_REQ, 0u);
            EXPECT_EQ(pRRCtx->Rrd.GprsCtx.UlEstabCnter, 1);
            pRRCtx->Rrd.L3InitMsg = nullptr;
            void* m = l3;
            _sxr_HFree(&m);
            // The uplink dummy control block with a TLLI MM gave.
            pRRCtx->Mac.Tlli = 0xFFFFFFFF;
        });
        const u32 tlli = kTlli;
        Bytes tb(4);
        std::memcpy(tb.data(), &tlli, 4);
        Post(RR_TASK_MBX, MAC_NEWTLLI_IND, 0, tb);
        Sleep(1);
        blocks.emplace_back(l1_PUlDumCtrl, l1_PUlDumCtrl + 23);
        // PACKET RESOURCE REQUEST (without and with a PFI), PACKET CELL CHANGE FAILURE and a
        // PACKET DOWNLINK ACK/NACK with a PFI through MAC_RRDATA_REQ: the MAC pads each.
        static std::vector<std::pair<Bytes, u16>> written;
        written.clear();
        InRr([] {
            auto write = [](auto encode) {
                Bytes m(22, 0);
                const long bits = encode(m.data());
                written.emplace_back(m, static_cast<u16>(bits > 0 ? bits : 0));
            };
            rrp_PResReq_t req{};
            req.TLLI_Present = 1;
            req.TLLI = kTlli;
            req.ChanReq_Desc[0] = 0x35;
            req.ChanReq_Desc[2] = 0x10;
            req.C_Value = 33;
            req.Sign_Var_Present = 1;   // 87 bits: the padding's bit after them is a 1
            req.Sign_Var = 7;
            write([&](u8* m) { return rrp_EncodePResReq(m, &req, 22 * 8); });
            req.PFI_Present = 1;
            req.PFI = 0x55;
            write([&](u8* m) { return rrp_EncodePResReq(m, &req, 22 * 8); });
            const rrp_PCCFail_t fail{.Cause = 5, .Bsic = 0x2A, .Arfcn = 871, .TLLI = kTlli};
            write([&](u8* m) { return rrp_EncodePCCFail(m, &fail, 22 * 8); });
            c_PDownlinkAckNack pdan{};
            pdan.DlTFI = 9;
            pdan.AckNack_Desc[0] = 0x81;
            pdan.PFI_Present = 1;
            pdan.PFI = 0x2A;
            write([&](u8* m) { return ENCODE_c_PDownlinkAckNack(m, 0, &pdan, 22 * 8); });
        });
        for (const auto& [message, bits] : written) {
            ASSERT_GT(bits, 0);
            Post(RR_TASK_MBX, MAC_RRDATA_REQ, 0, RrData(message, bits));
        }
        Sleep(1);
        const auto pacch = TakePacch();
        ASSERT_EQ(pacch.size(), 4u);
        for (const Bytes& b : pacch) { blocks.push_back(b); }
        Disconnect();
    });
    ASSERT_EQ(blocks.size(), 7u);
    // What tshark reads from each block; every optional part a block leaves out is said so by
    // its own bit, none by the padding.
    using Reading = std::vector<std::pair<std::string, std::string>>;
    const std::vector<Reading> expected = {
        {{"gsm_rlcmac.ul.message_type", "1"}, {"gsm_rlcmac.tlli", "0xc0012345"},
         {"gsm_rlcmac.ul.packet_control_ack_ctrl_ack", "3"}, {"gsm_rlcmac.ul.packet_control_ack_ctrl_ack_exist", "0"}},
        {{"gsm_rlcmac.ul.message_type", "2"}, {"gsm_rlcmac.dl.final_ack_indication", "1"},
         {"gsm_rlcmac.dl.starting_sequence_number", "5"},
         {"gsm_rlcmac.ul.channel_request_description_peak_throughput_class", "3"},
         {"gsm_rlcmac.ul.channel_request_description_rlc_octet_count", "300"}, {"gsm_rlcmac.dl.c_value", "40"},
         {"gsm_rlcmac.dl.rxqual", "2"}, {"gsm_rlcmac.dl.sign_var", "7"}, {"gsm_rlcmac.dl.slot1_i_level_tn", "5"},
         {"gsm_rlcmac.dl.slot2_i_level_tn", "9"}, {"gsm_rlcmac.ul.additionsr99_exist", "0"}},
        {{"gsm_rlcmac.ul.message_type", "3"}, {"gsm_rlcmac.tlli", "0xc0012345"}},
        {{"gsm_rlcmac.ul.message_type", "5"}, {"gsm_rlcmac.tlli", "0xc0012345"}, {"gsm_rlcmac.ul.prr_c_value", "33"},
         {"gsm_rlcmac.ul.additionsr99_exist", "0"}},
        {{"gsm_rlcmac.ul.message_type", "5"}, {"gsm_rlcmac.ul.prr_c_value", "33"},
         {"gsm_rlcmac.ul.additionsr99_exist", "1"}, {"gsm_rlcmac.ul.egprs_bep_measurements_exist", "0"},
         {"gsm_rlcmac.ul.egprs_timeslotlinkquality_measurements_exist", "0"}, {"gsm_rlcmac.ul.pfi_exist", "1"},
         {"gsm_rlcmac.pfi", "85"}, {"gsm_rlcmac.ul.prr_ms_rac_additionalinformationavailable", "0"},
         {"gsm_rlcmac.ul.prr_retransmissionofprr", "0"}, {"gsm_rlcmac.ul.prr_exist_r5", "0"}},
        {{"gsm_rlcmac.ul.message_type", "0"}, {"gsm_rlcmac.tlli", "0xc0012345"}, {"gsm_rlcmac.ul.pccf_bsic", "42"},
         {"gsm_rlcmac.ul.pccf_cause", "5"}, {"gsm_rlcmac.ul.additionsr99_exist", "0"}},
        {{"gsm_rlcmac.ul.message_type", "2"}, {"gsm_rlcmac.ul.additionsr99_exist", "1"},
         {"gsm_rlcmac.ul.pfi_exist", "1"}, {"gsm_rlcmac.pfi", "42"}},
    };
    ASSERT_EQ(expected.size(), blocks.size());
    std::vector<std::string> fields;
    for (const Reading& reading : expected) {
        for (const auto& [name, value] : reading) {
            if (std::find(fields.begin(), fields.end(), name) == fields.end()) { fields.push_back(name); }
        }
    }
    const std::vector<TsharkReading> r = TsharkFieldsOfEachPdu("gsm_rlcmac_ul", blocks, fields);
    const std::vector<std::string> text = TsharkTextOfEachPdu("gsm_rlcmac_ul", blocks);
    ASSERT_EQ(r.size(), blocks.size());
    ASSERT_EQ(text.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(text[i]);
        for (const auto& [name, value] : expected[i]) { EXPECT_EQ(Field(r[i], name), value) << name; }
        EXPECT_EQ(text[i].find("Malformed"), std::string::npos);
    }
}

Bytes Hex(const char* hex)
{
    Bytes b;
    for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2) { b.push_back(static_cast<u8>(std::stoi(std::string(hex + i, 2), nullptr, 16))); }
    return b;
}

// Radio input never stops the MAC nor reaches outside a block: mangled control blocks of every
// kind, with our addresses or any, segments in any order, under the sanitizers. Seeded.
TEST(MacRobustness, MangledBlocksAreDroppedOrHandledWithoutHarm)
{
    RunRr([] {
        Connect();
        std::mt19937 rng(4852);
        const std::vector<Bytes> bases = {
            PuaTo(Addr::UlTfi, kUlTfi, true), PuaTo(Addr::Tlli, kTlli), UplinkAckNack(true), UplinkAckNack(false),
            FirstSegment(1, true), SecondSegment(1, true), FirstSegment(2), SecondSegment(2, false),
            Hex("40847ff76ee67eab2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b"),   // corpus: PACKET ACCESS REJECT
            Hex("400820001a3904df0680efb3300b2b2b2b2b2b2b2b2b2b"),   // PACKET DOWNLINK ASSIGNMENT
            Hex("4913e00850884013a8048b2b2b2b2b2b2b2b2b2b2b2b2b"),   // malformed PACKET POLLING REQUEST
            Hex("48282407a6a07422720100032b2b2b2b2b2b2b2b2b2b2b"),   // PACKET UPLINK ASSIGNMENT
            Bits{}.Put(0x00, 8).Put(kDlTfi << 1 | 1, 8).Put(0x01, 8).Block(),   // data, final
        };
        for (int round = 0; round < 400; ++round) {
            Bytes b = bases[rng() % bases.size()];
            const int flips = static_cast<int>(rng() % 6);
            for (int f = 0; f < flips; ++f) { b[rng() % b.size()] ^= static_cast<u8>(1u << (rng() % 8)); }
            if (rng() % 4 == 0) { b.resize(1 + rng() % b.size()); }
            if (rng() % 8 == 0) { b.resize(b.size() + 1 + rng() % 8, 0x2B); }   // longer than a block
            if (rng() % 3 == 0 && b.size() > 1) { b[1] = static_cast<u8>((b[1] & 0xC1) | (rng() % 32) << 1); }
            Pdch(b, rng() % 42432, static_cast<u8>(rng() % 8));
            if (round % 50 == 49) {
                (void)Take(RR_L1_MBX);
                (void)Take(kRldMbx);
                (void)Take(RR_RLU_MBX);
                (void)TakeRan();
                InRr([] { mac_PurgePollQ(); });
            }
        }
        Sleep(2000);   // every kept segment's T3200 runs out
        InRr([] { EXPECT_EQ(pRRCtx->Mac.CtrlQNb, 0); });
        Disconnect();
    });
}

// Repeated structures end with the block: a reject list, reference frequency numbers or ARFCN
// indexes read from the padding would otherwise go on for as long as the padding reads 1.
TEST(MacRobustness, RepeatedStructuresStopAtTheEndOfTheBlock)
{
    int decoded = 0;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; second += 5) {
            Bytes b(23, 0x2B);
            b[0] = 0x40;
            b[1] = 0x84;   // PACKET ACCESS REJECT, page mode 0
            b[2] = static_cast<u8>(first);
            b[3] = static_cast<u8>(second);
            c_MacCtrlHder h;
            const long bits = DECODE_c_MacCtrlHder(b.data(), 0, &h, 23 * 8);
            ASSERT_LE(bits, 23 * 8 + 64) << first << " " << second;
            decoded += bits > 0;
        }
    }
    EXPECT_GT(decoded, 0);
}

}  // namespace
