// The RLC/MAC hand coders on real control blocks (the corpus rows, with the values tshark 4.0
// reads from them) and on the cases their rules single out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rr_ctx.h"
#include "rr_mac_cod.h"
#include "sim_kernel.h"
#include "test_octets.h"

namespace {

struct Block {
    std::vector<u8> octets;
    c_MacCtrlHder hdr{};
    long addressBits = 0;

    explicit Block(const char* hex) : Block(Octets(hex)) {}
    // Held in exactly its octets, so that a read past the block is caught.
    explicit Block(const std::vector<u8>& block) : octets(block.begin(), block.end())
    {
        addressBits = DECODE_c_MacCtrlHder(octets.data(), 0, &hdr, long(octets.size() * 8));
    }
    long Left() const { return long(octets.size() * 8) - addressBits; }
};

// Decoding a direct encoding 2 takes a work record from the started kernel's heap.
void OnStartedKernel(const std::function<void()>& body)
{
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = sx_sim::RunBoot(chip, [&] {
        rr_Data[0] = {};
        rr_Data[0].BandList = RR_BAND_LIST_DEFAULT;
        pRRCtx = &rr_Data[0];
        body();
    });
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

// Fields written most significant bit first over a block of padding octets.
struct BlockWriter {
    std::vector<u8> block = std::vector<u8>(23, 0x2B);
    long pos = 0;

    BlockWriter& Put(u32 value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i, ++pos) {
            const u8 mask = u8(0x80 >> (pos % 8));
            block[pos / 8] = ((value >> i) & 1) ? (block[pos / 8] | mask) : (block[pos / 8] & ~mask);
        }
        return *this;
    }
};

TEST(MacCtrlHder, HeadersAndAddressesOfRealBlocks)
{
    // RLD-001 (osmo-pcu): PACKET ACCESS REJECT for TLLI 0xffeeddcc, wait 250 with size 1.
    Block rej("40847ff76ee67eab2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b");
    EXPECT_EQ(rej.hdr.PayloadType, 1);
    EXPECT_EQ(rej.hdr.MessageType, 33);
    const c_Reject_struct& r = rej.hdr.PAccRej.Reject;
    EXPECT_TRUE(r.TLLI_Present);
    EXPECT_EQ(r.TLLI, 0xFFEEDDCCu);
    EXPECT_TRUE(r.Wait_Present);
    EXPECT_EQ(r.WaitIndication, 250);
    EXPECT_EQ(r.WaitIndicationSize, 1);
    EXPECT_EQ(rej.hdr.PAccRej.Add_Reject.items, 0);

    // RLD-004: PACKET DOWNLINK DUMMY CONTROL BLOCK, no persistence level, no address.
    Block dummy("41942b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b");
    EXPECT_EQ(dummy.hdr.MessageType, 37);
    EXPECT_EQ(dummy.hdr.PersistenceLevel.items, 0);
    EXPECT_EQ(dummy.addressBits, 17);

    // RLD-013: S/P set, global TFI address (downlink TFI 4).
    Block ua("48282407a6a07422720100032b2b2b2b2b2b2b2b2b2b2b");
    EXPECT_EQ(ua.hdr.SP, 1);
    EXPECT_EQ(ua.hdr.MessageType, 10);
    EXPECT_TRUE(ua.hdr.DownlinkTFI_Present);
    EXPECT_EQ(ua.hdr.DownlinkTFI, 4);

    // A dummy block with S/P: type 37 and nothing after it.
    Block polled("48942b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b");
    EXPECT_EQ(polled.hdr.SP, 1);
    EXPECT_EQ(polled.hdr.MessageType, 37);
    EXPECT_FALSE(polled.hdr.UplinkTFI_Present || polled.hdr.DownlinkTFI_Present || polled.hdr.TLLI_Present);
}

TEST(MacCtrlHder, AccessRejectWithAdditionalStructuresAndSegments)
{
    // Reject by TLLI, then 1 + reject by uplink TFI 5, then 1 + reject by downlink TFI 9 with
    // wait 7, then 0.
    BlockWriter w;
    auto put = [&](u32 v, int bits) { w.Put(v, bits); };
    std::vector<u8>& block = w.block;
    put(0b01000000, 8);
    put(33, 6); put(0, 2);
    put(0, 1); put(0x12345678, 32); put(0, 1);
    put(1, 1); put(0b110, 3); put(5, 5); put(0, 1);
    put(1, 1); put(0b111, 3); put(9, 5); put(1, 1); put(7, 8); put(0, 1);
    put(0, 1);
    c_MacCtrlHder hdr;
    ASSERT_GT(DECODE_c_MacCtrlHder(block.data(), 0, &hdr, 23 * 8), 0);
    ASSERT_EQ(hdr.PAccRej.Add_Reject.items, 2);
    EXPECT_EQ(hdr.PAccRej.Add_Reject.data[0].UplinkTFI, 5);
    EXPECT_EQ(hdr.PAccRej.Add_Reject.data[1].DownlinkTFI, 9);
    EXPECT_EQ(hdr.PAccRej.Add_Reject.data[1].WaitIndication, 7);

    // Payload type 2 with the optional octets: a second segment without AC ends after 16 bits,
    // any segment with AC after 24; a whole message goes on to its type.
    const std::vector<u8> second = {0x80 | 0x08, 0b10000110};       // RBSN 1, RTI 1, FS 1, AC 0
    const std::vector<u8> withAc = {0x80, 0b00000101, 0b01001011};  // RBSN 0, FS 0, AC 1: PR 1, TFI 5, D 1
    const std::vector<u8> whole = {0x80, 0b00000110, 0x94};         // RBSN 0, FS 1, AC 0; type 37
    c_MacCtrlHder s;
    EXPECT_EQ(DECODE_c_MacCtrlHder(second.data(), 0, &s, 16), 16);
    EXPECT_FALSE(s.MessageType_Present);
    EXPECT_EQ(DECODE_c_MacCtrlHder(withAc.data(), 0, &s, 24), 24);
    EXPECT_EQ(s.TFI, 5);
    EXPECT_EQ(s.D, 1);
    // The type's persistence-level bit lies past the 24 bits given: it reads as padding.
    EXPECT_EQ(DECODE_c_MacCtrlHder(whole.data(), 0, &s, 24), 25);
    EXPECT_EQ(s.MessageType, 37);
}

TEST(MacMessages, UplinkAckNackOfRealBlocks)
{
    struct Row {
        const char* hex;
        u8 tfi;
        u8 coding;
        u32 tlli;
        u8 tbfEstPresent;
        u8 tbfEst;
    };
    // RLD-007, RLD-009, RLD-012 (osmo-pcu).
    for (const Row& row : {Row{"47240c00400000000000000079eb2ac9402b2b2b2b2b2b", 6, 0, 0xCF59564A, 0, 0},
                           Row{"412430007fffffffffffffffefd19c7ba12b2b2b2b2b2b", 24, 0, 0x7E8CE3DD, 1, 0},
                           Row{"40240080400000000000000077628dbba14b2b2b2b2b2b", 0, 2, 0xBB146DDD, 1, 1}}) {
        SCOPED_TRACE(row.hex);
        Block b(row.hex);
        ASSERT_EQ(b.hdr.MessageType, 9);
        EXPECT_EQ(b.hdr.UplinkTFI, row.tfi);
        c_PUplinkAckNack puan;
        ASSERT_GT(DECODE_c_PUplinkAckNack(b.octets.data(), b.addressBits, &puan, b.Left()), 0);
        EXPECT_EQ(puan.ChCodingCmd, row.coding);
        EXPECT_EQ(puan.AckNack_Desc[0], 0x01);   // not final, starting sequence number 1
        EXPECT_TRUE(puan.ContResTLLI_Present);
        EXPECT_EQ(puan.ContResTLLI, row.tlli);
        EXPECT_FALSE(puan.PTA_Present || puan.PwrCtrl_Present || puan.FixedAlloc_Present);
        EXPECT_EQ(puan.TbfEst_Present, row.tbfEstPresent);
        EXPECT_EQ(puan.TbfEst, row.tbfEst);
    }
}

TEST(MacMessages, AssignmentsOfRealBlocks)
{
    // RLD-003: downlink assignment on ARFCN 623, timeslots 0 and 1, TA index 1 on TN 6,
    // power control alpha 10 with gamma 27 on TN 6 and 7.
    Block pda("400820001a3904df0680efb3300b2b2b2b2b2b2b2b2b2b");
    ASSERT_EQ(pda.hdr.MessageType, 2);
    EXPECT_TRUE(pda.hdr.DownlinkTFI_Present);
    c_PDownlink_Assignment_Msg dl;
    ASSERT_GT(DECODE_c_PDownlink_Assignment_Msg(pda.octets.data(), pda.addressBits, &dl, pda.Left()), 0);
    EXPECT_EQ(dl.TsAlloc, 3);
    EXPECT_FALSE(dl.PTA.TAValue_Present);
    EXPECT_TRUE(dl.PTA.TAIndex_Present);
    EXPECT_EQ(dl.PTA.TAIndex, 1);
    EXPECT_EQ(dl.PTA.TATn, 6);
    ASSERT_TRUE(dl.FreqParam_Present);
    EXPECT_EQ(dl.FreqParam.Encoding, 0);
    EXPECT_EQ(dl.FreqParam.ARFCN, 623);
    EXPECT_TRUE(dl.DlTFI_Present);
    EXPECT_EQ(dl.DlTFI, 0);
    ASSERT_TRUE(dl.PwrCtrl_Present);
    EXPECT_EQ(dl.PwrCtrl.Alpha, 10);
    EXPECT_EQ(dl.PwrCtrl.Gamma_Present[6] + dl.PwrCtrl.Gamma_Present[7], 2);
    EXPECT_EQ(dl.PwrCtrl.Gamma[7], 27);
    EXPECT_FALSE(dl.StartTime_Present);
    EXPECT_FALSE(dl.ExtTA_Present);

    // RLD-013: uplink assignment, TSC 5 hopping on MA 14 with change mark 0, dynamic
    // allocation with uplink TFI 7 and USF 0 on TN 4.
    Block pua("48282407a6a07422720100032b2b2b2b2b2b2b2b2b2b2b");
    c_PUplink_Assignment_Msg ul;
    ASSERT_GT(DECODE_c_PUplink_Assignment_Msg(pua.octets.data(), pua.addressBits, &ul, pua.Left()), 0);
    EXPECT_TRUE(ul.PTA_Present);
    EXPECT_EQ(ul.PTA.TAIndex, 14);
    EXPECT_EQ(ul.PTA.TATn, 4);
    ASSERT_TRUE(ul.FreqParam_Present);
    EXPECT_EQ(ul.FreqParam.TSC, 5);
    EXPECT_EQ(ul.FreqParam.Encoding, 1);
    EXPECT_EQ(ul.FreqParam.MaNb, 14);
    EXPECT_TRUE(ul.FreqParam.ChangeMark1_Present);
    EXPECT_FALSE(ul.FreqParam.ChangeMark2_Present);
    ASSERT_EQ(ul.AllocType, 1);
    EXPECT_TRUE(ul.Dyn.UplinkTFI_Present);
    EXPECT_EQ(ul.Dyn.UplinkTFI, 7);
    EXPECT_TRUE(ul.Dyn.Alpha_Present);
    for (int tn = 0; tn < 8; ++tn) EXPECT_EQ(ul.Dyn.Tn_Present[tn], tn == 4) << tn;
    EXPECT_EQ(IsPUlAss, 0);

    // RLD-015: the EGPRS form is dropped.
    Block egprs("40284f0000001009810c826f4406809dcecb2b2b2b2b2b");
    EXPECT_EQ(DECODE_c_PUplink_Assignment_Msg(egprs.octets.data(), egprs.addressBits, &ul, egprs.Left()), 0);
}

// Direct encoding 2 carries its MA frequency list in L + 3 octets; a list in bit map 0 format
// needs 16 of them, so a shorter one is refused with its message, never read past the block.
TEST(MacMessages, AssignmentsWithACutFrequencyListAreRefused)
{
    OnStartedKernel([] {
    // A downlink assignment, TSC 5, MAIO 0, HSN 58 and a 4-octet list at bit 69 whose first bit
    // says bit map 0.
    const char* cutDownlink = "4e082500e3f1b81d080820800b2b2b2b2b2b2b2b2b2b2b";
    constexpr long kListAt = 69;
    Block cut(cutDownlink);
    ASSERT_EQ(cut.hdr.MessageType, 2);
    c_PDownlink_Assignment_Msg dl;
    EXPECT_LE(DECODE_c_PDownlink_Assignment_Msg(cut.octets.data(), cut.addressBits, &dl, cut.Left()), 0);

    // The same 4 octets as a variable bit map: origin 100 and the bits of 101 and 115.
    BlockWriter variable{Octets(cutDownlink), kListAt};
    variable.Put(0x47, 7).Put(100, 10).Put(0b100000000000001, 15);
    Block whole(variable.block);
    ASSERT_GT(DECODE_c_PDownlink_Assignment_Msg(whole.octets.data(), whole.addressBits, &dl, whole.Left()), 0);
    ASSERT_TRUE(dl.FreqParam_Present);
    EXPECT_EQ(dl.FreqParam.Encoding, 3);
    EXPECT_EQ(dl.FreqParam.HSN, 58);
    ASSERT_EQ(dl.FreqParam.NbArfcn, 3);
    EXPECT_EQ(std::vector<u16>(dl.FreqParam.ArfcnL, dl.FreqParam.ArfcnL + 3), (std::vector<u16>{100, 101, 115}));

    // An uplink assignment addressed by TLLI with the cut list: GPRS form, coding 00, TLLI
    // coding 0, no timing advance, frequency parameters, no allocation.
    BlockWriter ul;
    ul.Put(0x40, 8).Put(10, 6).Put(0, 2).Put(0, 1).Put(0b10, 2).Put(0xC0000001, 32);
    ul.Put(0, 1).Put(0, 2).Put(0, 1).Put(0, 2).Put(1, 1);
    ul.Put(5, 3).Put(0b11, 2).Put(0, 6).Put(58, 6).Put(1, 4).Put(0x00000005, 32).Put(0, 2);
    Block pua(ul.block);
    ASSERT_TRUE(pua.hdr.TLLI_Present);
    c_PUplink_Assignment_Msg assignment;
    EXPECT_LE(DECODE_c_PUplink_Assignment_Msg(pua.octets.data(), pua.addressBits, &assignment, pua.Left()), 0);
    });
}

TEST(MacMessages, FixedAllocationWithoutBitmapIsRefused)
{
    // Uplink assignment body: GPRS form, coding 00, TLLI coding 0, no TA, no frequency
    // parameters, 11 fixed: no TFI, final 0, DL control TS 000, no P0, 0 + TS allocation, a
    // skipped bit, starting time 1 + 13 bits, then 1 (no bitmap).
    const std::string bits = std::string("0" "00" "0" "00" "0" "11") + "0" "0" "000" "0" "0" "00000001" "0" "1" +
                             std::string(13, '0') + "1";
    std::vector<u8> body((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) if (bits[i] == '1') body[i / 8] |= u8(0x80 >> (i % 8));
    c_PUplink_Assignment_Msg ul;
    EXPECT_EQ(DECODE_c_PUplink_Assignment_Msg(body.data(), 0, &ul, long(body.size() * 8)), RR_MAC_ERR_NO_BITMAP);
    EXPECT_EQ(IsPUlAss, 0);
}

TEST(MacEncoders, CellChangeFailureAndDownlinkAckNack)
{
    const rrp_PCCFail_t fail = {.Cause = 1, .Bsic = 12, .Arfcn = 5, .TLLI = 0xC0000001};
    u8 out[RR_MAC_BLOCK_OCTETS] = {};
    ASSERT_EQ(rrp_EncodePCCFail(out, &fail, sizeof out * 8), 59);
    // 000000, the TLLI, 0000000101, 001100, 0001, and 0: no Release 99 additions.
    const std::vector<u8> expected = Octets("0300000004053040");
    EXPECT_EQ(std::vector<u8>(out, out + 8), expected);

    // RLU-007 and RLU-008 (osmo-pcu) after their MAC header octet.
    struct Row {
        const char* hex;
        c_PDownlinkAckNack pdan;
    };
    c_PDownlinkAckNack a{};
    a.AckNack_Desc[0] = 0x81;   // final, starting sequence number 1
    a.AckNack_Desc[8] = 0x01;
    a.ChanReq_Desc_Present = 1;
    a.ChanReq_Desc[2] = 15;
    c_PDownlinkAckNack b = a;
    b.DlTFI = 20;
    b.ChanReq_Desc[0] = 0x01;   // LLC PDU type 1
    b.ChanReq_Desc[2] = 18;
    b.C_Value = 40;
    b.RxQual = 1;
    for (const Row& row : {Row{"08102000000000000000300000f00000032b2b2b2b2b", a},
                           Row{"0a9020000000000000003010012a0800132b2b2b2b2b", b}}) {
        SCOPED_TRACE(row.hex);
        const std::vector<u8> corpus = Octets(row.hex);
        u8 block[RR_MAC_BLOCK_OCTETS] = {};
        const long bits = ENCODE_c_PDownlinkAckNack(block, 0, &row.pdan, sizeof block * 8);
        ASSERT_GT(bits, 0);
        // The last bit says no Release 99 additions follow; RLU-008 says that they do and hold
        // no PFI, which means the same.
        for (long i = 0; i < bits - 1; ++i) {
            ASSERT_EQ((block[i / 8] >> (7 - i % 8)) & 1, (corpus[i / 8] >> (7 - i % 8)) & 1) << "bit " << i;
        }
        EXPECT_EQ((block[(bits - 1) / 8] >> (7 - (bits - 1) % 8)) & 1, 0);
    }
}

// The IEs PACKET TIMESLOT RECONFIGURE shares with the assignments, read by the CSN.1
// description of the coder and by hand from the same bits.
TEST(MacAgreesWithCsn1, TimeslotReconfigureFrequencyParametersAndDynamicAllocation)
{
    const std::vector<u8> block = Octets("401c48638ca24d832983082c0142ce372b2b2b2b2b2b2b");
    Block b("401c48638ca24d832983082c0142ce372b2b2b2b2b2b2b");
    ASSERT_EQ(b.hdr.MessageType, 7);
    ASSERT_EQ(b.addressBits, 23);
    c_PTimeslot_Reconfigure_Msg csn{};
    IsPUlAss = 0;
    ASSERT_GT(DECODE_c_PTimeslot_Reconfigure_Msg(block.data(), 23, &csn, 23 * 8 - 23), 0);
    ASSERT_TRUE(csn.Freq_Param_Present);
    ASSERT_TRUE(csn.Dynamic_Alloc_Present);

    // Walk the message's own fields up to the frequency parameters.
    long pos = 23;
    auto bit = [&] { const int v = (block[pos / 8] >> (7 - pos % 8)) & 1; ++pos; return v; };
    ASSERT_EQ(bit(), 0);
    pos += 2;                                         // CHANNEL_CODING_COMMAND
    if (bit()) pos += 6;                              // global timing advance
    if (bit()) pos += 7;
    if (bit()) pos += 7;
    pos += 2;                                         // DOWNLINK_RLC_MODE, CONTROL_ACK
    if (bit()) pos += 5;
    if (bit()) pos += 5;
    pos += 8;
    ASSERT_EQ(bit(), 1);
    c_Freq_Param_IE fp;
    const long fpBits = DECODE_c_Freq_Param_IE(block.data(), pos, &fp, 23 * 8 - pos);
    ASSERT_GT(fpBits, 0);
    pos += fpBits;
    EXPECT_EQ(fp.TSC, csn.Freq_Param.TSC);
    EXPECT_EQ(fp.Encoding == 0, bool(csn.Freq_Param.ARFCN_Present));
    EXPECT_EQ(fp.Encoding == 1, bool(csn.Freq_Param.Indir_enc_Present));
    EXPECT_EQ(fp.Encoding == 2, bool(csn.Freq_Param.Dir_enc_1_Present));
    if (fp.Encoding == 0) { EXPECT_EQ(fp.ARFCN, csn.Freq_Param.ARFCN); }
    if (fp.Encoding == 1) {
        EXPECT_EQ(fp.MAIO, csn.Freq_Param.Indir_enc.MAIO);
        EXPECT_EQ(fp.MaNb, csn.Freq_Param.Indir_enc.MA_NB);
        EXPECT_EQ(fp.ChangeMark1_Present, csn.Freq_Param.Indir_enc.CHANGE_MARK_1_Present);
        EXPECT_EQ(fp.ChangeMark1, csn.Freq_Param.Indir_enc.CHANGE_MARK_1);
    }
    if (fp.Encoding == 2) {
        const auto& ma = csn.Freq_Param.Dir_enc_1.GPRS_MA;
        EXPECT_EQ(fp.MAIO, csn.Freq_Param.Dir_enc_1.MAIO);
        EXPECT_EQ(fp.GprsMa.Hsn, ma.Hsn);
        EXPECT_EQ(fp.GprsMa.MaBitMap_Present, ma.MaBitMap_Present);
        EXPECT_EQ(fp.GprsMa.MaLen, ma.MaLen);
        EXPECT_EQ(fp.GprsMa.RflNbList.items, ma.RflNbList.RflNb.items);
        EXPECT_EQ(fp.GprsMa.ArfcnIdxList_Present, ma.ArfcnIdxList_Present);
        ASSERT_EQ(fp.GprsMa.ArfcnIdxList.items, ma.ArfcnIdxList.ArfcnIdx.items);
        for (int i = 0; i < fp.GprsMa.ArfcnIdxList.items; ++i) {
            EXPECT_EQ(fp.GprsMa.ArfcnIdxList.data[i], ma.ArfcnIdxList.ArfcnIdx.data[i]);
        }
    }

    ASSERT_EQ(bit(), 0);
    c_Dynamic_Alloc_struct dyn;
    ASSERT_GT(DECODE_c_Dynamic_Alloc_struct(block.data(), pos, &dyn, 23 * 8 - pos), 0);
    const auto& da = csn.Dynamic_Alloc;
    EXPECT_EQ(dyn.ExtDynAlloc, da.EXTENDED_DYNAMIC_ALLOC);
    EXPECT_EQ(dyn.P0_Present, da.P0_Present);
    EXPECT_EQ(dyn.P0, da.P0);
    EXPECT_EQ(dyn.UsfGranularity, da.USF_GRANULARITY);
    EXPECT_EQ(dyn.RlcDataBlocksGranted_Present, da.RLC_DATA_BLOCKS_GRANTED_Present);
    EXPECT_EQ(dyn.StartTime_Present, da.TBF_ST_Present);
    EXPECT_EQ(dyn.Alpha_Present, da.ALPHA_Present);
    EXPECT_EQ(dyn.Alpha, da.ALPHA);
    int n = 0;
    for (int tn = 0; tn < 8; ++tn) {
        SCOPED_TRACE(tn);
        EXPECT_EQ(dyn.Tn_Present[tn], da.USF_p.data[tn]);
        if (!dyn.Tn_Present[tn]) continue;
        EXPECT_EQ(dyn.Usf[tn], da.USF.data[n]);
        if (dyn.Alpha_Present) { EXPECT_EQ(dyn.Gamma[tn], da.GAMMA.data[n]); }
        ++n;
    }
    EXPECT_EQ(n, da.USF.items);
    EXPECT_GT(n, 0);
}

}  // namespace
