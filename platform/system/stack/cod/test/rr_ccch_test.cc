// IMMEDIATE ASSIGNMENT family through the CCCH dispatcher, from captured blocks
// (the corpus rows of CCCH messages; values as tshark 4.0 reads them) and from the
// TS 44.018 layout for the cases no capture shows.
#include "cod_results.h"
#include "cod_sets.h"
#include "test_octets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Keeps one record on the heap and overwrites all of it on each Decode, so references taken into
// data stay valid but show the block decoded last.
struct Ccch {
    std::unique_ptr<TCcch_Data> data = std::make_unique<TCcch_Data>();
    // Hands back the dispatcher's result unchanged: the bits consumed, or a negative code on
    // failure. The length goes in as bits, not octets, so a 23-octet block is passed as 184.
    long Decode(const std::vector<UINT8>& block)
    {
        // The fill must come before the dispatch. make_unique hands out a zeroed record, in which
        // a presence flag the decoder forgot would read as a correct 0.
        std::memset(data.get(), 0xA5, sizeof *data);  // poison: a field left unset shows up
        return rrd_SetDecode_Ccch(block.data(), data.get(), BitsOf(block));
    }
};

// RRC-002 (ccch_imm_ass_pkt_ul_tbf_normal): packet uplink assignment on ARFCN 871.
TEST(CodImmediateAssignment, PacketUplinkAssignmentFromCapture)
{
    Ccch ccch;
    const auto block = Octets("2d063f100fe36778096b0000c800300b2b2b2b2b2b2b2b");
    // ASSERT stops the test here, since after a failed decode the field checks would read a
    // half-filled record. The 0x2b padding counts as consumed, so the result is the full block
    // length.
    ASSERT_EQ(ccch.Decode(block), BitsOf(block));
    ASSERT_EQ(ccch.data->Type, ID_Ccch_IMM_ASS);
    const c_IMM_ASS& ia = ccch.data->Data.fld_c_IMM_ASS;
    EXPECT_EQ(ia.DediOrTbf.TBF, 1);
    EXPECT_EQ(ia.ChDesc_Present, 0);
    ASSERT_EQ(ia.PChDesc_Present, 1);
    // The description is 0f e3 67. 0x0f is 00001 111 (type 1, timeslot 7), 0xe3 is 111 0 00 11
    // (TSC 7, no hopping, the two high ARFCN bits), and 0x367 is 871.
    EXPECT_EQ(ia.PChDesc.Channel_Type, 1);
    EXPECT_EQ(ia.PChDesc.TN, 7);
    EXPECT_EQ(ia.PChDesc.TSC, 7);
    EXPECT_EQ(ia.PChDesc.ARFCN, 871);
    EXPECT_EQ(ia.PChDesc.ARFCN_Present, 1);
    EXPECT_EQ(ia.PChDesc.MAIO_Present, 0);
    EXPECT_EQ(ia.ReqRef.RA, 120);
    // 0x096b splits into 00001 001011 01011, which gives T1 1, T3 11 and T2 11. T3 comes before T2
    // in the octets and straddles the octet boundary.
    EXPECT_EQ(ia.ReqRef.Time.T1, 1);
    EXPECT_EQ(ia.ReqRef.Time.T3, 11);
    EXPECT_EQ(ia.ReqRef.Time.T2, 11);
    EXPECT_EQ(ia.TimAdv, 0);
    EXPECT_EQ(ia.MobAlloc.usedBits, 0);
    EXPECT_EQ(ia.ST_Present, 0);
    const c_IA_Rest_Octets& rest = ia.IARestOctets;
    // The rest octets open with 0xc8, bits 11 00 1 000: 11 00 selects the packet uplink assignment
    // and the following 1 its ordinary form rather than a single block.
    ASSERT_EQ(rest.Packet_Uplink_Ass_Present, 1);
    EXPECT_EQ(rest.Packet_Downlink_Ass_Present, 0);
    EXPECT_EQ(rest.Packet_Uplink_Ass.TFI_ASSIGNMENT, 0);
    EXPECT_EQ(rest.Packet_Uplink_Ass.POLLING, 0);
    // The USF itself is 0, so this flag is what tells an assigned USF of 0 from a missing one.
    EXPECT_EQ(rest.Packet_Uplink_Ass.USF_Present, 1);
    EXPECT_EQ(rest.Packet_Uplink_Ass.USF, 0);
    EXPECT_EQ(rest.Packet_Uplink_Ass.CHANNEL_CODING_COMMAND, 1);
    EXPECT_EQ(rest.Packet_Uplink_Ass.TLLI_BLOCK_CHANNEL_CODING, 1);
    EXPECT_EQ(rest.Packet_Uplink_Ass.ALPHA_Present, 0);
    EXPECT_EQ(rest.Packet_Uplink_Ass.GAMMA, 0);
    EXPECT_EQ(rest.Packet_Uplink_Ass.TBF_STARTING_TIME_Present, 0);
    EXPECT_EQ(rest.Extended_RA_Present, 0);
}

// RRC-004 (osmo-pcu's L3 without the L2 pseudo length; the pseudo length 0x2d is put in
// front): packet downlink assignment with TLLI, TFI, ALPHA and a TBF starting time.
TEST(CodImmediateAssignment, PacketDownlinkAssignmentFromCapture)
{
    Ccch ccch;
    const auto block = Octets("2d" "063f300d236d7f03182300dffffffff81747080b5b2b2b");
    ASSERT_EQ(ccch.Decode(block), BitsOf(block));
    const c_IMM_ASS& ia = ccch.data->Data.fld_c_IMM_ASS;
    EXPECT_EQ(ia.DediOrTbf.Downlink, 1);
    EXPECT_EQ(ia.PChDesc.TN, 5);
    EXPECT_EQ(ia.PChDesc.TSC, 1);
    EXPECT_EQ(ia.PChDesc.ARFCN, 877);
    EXPECT_EQ(ia.ReqRef.RA, 127);
    EXPECT_EQ(ia.ReqRef.Time.T3, 24);
    EXPECT_EQ(ia.ReqRef.Time.T2, 24);
    EXPECT_EQ(ia.TimAdv, 35);
    const c_IA_Rest_Octets_Packet_Downlink_Ass& dl = ia.IARestOctets.Packet_Downlink_Ass;
    ASSERT_EQ(ia.IARestOctets.Packet_Downlink_Ass_Present, 1);
    EXPECT_EQ(dl.TLLI, 0xFFFFFFFFu);
    // Behind the TLLI come the digits 817, read as 1 00000 0 1 0111: TFI present, TFI 0, RLC mode
    // 0, ALPHA present, ALPHA 7.
    EXPECT_EQ(dl.TFI_ASSIGNMENT_Present, 1);
    EXPECT_EQ(dl.TFI_ASSIGNMENT, 0);
    EXPECT_EQ(dl.RLC_MODE, 0);
    EXPECT_EQ(dl.ALPHA, 7);
    EXPECT_EQ(dl.GAMMA, 8);
    EXPECT_EQ(dl.POLLING, 1);
    EXPECT_EQ(dl.TA_VALID, 1);
    EXPECT_EQ(dl.TIMING_ADVANCE_INDEX_Present, 1);
    EXPECT_EQ(dl.TIMING_ADVANCE_INDEX, 0);
    ASSERT_EQ(dl.TBF_STARTING_TIME_Present, 1);
    // This time does not start on an octet boundary. The 16 bits after its presence bit are 00000
    // 001011 01011, the same layout as in the request reference.
    EXPECT_EQ(dl.TBF_STARTING_TIME.T1, 0);
    EXPECT_EQ(dl.TBF_STARTING_TIME.T3, 11);
    EXPECT_EQ(dl.TBF_STARTING_TIME.T2, 11);
    EXPECT_EQ(dl.P0_Present, 0);
}

// Built from 44.018 9.1.18: SDCCH/8 on timeslot 2, hopping (MAIO 3, HSN 9), a two-octet
// mobile allocation, a starting time and rest octets of padding only.
TEST(CodImmediateAssignment, DedicatedHoppingChannelWithStartingTime)
{
    Ccch ccch;
    const auto block = Octets("41063f004ab0c9231a89050201237c10a72b2b2b2b2b2b");
    ASSERT_EQ(ccch.Decode(block), BitsOf(block));
    const c_IMM_ASS& ia = ccch.data->Data.fld_c_IMM_ASS;
    EXPECT_EQ(ia.PChDesc_Present, 0);
    ASSERT_EQ(ia.ChDesc_Present, 1);
    EXPECT_EQ(ia.ChDesc.ChType, 9);
    EXPECT_EQ(ia.ChDesc.TN, 2);
    EXPECT_EQ(ia.ChDesc.TSC, 5);
    // 0xb0c9 is 101 1 000011 001001. With H at 1 the last twelve bits are MAIO 3 and HSN 9, so no
    // ARFCN may be reported.
    EXPECT_EQ(ia.ChDesc.H, 1);
    EXPECT_EQ(ia.ChDesc.MAIO, 3);
    EXPECT_EQ(ia.ChDesc.HSN, 9);
    EXPECT_EQ(ia.ChDesc.ARFCN_Present, 0);
    EXPECT_EQ(ia.ReqRef.RA, 0x23);
    EXPECT_EQ(ia.ReqRef.Time.T1, 3);
    EXPECT_EQ(ia.ReqRef.Time.T3, 20);
    EXPECT_EQ(ia.ReqRef.Time.T2, 9);
    EXPECT_EQ(ia.TimAdv, 5);
    // usedBits counts bits: the length octet 02 becomes 16, and value holds the octets 01 23.
    EXPECT_EQ(ia.MobAlloc.usedBits, 16);
    EXPECT_EQ(ia.MobAlloc.value[1], 0x23);
    // The tag 0x7c announces the optional starting time; its octets 10 a7 are 00010 000101 00111,
    // that is T1 2, T3 5, T2 7.
    ASSERT_EQ(ia.ST_Present, 1);
    EXPECT_EQ(ia.ST.T1, 2);
    EXPECT_EQ(ia.ST.T3, 5);
    EXPECT_EQ(ia.ST.T2, 7);
    EXPECT_EQ(ia.IARestOctets.Packet_Uplink_Ass_Present + ia.IARestOctets.Packet_Downlink_Ass_Present, 0);
}

// Built from 44.018 9.1.19: two SDCCH/4 assignments, extended RA 1 in the IAX rest octets.
TEST(CodImmediateAssignmentExtended, DecodesBothAssignments)
{
    Ccch ccch;
    const auto block = Octets("2d06390020e03e111a890228e03f2210a70300d52b2b2b");
    ASSERT_EQ(ccch.Decode(block), BitsOf(block));
    ASSERT_EQ(ccch.data->Type, ID_Ccch_IMM_ASS_EXT);
    const c_IMM_ASS_EXT& iax = ccch.data->Data.fld_c_IMM_ASS_EXT;
    EXPECT_EQ(iax.ChDesc1.ARFCN, 62);
    EXPECT_EQ(iax.ChDesc2.ARFCN, 63);
    EXPECT_EQ(iax.ChDesc2.ChType, 5);
    EXPECT_EQ(iax.ReqRef1.RA, 17);
    EXPECT_EQ(iax.ReqRef2.RA, 34);
    EXPECT_EQ(iax.TimAdv1, 2);
    EXPECT_EQ(iax.TimAdv2, 3);
    // 0xd5 is 1 10101 0 1: a presence bit, the five bits of 0x15, then a 0 that leaves the second
    // extended RA out.
    EXPECT_EQ(iax.IAXRestOctets.Extended_RA_1_Present, 1);
    EXPECT_EQ(iax.IAXRestOctets.Extended_RA_1, 0x15);
    EXPECT_EQ(iax.IAXRestOctets.Extended_RA_2_Present, 0);
}

// Built from 44.018 9.1.20: four request references with wait indications 10 to 40.
TEST(CodImmediateAssignmentReject, DecodesFourReferences)
{
    Ccch ccch;
    const auto block = Octets("2d063a00111a890a2210a714331a891e4410a7282b2b2b2b");
    // 24 bits of header, then 136 bits for the page mode octet and four groups of a 3-octet
    // reference and a wait indication. The four padding octets are not counted, so success here
    // means 160 of 192 bits.
    ASSERT_EQ(ccch.Decode(block), 24 + 136);
    const c_IMM_ASS_REJ& rej = ccch.data->Data.fld_c_IMM_ASS_REJ;
    EXPECT_EQ(rej.ReqRef1.RA, 17);
    EXPECT_EQ(rej.ReqRef4.RA, 68);
    EXPECT_EQ(rej.ReqRef4.Time.T3, 5);
    EXPECT_EQ(rej.WaitInd1, 10);
    EXPECT_EQ(rej.WaitInd4, 40);
}

// One block with the result and the Type it must leave behind. Type is checked on failures too: it
// is Unrecognized when the header gives no known message, and keeps the message's ID when the body
// fails later.
struct CcchErrorCase {
    const char* what;
    const char* block;
    long result;
    TCcch_Type type;
};
// The skip indicator row is a success: 0xf6 differs from 0x06 in the high nibble alone, and all
// 160 bits still decode. In the last row 0xc0 is 11 00 0, where the captured uplink block has
// 0xc8, 11 00 1, so the decoder takes the single block branch.
const CcchErrorCase kCcchErrors[] = {
    {"unknown message type", "2d063e00", -2, ID_Ccch_Unrecognized},
    {"header cut", "2d06", -7, ID_Ccch_Unrecognized},
    {"skip indicator ignored", "2df63a00111a890a2210a714331a891e4410a728", 160, ID_Ccch_IMM_ASS_REJ},
    {"packet channel description cut", "2d063f100fe3", -8, ID_Ccch_IMM_ASS},
    {"request reference cut", "2d063f100fe36778", -7, ID_Ccch_IMM_ASS},
    {"mobile allocation longer than 8", "2d063f000fe367780900092b2b2b2b2b2b2b2b2b", -12, ID_Ccch_IMM_ASS},
    {"IAX mobile allocation of 5 octets", "2d06390020e03e111a890228e03f2210a703050102030405", -12, ID_Ccch_IMM_ASS_EXT},
    {"IAX rest octets not consumed", "2d06390020e03e111a890228e03f2210a70300d5ff", -7, ID_Ccch_IMM_ASS_EXT},
    {"EGPRS IA rest octets dropped", "2d063f100fe36778096b000040", -7, ID_Ccch_IMM_ASS},
    {"single block without its 01 marker", "2d063f100fe36778096b0000c000", -7, ID_Ccch_IMM_ASS},
};

TEST(CodCcchDispatch, RejectsWithTheSharedResults)
{
    for (const CcchErrorCase& c : kCcchErrors) {
        SCOPED_TRACE(c.what);
        Ccch ccch;
        // The temporary octets live until this statement ends, which is long enough because Type
        // is the one thing read afterwards.
        EXPECT_EQ(ccch.Decode(Octets(c.block)), c.result);
        EXPECT_EQ(ccch.data->Type, c.type);
    }
}

}  // namespace
