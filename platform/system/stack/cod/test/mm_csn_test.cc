// Paging rest octets, packet paging page information and the N-PDU number list.
#include "cod_mm_csn.h"
#include "csn1.h"
#include "test_octets.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

template <typename Record>
Record Zeroed()
{
    Record r;
    std::memset(&r, 0, sizeof r);
    return r;
}

struct P1Case {
    const char* what;
    const char* block;
    long offset;
    long length;  // -1: to the end of the block
    long result;
    int ind1Present, ind1, ind2Present, ind2;
};
const P1Case kP1Cases[] = {
    // RRC-010 (ccch_pag_req_1): after the IMSI, 0x27 carries both packet page indications
    // (tshark: packet_page_indication_1 and _2 1); H is kept as the transmitted bit.
    {"both indications", "31062100082926240000004032272b2b2b2b2b2b2b2b2b", 104, -1, 80, 1, 0, 1, 1},
    // RRC-011 (Paging Request Type 1 fill): rest octets all padding.
    {"all padding", "1506210001f02b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b", 48, -1, 136, 0, 0, 0, 0},
    {"H for NLN without its bits: taken as empty", "80", 0, 2, 0, 0, 0, 0, 0},
};

TEST(CodP1RestOctets, DecodesIndicationsOrFallsBackToEmpty)
{
    for (const P1Case& c : kP1Cases) {
        SCOPED_TRACE(c.what);
        const auto block = Octets(c.block);
        auto p1 = Zeroed<c_P1_Rest_Octets>();
        const long length = c.length < 0 ? BitsOf(block) - c.offset : c.length;
        EXPECT_EQ(DECODE_c_P1_Rest_Octets(block.data(), c.offset, &p1, length), c.result);
        EXPECT_EQ(p1.Pkt_Page_Ind_1_Present, c.ind1Present);
        EXPECT_EQ(p1.Pkt_Page_Ind_1, c.ind1);
        EXPECT_EQ(p1.Pkt_Page_Ind_2_Present, c.ind2Present);
        EXPECT_EQ(p1.Pkt_Page_Ind_2, c.ind2);
    }
}

TEST(CodP1RestOctets, DecodesOnItsOwnContextWhileTheSharedOneIsBusy)
{
    const auto block = Octets(kP1Cases[0].block);
    auto p1 = Zeroed<c_P1_Rest_Octets>();
    static TCSN1Context own;
    Csn1Session busy;   // another task's run on the shared context
    ASSERT_TRUE(busy.Acquired());
    EXPECT_EQ(DECODE_c_P1_Rest_Octets(block.data(), 104, &p1, BitsOf(block) - 104), -1);
    EXPECT_EQ(DECODE_c_P1_Rest_Octets_In(&own, block.data(), 104, &p1, BitsOf(block) - 104), 80);
    EXPECT_EQ(p1.Pkt_Page_Ind_2_Present, 1);
    EXPECT_TRUE(DataCSN1Context.Busy) << "the shared run is left as it was";
}

TEST(CodP2RestOctets, DecodesCn3AndIndicationOrFailsWhenCut)
{
    // H CN3=10, four L, H (0xCA against the pattern 0x2B), then padding.
    const auto rest = Octets("ca 2b");
    auto p2 = Zeroed<c_P2_Rest_Octets>();
    EXPECT_EQ(DECODE_c_P2_Rest_Octets(rest.data(), 0, &p2, BitsOf(rest)), 16);
    EXPECT_EQ(p2.CN3_Present, 1);
    EXPECT_EQ(p2.CN3, 2);
    EXPECT_EQ(p2.Pkt_Page_Ind_3_Present, 1);
    auto cut = Zeroed<c_P2_Rest_Octets>();
    EXPECT_EQ(DECODE_c_P2_Rest_Octets(rest.data(), 0, &cut, 2), -1);
}

// PACKET PAGING REQUEST built from 44.060 11.2.10 (tshark reads two P-TMSI pages for TBFs
// and an IMSI page for an RR connection with channel needed 2); the run starts after the
// persistence level, at bit 17.
TEST(CodPacketPagingRequest, DecodesTbfAndRrConnectionPages)
{
    const auto block = Octets("4888260000000cc0000002e8122042870b2b2b2b2b2b2b");
    auto paging = Zeroed<c_Packet_Paging_Request>();
    ASSERT_GT(DECODE_c_Packet_Paging_Request(block.data(), 17, &paging, BitsOf(block) - 17), 0);
    const auto& pages = paging.Page_info;
    ASSERT_EQ(pages.items, 3);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pages.data[i].CN_Present, 0);
        EXPECT_EQ(pages.data[i].MsId_Present, 0);
        ASSERT_EQ(pages.data[i].TMSI.items, 4);
        EXPECT_EQ(pages.data[i].TMSI.data[0], 0xC0);
        EXPECT_EQ(pages.data[i].TMSI.data[3], i + 1);
    }
    EXPECT_EQ(pages.data[2].CN_Present, 1);
    EXPECT_EQ(pages.data[2].CN, 2);
    EXPECT_EQ(pages.data[2].Length, 4);
    EXPECT_EQ(pages.data[2].TMSI.items, 0);
    ASSERT_EQ(pages.data[2].MsId_Present, 1);
    EXPECT_EQ(pages.data[2].MsId.usedBits, 32);
    EXPECT_EQ(pages.data[2].MsId.value[0], 0x09);
    EXPECT_EQ(pages.data[2].MsId.value[3], 0x43);
}

std::vector<UINT8> PagesOfLength(int pages, int identityOctets)
{
    // 0 (no NLN), then pages of 1 0 1 <length> <identity>, then 0: bits packed by hand.
    std::vector<bool> bits = {false};
    for (int p = 0; p < pages; ++p) {
        for (bool b : {true, false, true}) bits.push_back(b);
        for (int i = 3; i >= 0; --i) bits.push_back(((identityOctets >> i) & 1) != 0);
        for (int i = 0; i < 8 * identityOctets; ++i) bits.push_back(i % 3 == 0);
    }
    bits.push_back(false);
    std::vector<UINT8> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        out[i / 8] |= static_cast<UINT8>(bits[i] ? 0x80 >> (i % 8) : 0);
    }
    return out;
}

TEST(CodPacketPagingRequest, KeepsFourPagesAndRejectsWhatTheRecordCannotHold)
{
    auto paging = Zeroed<c_Packet_Paging_Request>();
    const auto six = PagesOfLength(6, 1);
    EXPECT_GT(DECODE_c_Packet_Paging_Request(six.data(), 0, &paging, BitsOf(six)), 0);
    EXPECT_EQ(paging.Page_info.items, 4);  // the fifth and sixth are dropped

    const auto longIdentity = PagesOfLength(1, 9);  // 9 octets: beyond MsId's 8
    paging = Zeroed<c_Packet_Paging_Request>();
    EXPECT_EQ(DECODE_c_Packet_Paging_Request(longIdentity.data(), 0, &paging, BitsOf(longIdentity)), -1);

    const auto seventeen = PagesOfLength(17, 1);  // one user tag per length: 16 at most
    paging = Zeroed<c_Packet_Paging_Request>();
    EXPECT_EQ(DECODE_c_Packet_Paging_Request(seventeen.data(), 0, &paging, BitsOf(seventeen)), -1);
}

// Three pairs (NSAPI 5, 6, 7 with N-PDU numbers 0x12, 0x34, 0x56) and a zero nibble.
TEST(CodNpduNumberList, DecodesAndEncodesTheSameOctets)
{
    const auto octets = Octets("51 26 34 75 60");
    auto list = Zeroed<c_RxNpduNumList>();
    ASSERT_EQ(DECODE_c_RxNpduNumList(octets.data(), 0, &list, BitsOf(octets)), 40);
    ASSERT_EQ(list.Nsapi.items, 3);
    ASSERT_EQ(list.NpduValue.items, 3);
    EXPECT_EQ(list.Nsapi.data[2], 7);
    EXPECT_EQ(list.NpduValue.data[1], 0x34);

    std::vector<UINT8> out(COD_NPDU_LIST_MAX_BITS / 8, 0xFF);
    ASSERT_EQ(ENCODE_c_RxNpduNumList(out.data(), 0, &list), 40);
    EXPECT_EQ(std::vector<UINT8>(out.begin(), out.begin() + 5), octets);

    const auto badPadding = Octets("51 26 34 75 61");
    auto rejected = Zeroed<c_RxNpduNumList>();
    EXPECT_EQ(DECODE_c_RxNpduNumList(badPadding.data(), 0, &rejected, BitsOf(badPadding)), -1);
}

TEST(CodNpduNumberList, EncodesOnlyPairsBothListsHold)
{
    auto list = Zeroed<c_RxNpduNumList>();
    std::vector<UINT8> out(COD_NPDU_LIST_MAX_BITS / 8, 0);
    EXPECT_EQ(ENCODE_c_RxNpduNumList(out.data(), 0, &list), 0);  // no items: no bits

    SETITEMS_c_RxNpduNumList_Nsapi(&list.Nsapi, 2);
    SETITEMS_c_RxNpduNumList_NpduValue(&list.NpduValue, 1);
    list.Nsapi.data[0] = 0xA;
    list.NpduValue.data[0] = 0xBC;
    ASSERT_EQ(ENCODE_c_RxNpduNumList(out.data(), 0, &list), 16);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0xC0);

    list.Nsapi.items = 1000;  // a count beyond the arrays is bounded by them
    list.NpduValue.items = 1000;
    EXPECT_EQ(ENCODE_c_RxNpduNumList(out.data(), 0, &list), COD_NPDU_LIST_MAX_BITS);
}

}  // namespace
