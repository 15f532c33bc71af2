// Packet assignments into layer-1 TBF configurations: the multislot check against TS 45.002
// Annex B, fixed allocation bitmaps, starting times, and PACKET UPLINK ASSIGNMENT in the "RR"
// task (built here and taken from the corpus, first read by tshark).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "itf_il.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_mac_fixture.h"
#include "rr_mac.h"
#include "rr_mac_assign.h"
#include "rr_psi.h"
#include "rr_task.h"
#include "sxr_mem.h"
#include "tshark_peer.h"

namespace {

using namespace rr_test;

// Timeslot bitmaps with bit 7 for timeslot 0.
constexpr u8 Ts(std::initializer_list<int> tns)
{
    u8 b = 0;
    // The shift binds tighter than the OR, so each timeslot adds one bit: Ts({1, 3}) is 0x40 |
    // 0x10 = 0x50.
    for (int n : tns) { b = static_cast<u8>(b | 0x80u >> n); }
    return b;
}

TEST(Multislot, ClassesDecideAsTheAnnexTableSays)
{
    // rx and tx are timeslot bitmaps as built by Ts, and ok is the expected verdict for class cls.
    // Class 10, for instance, allows 4 receive slots, 2 transmit slots and 5 in total, so 4 + 2 =
    // 6 is refused although each direction fits by itself.
    struct Case { const char* what; u8 cls; u8 rx; u8 tx; bool ok; };
    const Case cases[] = {
        {"class 10: downlink 1-3, uplink 2-3", 10, Ts({1, 2, 3}), Ts({2, 3}), true},
        {"class 10: downlink 0-3, uplink 0-1 (6 > 5 slots)", 10, Ts({0, 1, 2, 3}), Ts({0, 1}), false},
        {"class 10: downlink 0-2, uplink 0-1 (receive 2 meets transmit 0)", 10, Ts({0, 1, 2}), Ts({0, 1}), false},
        {"class 1: uplink 1 and 3 (two transmit slots)", 1, Ts({1, 3}), Ts({1, 3}), false},
        {"class 1: one each", 1, Ts({2}), Ts({2}), true},
        {"class 12: four and one", 12, Ts({0, 1, 2, 3}), Ts({3}), true},
        {"class 12: receive span beyond four", 12, Ts({0, 4}), Ts({}), false},
        {"class 8: four receive, no transmit", 8, Ts({1, 2, 3, 4}), 0, true},
        {"class 4: three receive and one transmit", 4, Ts({4, 5, 6}), Ts({5}), true},
        {"nothing at all", 12, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rrp_MultislotOk(c.cls, c.rx, c.tx) != FALSE, c.ok);
    }
    // The table itself, row by row as TS 45.002 Annex B lists classes 1 to 12.
    const u8 annex[12][3] = {{1, 1, 2}, {2, 1, 3}, {2, 2, 3}, {3, 1, 4}, {2, 2, 4}, {3, 2, 4},
                             {3, 3, 4}, {4, 1, 5}, {3, 2, 5}, {4, 2, 5}, {4, 3, 5}, {4, 4, 5}};
    // Row i belongs to class i + 1, so class 10 is row 9: receive 4, transmit 2, sum 5.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(rr_MultislotCap[i].Rx, annex[i][0]);
        EXPECT_EQ(rr_MultislotCap[i].Tx, annex[i][1]);
        EXPECT_EQ(rr_MultislotCap[i].Sum, annex[i][2]);
    }
}

TEST(FixedBitmap, EveryCompleteGroupIsUsedIncludingTheLast)
{
    u8 dest[RRP_MAX_ALLOC];
    // The filler makes an untouched byte recognisable, which a zero would not, since zero is a
    // valid bitmap that grants nothing.
    std::memset(dest, 0xA5, sizeof dest);
    // Timeslots 1 and 3, two bits a block period: 1101 gives {1, 3} then {1}.
    const u8 orig[] = {0xD0};
    // OrigLen counts bits, so only the top half of 0xD0 is read: 1101. With two timeslots it falls
    // into the pairs 11 and 01, one output byte for each.
    const rrp_FixedBitmap_t groups{.BlockPeriod = FALSE, .OrigLen = 4, .TsBitmap = Ts({1, 3}), .NbTs = 2, .Orig = orig, .Dest = dest};
    ASSERT_EQ(rrp_BuildAllocBitmap(&groups, TRUE), 2);
    EXPECT_EQ(dest[0], Ts({1, 3}));
    // In the pair 01 the first bit, for timeslot 1, is clear and the second, for timeslot 3, is
    // set.
    EXPECT_EQ(dest[1], Ts({3}));
    EXPECT_EQ(dest[2], 0xA5);   // nothing past the groups
    // Block periods: read from the last bit back.
    const rrp_FixedBitmap_t periods{.BlockPeriod = TRUE, .OrigLen = 4, .TsBitmap = Ts({1, 3}), .NbTs = 2, .Orig = orig, .Dest = dest};
    // Here one bit decides for a whole block period and grants either all of TsBitmap or nothing,
    // so four bits give four bytes instead of two.
    ASSERT_EQ(rrp_BuildAllocBitmap(&periods, TRUE), 4);
    EXPECT_EQ(dest[0], Ts({1, 3}));   // bit 3 set
    EXPECT_EQ(dest[1], 0);            // bit 2 clear
    EXPECT_EQ(dest[2], Ts({1, 3}));
    EXPECT_EQ(dest[3], Ts({1, 3}));
    // A partial group at the end grants nothing.
    const rrp_FixedBitmap_t partial{.BlockPeriod = FALSE, .OrigLen = 5, .TsBitmap = Ts({1, 3}), .NbTs = 2, .Orig = orig, .Dest = dest};
    // Five bits make two full pairs, and the fifth is left over.
    EXPECT_EQ(rrp_BuildAllocBitmap(&partial, TRUE), 2);
}

TEST(StartingTime, RelativeCountsFromTheCarryingBlock)
{
    l1_CmnAssgt_t c{};
    const c_SFN_Desc_IE rel{.Relative = 1, .RFN = 0, .T1 = 0, .T3 = 0, .T2 = 0};
    rrp_HdleST(&rel, &c, 100);
    // The shortest relative start is four frames after the block that carries the message, one
    // radio block: 100 + 4.
    EXPECT_EQ(c.ST, 104);
    EXPECT_EQ(c.ParamBitmap & RRP_PB_ST, RRP_PB_ST);
    const c_SFN_Desc_IE rel3{.Relative = 1, .RFN = 3, .T1 = 0, .T3 = 0, .T2 = 0};
    rrp_HdleST(&rel3, &c, 42430);
    // RFN 3 adds 13 frames to those 4, because three blocks of four frames come with one more
    // frame in the 52-multiframe. Frame numbers wrap at 42432, so 42430 + 17 gives 15.
    EXPECT_EQ(c.ST, (42430 + 17) % 42432);
}


// A PACKET UPLINK ASSIGNMENT to TLLI 0xC0012345 with a dynamic allocation: USF n+1 on each
// timeslot given, CS-2, timing advance 3, no starting time; optionally RLC_DATA_BLOCKS_GRANTED.
Bytes DynamicPua(std::initializer_list<int> tns, int granted = -1)
{
    Pua p{.tlli = 0xC0012345, .cs = 1, .ta = 3, .tfi = 7, .granted = granted};
    // Different USFs per timeslot reveal a mix-up between slots. A USF has three bits, so t + 1
    // fits up to timeslot 6 only.
    for (const int t : tns) { p.usf[static_cast<size_t>(t)] = t + 1; }
    return PuaBlock(p);
}

// Holds copies, because the messages they come from are freed before RunPua returns. After a
// refusal cfg and cnf stay zeroed.
struct PuaResult {
    BOOL ok;
    l1_TBFCfgReq_t cfg;
    rrp_UlConnectCnf_t cnf;
    u8 nbUl;
};

// Runs rrp_HdlePUlAss on the block as MAC hands it to RR, with multislot class cls.
PuaResult RunPua(const Bytes& block, u8 cls, u32 fn = 100)
{
    // The task body captures nothing, so input and result pass through statics. They outlive the
    // call, which is why out is reset on every run.
    static PuaResult out;
    static Bytes blk;
    static u32 frame;
    static u8 msClass;
    blk = block;
    frame = fn;
    msClass = cls;
    out = PuaResult{};
    InRr([] {
        rr_Data_t& ctx = *pRRCtx;
        sap_StackCfg[0].MSClass = msClass;
        ctx.MainCell = rri_NewCell(TRUE, 0x20, 60, 255, FALSE);
        c_MacCtrlHder hdr;
        // The control header is decoded first, as the handler expects the bit position where the
        // message proper begins; it travels in DataOffset.
        const long addr = DECODE_c_MacCtrlHder(blk.data(), 0, &hdr, long(blk.size() * 8));
        ASSERT_GT(addr, 0);
        void* m = _sxr_HMalloc(IL_MSG_DATA_START + 23, SXR_POOL_IDX);
        std::memset(m, 0, IL_MSG_DATA_START + 23);
        il_Head(m)->Id = MAC_CTRLDATA_IND;
        il_Hdr<mac_CtrlDataInd_t>(m)->Timestamp = frame;
        il_Body(m)->DataOffset = static_cast<u8>(addr);
        il_Body(m)->DataLen = 23;
        // Copies a fixed 23 octets, the size of a CS-1 block, so the block passed in must be at
        // least that long.
        std::memcpy(il_Body(m)->Data, blk.data(), 23);
        Msg_t* saved = ctx.RecMsg;
        // The handler reads its message from RecMsg. The previous pointer is put back before the
        // block is freed, so the context never refers to freed memory.
        ctx.RecMsg = static_cast<Msg_t*>(m);
        out.ok = rrp_HdlePUlAss(TRUE);
        ctx.RecMsg = saved;
        _sxr_HFree(&m);
        rrd_L1Con_t* con = ctx.Rrd.L1ConI;
        if (out.ok) {
            // L1Param and RlcCon point to complete messages, so the header is skipped to reach the
            // body.
            std::memcpy(&out.cfg, reinterpret_cast<u8*>(con->rrp_L1Con.L1Param) + sizeof(MsgHead_t), sizeof out.cfg);
            std::memcpy(&out.cnf, reinterpret_cast<u8*>(ctx.Rrd.GprsCtx.RlcCon) + sizeof(MsgHead_t), sizeof out.cnf);
        } else {
            EXPECT_EQ(con->rrp_L1Con.L1Param, nullptr);   // a refusal leaves nothing prepared
            EXPECT_EQ(ctx.Rrd.GprsCtx.RlcCon, nullptr);
        }
        out.nbUl = ctx.Mac.NbUlAllocTs;
        // The prepared messages are never sent here, so the test owns them. L1Param has to be
        // fetched and freed before con, which holds the pointer to it.
        void* p = con->rrp_L1Con.L1Param;
        if (p != nullptr) { _sxr_HFree(&p); }
        p = ctx.Rrd.GprsCtx.RlcCon;
        if (p != nullptr) { _sxr_HFree(&p); }
        ctx.Rrd.GprsCtx.RlcCon = nullptr;
        p = con;
        _sxr_HFree(&p);
        ctx.Rrd.L1ConI = nullptr;
        rri_FreeCell(ctx.MainCell);
        ctx.MainCell = nullptr;
    });
    return out;
}

TEST(UplinkAssignment, DynamicAllocationOnTimeslotsOneAndThree)
{
    c_Dynamic_Alloc_struct dyn{};
    dyn.Tn_Present[1] = dyn.Tn_Present[3] = 1;
    dyn.Usf[1] = 5;
    dyn.Usf[3] = 6;
    l1_TBFCfgReq_t cfg{};
    cfg.TBFBitmap = RRP_TBF_UL;
    rrp_UlConnectCnf_t cnf{};
    rrp_HdleDynamic(&dyn, &cfg, TRUE, &cnf, 100);
    // Timeslot 1 is 0x40 and timeslot 3 is 0x10, together 0x50.
    EXPECT_EQ(cfg.CmnAssgt.TsAlloc[0], 0x50);
    EXPECT_EQ(pRRCtx->Mac.NbUlAllocTs, 2);
    EXPECT_EQ(cfg.MacDyn.USF[3], 6);
    // Reading the USF on timeslot 3 and sending on timeslot 1 overlap: no class takes it.
    for (u8 cls : {1, 10, 12}) { EXPECT_FALSE(rrp_MultislotOk(cls, 0x50, 0x50)) << int(cls); }
    // This test works on the context directly, without a task run to set it up afresh, so the
    // flags are put back to zero by hand.
    pRRCtx->Rrd.GprsCtx.Flags = 0;
}

TEST(UplinkAssignment, DynamicAllocationBecomesTheConfiguration)
{
    const Bytes pua = DynamicPua({2, 3});
    // tshark gives an independent reading of the built block before the firmware sees it; without
    // the tool only that part is skipped. The count checks keep at() from throwing when a field is
    // missing.
    if (TsharkAvailable()) {
        const TsharkReading r = TsharkFieldsOfPdu("gsm_rlcmac_dl", pua, {"gsm_rlcmac.dl.message_type", "gsm_rlcmac.ul.tfi"});
        EXPECT_EQ(r.count("gsm_rlcmac.dl.message_type") ? r.at("gsm_rlcmac.dl.message_type") : "", "10")
            << TsharkTextOfPdu("gsm_rlcmac_dl", pua);
        EXPECT_EQ(r.count("gsm_rlcmac.ul.tfi") ? r.at("gsm_rlcmac.ul.tfi") : "", "7") << TsharkTextOfPdu("gsm_rlcmac_dl", pua);
    }
    RunRr([&] {
        PuaResult r = RunPua(pua, 10);
        ASSERT_TRUE(r.ok);
        // Timeslots 2 and 3 are 0x20 and 0x10.
        EXPECT_EQ(r.cfg.CmnAssgt.TsAlloc[0], 0x30);
        EXPECT_EQ(r.nbUl, 2);
        EXPECT_EQ(r.cnf.NTS, 2);
        EXPECT_EQ(r.cfg.TBFBitmap, RRP_TBF_UL | RRP_TBF_DYN);
        EXPECT_EQ(r.cfg.CmnAssgt.MacMode, 2);
        EXPECT_EQ(r.cfg.CmnAssgt.TFI[0], 7);
        EXPECT_EQ(r.cfg.MacDyn.USF[2], 3);
        EXPECT_EQ(r.cfg.MacDyn.USF[3], 4);
        EXPECT_EQ(r.cfg.MacDyn.USF[0], 0xFF);
        // The message gives no starting time, and 0xFFFF marks that.
        EXPECT_EQ(r.cfg.CmnAssgt.ST, 0xFFFF);
        EXPECT_EQ(r.cfg.CmnAssgt.GPTimAdv.TAValue, 3);
        EXPECT_EQ(r.cnf.CS, 1);
        EXPECT_EQ(r.cnf.CloseEnded, 2);

        // The same block is refused for class 1, which may transmit on one timeslot only.
        r = RunPua(pua, 1);
        EXPECT_FALSE(r.ok);

        r = RunPua(DynamicPua({2}, 0), 10);
        ASSERT_TRUE(r.ok);
        // The granted field counts from nine blocks, so the coded 0 becomes 9. Its presence also
        // turns CloseEnded from 2 to 1.
        EXPECT_EQ(r.cnf.BlockGranted, 9);
        EXPECT_EQ(r.cnf.CloseEnded, 1);
    });
}

}  // namespace
