// Dedicated-mode RR messages through the DchD dispatcher: captured messages (the corpus
// rows of dedicated-mode RR) and messages built from the TS 44.018 layout (their
// fields as tshark 4.0 reads them).
#include "cod_results.h"
#include "cod_sets.h"
#include "test_octets.h"
#include "trace_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Decodes hex text into one reused heap record. References into data survive a second Decode but
// then show the newer message.
struct DchD {
    std::unique_ptr<TDchD_Data> data = std::make_unique<TDchD_Data>();
    long Decode(const char* hex)
    {
        // These octets are gone when Decode returns. A frequency list can hold a pointer into its
        // input, as VarBitMap.BitMap does, so tests using this helper should read copied values
        // and not follow such pointers.
        const auto message = Octets(hex);
        std::memset(data.get(), 0xA5, sizeof *data);
        return rrd_SetDecode_DchD(message.data(), data.get(), BitsOf(message));
    }
};

TEST(CodDedicatedMessages, CapturedChannelReleaseAndCipheringModeCommand)
{
    DchD dch;
    ASSERT_EQ(dch.Decode("060d00"), 24);  // RRD-001 (channel release)
    EXPECT_EQ(dch.data->Type, ID_DchD_CHN_REL);
    EXPECT_EQ(dch.data->Data.fld_c_CHN_REL.RRCause, 0);
    EXPECT_EQ(dch.data->Data.fld_c_CHN_REL.GPRSResumption_Present, 0);

    ASSERT_EQ(dch.Decode("063501"), 24);  // RRD-003 (cipher_cmd): SC 1, A5/1, no IMEISV
    const c_CIP_MOD_CMD& cmd = dch.data->Data.fld_c_CIP_MOD_CMD;
    // One octet carries two half-octet fields. 0x01 has response 0 in the high nibble and 000 1 in
    // the low one, algorithm 0 and SC 1; 0x13 below gives response 1 and 001 1, algorithm 1.
    EXPECT_EQ(cmd.CipModSetting.SC, 1);
    EXPECT_EQ(cmd.CipModSetting.AlgorithmId, 0);
    EXPECT_EQ(cmd.CipRsp, 0);

    ASSERT_EQ(dch.Decode("063513"), 24);  // built: A5/2, response requested
    EXPECT_EQ(dch.data->Data.fld_c_CIP_MOD_CMD.CipModSetting.AlgorithmId, 1);
    EXPECT_EQ(dch.data->Data.fld_c_CIP_MOD_CMD.CipRsp, 1);
}

TEST(CodDedicatedMessages, EveryDispatchStartsFromAZeroedRecord)
{
    DchD dch;
    // 0xc1 is an element of a single octet: the high nibble C is its tag and the low nibble 1 its
    // value.
    ASSERT_EQ(dch.Decode("060d00c1"), 32);  // with GPRS resumption, ACK
    EXPECT_EQ(dch.data->Data.fld_c_CHN_REL.GPRSResumption_Present, 1);
    EXPECT_EQ(dch.data->Data.fld_c_CHN_REL.GPRSResumption, 1);
    const TDchD_Data* same = dch.data.get();
    // Calls the dispatcher directly because Decode would refill the record first. Here the
    // presence flag is still 1 from the previous message, and the shorter message must bring it
    // back to 0.
    ASSERT_EQ(rrd_SetDecode_DchD(Octets("060d00").data(), dch.data.get(), 24), 24);
    EXPECT_EQ(same->Data.fld_c_CHN_REL.GPRSResumption_Present, 0);
}

TEST(CodDedicatedMessages, AssignmentCommandHoppingWithMobileAllocation)
{
    DchD dch;
    ASSERT_EQ(dch.Decode("062e0b504505630172010f91"), 96);
    const c_ASS_CMD& ass = dch.data->Data.fld_c_ASS_CMD;
    // 0b 50 45 is 00001 011, 010 1 0000, 01 000101: type 1, timeslot 3, TSC 2, hopping, MAIO 1,
    // HSN 5. Since the channel hops, the command needs either a frequency list or a mobile
    // allocation.
    EXPECT_EQ(ass.ChDescAT.ChType, 1);
    EXPECT_EQ(ass.ChDescAT.TN, 3);
    EXPECT_EQ(ass.ChDescAT.TSC, 2);
    EXPECT_EQ(ass.ChDescAT.MAIO, 1);
    EXPECT_EQ(ass.ChDescAT.HSN, 5);
    EXPECT_EQ(ass.PowerCmd.PowerLevel, 5);
    EXPECT_EQ(ass.ChMode_Present, 1);
    EXPECT_EQ(ass.ChMode, 1);
    EXPECT_EQ(ass.MobAllocAT_Present, 1);
    EXPECT_EQ(ass.MobAllocAT.usedBits, 8);
    EXPECT_EQ(ass.MobAllocAT.value[0], 0x0F);
    EXPECT_EQ(ass.FrqListAT_Present, 0);
    // 0x91 again packs tag 9 and the value 1 into one octet.
    EXPECT_EQ(ass.CipModeSetting_Present, 1);
    EXPECT_EQ(ass.CipModeSetting.SC, 1);
}

TEST(CodDedicatedMessages, HandoverCommandPseudoSynchronised)
{
    DchD dch;
    ASSERT_EQ(dch.Decode("062b9da30982a34227d37b01207d0a"), 120);
    const c_HOV_CMD& hov = dch.data->Data.fld_c_HOV_CMD;
    // 0x9d is 10 011 101: the top two bits are the high part of the ARFCN and the other six the
    // BSIC. With 0xa3 as the low part, 2 * 256 + 163 is 675.
    EXPECT_EQ(hov.CellDesc.Bsic, 0x1D);  // NCC 3, BCC 5
    EXPECT_EQ(hov.CellDesc.ArfcnH * 256 + hov.CellDesc.ArfcnL, 675);
    EXPECT_EQ(hov.ChDescAT.ARFCN, 675);
    EXPECT_EQ(hov.ChDescAT.TN, 1);
    EXPECT_EQ(hov.HovRef, 66);
    EXPECT_EQ(hov.PowerCmd.FPC, 1);
    EXPECT_EQ(hov.PowerCmd.PowerLevel, 7);
    // 0xd3 holds tag D and the value 3. SI 3 makes the real time difference (7b 01 20) mandatory,
    // which the error table tests by leaving it out.
    EXPECT_EQ(hov.SynchInd.SI, 3);
    EXPECT_EQ(hov.RTD_Present, 1);
    EXPECT_EQ(hov.RTD, 0x20);
    EXPECT_EQ(hov.TimAdv_Present, 1);
    EXPECT_EQ(hov.TimAdv, 10);
}

TEST(CodDedicatedMessages, ChannelModeModifyFrequencyRedefinitionPhysicalInformation)
{
    DchD dch;
    ASSERT_EQ(dch.Decode("06100b504501030220a8"), 80);
    const c_CHN_MOD_MODIFY& cmm = dch.data->Data.fld_c_CHN_MOD_MODIFY;
    EXPECT_EQ(cmm.ChMode, 1);
    EXPECT_EQ(cmm.MultiRateCfg_Present, 1);
    // The element is 03 02 20 a8: tag, length, value. The length of 2 octets is stored as 16 bits.
    EXPECT_EQ(cmm.MultiRateCfg.usedBits, 16);
    EXPECT_EQ(cmm.MultiRateCfg.value[1], 0xA8);

    // Cell channel description in bit map 0 with ARFCN 1 only.
    ASSERT_EQ(dch.Decode("06140b5045010f10a76200000000000000000000000000000001"), 208);
    const c_FRQ_RDF& frq = dch.data->Data.fld_c_FRQ_RDF;
    EXPECT_EQ(frq.MobAlloc.usedBits, 8);
    EXPECT_EQ(frq.ST.T1, 2);
    ASSERT_EQ(frq.CellChDesc_Present, 1);
    EXPECT_EQ(frq.CellChDesc.Format, 0);
    // The list length is 128 bits, the 16 octets after tag 0x62, format bits included. ARFCN 1 is
    // the last bit of the last octet.
    EXPECT_EQ(frq.CellChDesc.ListLength, 128);
    EXPECT_EQ(frq.CellChDesc.List.Present, U_c_FrequencyList_BitMap0);
    EXPECT_EQ(frq.CellChDesc.List.u.BitMap0.Offset, 0);

    ASSERT_EQ(dch.Decode("062d3f"), 24);
    EXPECT_EQ(dch.data->Data.fld_c_PHY_INFO.TimAdv, 63);
}

// One message with its expected result and, where given, text that the last trace must contain. A
// nullptr trace switches both trace checks off for that row.
struct DchErrorCase {
    const char* what;
    const char* message;
    long result;
    const char* trace;  // the last trace, or nullptr when none is expected
};
// The codes separate the causes: -2 unknown message, -3 unknown element, -5 missing and -6
// unexpected conditional element, -7 message too short, -8 element that fails to decode, -12
// length out of bounds. A cut optional element is no failure: the row ending in 03 06 6a announces
// six octets, has one, and still returns all 72 bits while leaving a trace.
const DchErrorCase kDchErrors[] = {
    {"hopping, neither frequency list nor mobile allocation", "062e0b504505", -5, "Missing conditional IE FrqListAT"},
    {"hopping, frequency list and mobile allocation", "062e0b5045050502840072010f", -6,
     "Unexpected conditional IE FrqListAT"},
    {"frequency list in bit map 0 shorter than its map", "062e0b504505050247b0", -8,
     "Error decoding subfield FrqListAT"},
    {"handover with SI 3 but no real time difference", "062b9da30982a34227d37d0a", -5,
     "Missing conditional IE RTD"},
    {"group channel without cipher key number", "060d007403223344", -5, nullptr},
    {"group channel with cipher key number", "060d00740322334481", 72, nullptr},
    {"optional TLV cut by the end is dropped", "06100b50450103066a", 72, "Message too short decoding subfield MultiRateCfg"},
    {"optional TLV length outside its bounds", "06100b504501030700010203040506", -12, "Size error decoding IE MultiRateCfg"},
    {"mandatory field cut", "06100b50", -7, "Message too short decoding subfield ChDesc"},
    {"unknown IE 0x0E in the way", "060d000e", -3, nullptr},
    {"unknown message type", "06ff", -2, nullptr},
};

TEST(CodDedicatedMessages, ConditionsLengthsAndCutsGiveTheSharedResults)
{
    for (const DchErrorCase& c : kDchErrors) {
        SCOPED_TRACE(c.what);
        DchD dch;
        EXPECT_EQ(dch.Decode(c.message), c.result);
        if (c.trace != nullptr) {
            EXPECT_NE(std::string(sx_test::LastTraceText()).find(c.trace), std::string::npos) << sx_test::LastTraceText();
            // rfind with position 0 can match at the start alone, so this is a prefix test.
            EXPECT_EQ(std::string(sx_test::LastTraceText()).rfind("<ERRID:", 0), 0u);
        }
    }
}

}  // namespace
