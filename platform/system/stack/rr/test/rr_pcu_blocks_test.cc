// The scripted PCU's blocks read by tshark's RLC/MAC dissector as they were built: PACKET UPLINK
// ACK/NACK with its bitmap and contention-resolution TLLI, PACKET UPLINK ASSIGNMENT, downlink
// data blocks with their length indicators; and a PACKET DOWNLINK ACK/NACK and a PACKET RESOURCE
// REQUEST the PCU reads as tshark does.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "rr_pcu_blocks.h"
#include "tshark_peer.h"

namespace {

using namespace rr_test;

using Fields = std::vector<std::pair<std::string, std::string>>;

// tshark shows the 64-bit bitmap's bits in its text but gives the field as its low 32 bits.
constexpr const char* kLow32Puan = "4294902001";   // 0xFFFF00F1

void ExpectRead(const char* dissector, const Bytes& block, const Fields& want)
{
    std::vector<std::string> names;
    for (const auto& f : want) { names.push_back(f.first); }
    const TsharkReading r = TsharkFieldsOfPdu(dissector, block, names);
    for (const auto& f : want) {
        EXPECT_EQ(r.count(f.first) ? r.at(f.first) : "(none)", f.second) << f.first << "\n" << TsharkTextOfPdu(dissector, block);
    }
}

TEST(PcuBlocks, TsharkReadsThePacketUplinkAckNack)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
    rr_test::Puan p;
    p.tfi = 5;
    p.cs = 2;
    p.ssn = 70;
    p.rbb = 0xFFFF0000FFFF00F1ull;
    p.tlli = 0xC1234567;
    p.polled = true;
    p.rrbp = 1;
    p.usf = 3;
    ExpectRead("gsm_rlcmac_dl", PuanBlock(p),
               {{"gsm_rlcmac.dl.message_type", "9"}, {"gsm_rlcmac.usf", "3"}, {"gsm_rlcmac.s_p", "1"}, {"gsm_rlcmac.rrbp", "1"},
                {"gsm_rlcmac.ul.tfi", "5"}, {"gsm_rlcmac.dl.gprs_channel_coding_command", "2"},
                {"gsm_rlcmac.dl.final_ack_indication", "0"}, {"gsm_rlcmac.dl.starting_sequence_number", "70"},
                {"gsm_rlcmac.received_block_bitmap", kLow32Puan}, {"gsm_rlcmac.tlli", "0xc1234567"}});
    p.final = true;
    p.tlli.reset();
    ExpectRead("gsm_rlcmac_dl", PuanBlock(p),
               {{"gsm_rlcmac.dl.final_ack_indication", "1"}, {"gsm_rlcmac.tlli", "(none)"}});
}

TEST(PcuBlocks, TsharkReadsThePacketUplinkAssignment)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
    Pua p{.tlli = 0xC1234567, .cs = 1, .ta = 9, .tfi = 5};
    p.usf[2] = 3;
    ExpectRead("gsm_rlcmac_dl", PuaBlock(p),
               {{"gsm_rlcmac.dl.message_type", "10"}, {"gsm_rlcmac.tlli", "0xc1234567"}, {"gsm_rlcmac.ul.tfi", "5"},
                {"gsm_rlcmac.dl.gprs_channel_coding_command", "1"}, {"gsm_rlcmac.dl.timing_advance_value", "9"},
                {"gsm_rlcmac.usf", "0,3"}});
}

TEST(PcuBlocks, TsharkReadsTheDownlinkDataBlocks)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
    struct Case {
        const char* what;
        DlData block;
        Fields want;
    };
    const auto block = [](bool polled, bool fbi, u8 bsn, std::vector<u8> lis, Bytes data) {
        DlData d;
        d.usf = 3;
        d.polled = polled;
        d.tfi = 6;
        d.fbi = fbi;
        d.bsn = bsn;
        d.lis = std::move(lis);
        d.data = std::move(data);
        return d;
    };
    const Case cases[] = {
        {"two frames end, a third begins", block(false, false, 5, {0x0E, 0x0B}, Bytes(17, 0x11)),
         {{"gsm_rlcmac.usf", "3"}, {"gsm_rlcmac.dl.tfi", "6"}, {"gsm_rlcmac.fbi", "0"}, {"gsm_rlcmac.bsn", "5"},
          {"gsm_rlcmac.li", "3,2"}, {"gsm_rlcmac.me", "2,3"}}},
        {"a frame flush with the block moves on behind LI 0", block(false, false, 127, {0x01}, Bytes(19, 0x22)),
         {{"gsm_rlcmac.bsn", "127"}, {"gsm_rlcmac.li", "0"}, {"gsm_rlcmac.me", "1"}}},
        {"the last block, polled", block(true, true, 64, {}, Bytes(20, 0x33)),
         {{"gsm_rlcmac.fbi", "1"}, {"gsm_rlcmac.s_p", "1"}, {"gsm_rlcmac.e", "1"}, {"gsm_rlcmac.li", "(none)"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRead("gsm_rlcmac_dl", DlDataBlock(c.block), c.want);
    }
}

// The mobile's PACKET DOWNLINK ACK/NACK: TFI 6, final, SSN 9, a bitmap, no channel request, then
// the channel quality report.
TEST(PcuBlocks, PacketDownlinkAckNackIsReadAsTsharkReadsIt)
{
    Bits b;
    b.Put(0x40, 8).Put(2, 6).Put(6, 5).Put(1, 1).Put(9, 7).Put(0x89ABCDEF, 32).Put(0x01234567, 32).Put(0, 1);
    b.Put(20, 6).Put(2, 3).Put(0, 6).Put(0, 8).Put(0, 1);
    const Bytes block = b.Block();
    const auto a = ReadPdan(block);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->tfi, 6);
    EXPECT_TRUE(a->final);
    EXPECT_EQ(a->ssn, 9);
    EXPECT_EQ(a->rbb, 0x89ABCDEF01234567ull);
    EXPECT_FALSE(a->channelRequest);
    EXPECT_FALSE(ReadUlData(block).has_value());
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
    ExpectRead("gsm_rlcmac_ul", block,
               {{"gsm_rlcmac.ul.message_type", "2"}, {"gsm_rlcmac.dl.tfi", "6"}, {"gsm_rlcmac.dl.final_ack_indication", "1"},
                {"gsm_rlcmac.dl.starting_sequence_number", "9"}, {"gsm_rlcmac.received_block_bitmap", "19088743"}});
}

// The single block of a two-phase access: access type, TLLI, the channel request description
// (unacknowledged mode, 300 octets), the C value; one addressed by its global TFI names no TLLI.
TEST(PcuBlocks, PacketResourceRequestIsReadAsTsharkReadsIt)
{
    Bits b;
    b.Put(0x40, 8).Put(5, 6).Put(1, 1).Put(0, 2).Put(1, 1).Put(0xC1234567, 32).Put(0, 1);   // two-phase, TLLI, no capability
    b.Put(4, 4).Put(1, 2).Put(1, 1).Put(1, 1).Put(300, 16);                                 // peak 4, priority 1, unacknowledged
    b.Put(0, 1).Put(30, 6).Put(0, 1).Put(0, 8).Put(0, 1);                                   // C value 30, no levels
    const Bytes block = b.Block();
    EXPECT_EQ(ReadPrrTlli(block), 0xC1234567u);
    EXPECT_FALSE(ReadPdan(block).has_value());
    Bits byTfi;
    byTfi.Put(0x40, 8).Put(5, 6).Put(0, 1).Put(0, 1).Put(0, 1).Put(5, 5);
    EXPECT_EQ(ReadPrrTlli(byTfi.Block()), std::nullopt);
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark not installed"; }
    ExpectRead("gsm_rlcmac_ul", block,
               {{"gsm_rlcmac.ul.message_type", "5"}, {"gsm_rlcmac.ul.prr_access_type", "0"}, {"gsm_rlcmac.tlli", "0xc1234567"},
                {"gsm_rlcmac.ul.channel_request_description_rlc_octet_count", "300"}, {"gsm_rlcmac.ul.prr_c_value", "30"}});
}

}  // namespace
