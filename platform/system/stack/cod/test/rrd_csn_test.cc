/*
 * Checks the bit-level decoders of packet control messages, channel descriptions and rest octets
 * by calling them directly, without a dispatcher. Each test turns hex text into octets, takes a
 * zeroed record from Poisoned, decodes into it and compares fields with values laid out by hand.
 * The decoders take a start bit and the number of bits left from there, not the total length,
 * which is why the start is subtracted from BitsOf. They return the bits consumed, or -1 in the
 * failing cases here.
 */
#include "cod_rrd_csn.h"
#include "test_octets.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Returns a record whose bytes are all zero. The checks for absent parts depend on it, because a
// decoder need not write the flags of branches it does not take. Record has to be a plain struct
// for memset to be valid.
template <typename Record>
Record Poisoned()
{
    Record r;
    std::memset(&r, 0, sizeof r);  // decoders leave clearing to their caller
    return r;
}

// Built from the 44.060 11.2.13 layout (MAC header, type 5, uplink TFI 3); tshark reads it
// as below. Our run starts after the address, at bit 23.
TEST(CodPacketPowerControlTimingAdvance, DecodesGlobalParametersTimingAdvanceAndGammas)
{
    const auto block = Octets("401406d0c8b32aa75d11f8eb2b2b2b2b2b2b2b2b2b2b2b");
    auto m = Poisoned<c_PPwrCtrl_TA_Msg>();
    // Bit 23 is the last bit of the third octet, so the fields do not line up with the hex digits:
    // that bit is 0, and 0xd0 then gives a presence bit 1 and ALPHA 1010, which is 10.
    ASSERT_GT(DECODE_c_PPwrCtrl_TA_Msg(block.data(), 23, &m, BitsOf(block) - 23), 0);
    EXPECT_EQ(m.GPwr_Ctrl_Param_Present, 1);
    EXPECT_EQ(m.GPwr_Ctrl_Param.ALPHA, 10);
    EXPECT_EQ(m.GPwr_Ctrl_Param.T_AVG_W, 3);
    EXPECT_EQ(m.GPwr_Ctrl_Param.T_AVG_T, 4);
    EXPECT_EQ(m.GPwr_Ctrl_Param.Pb, 5);
    EXPECT_EQ(m.GPwr_Ctrl_Param.PC_MEAS_CHAN, 1);
    EXPECT_EQ(m.GPwr_Ctrl_Param.N_AVG_I, 6);
    EXPECT_EQ(m.GPTiming_Advance_Present, 1);
    EXPECT_EQ(m.GPTiming_Advance.TA_VALUE, 21);
    EXPECT_EQ(m.GPTiming_Advance.UL_TA_INDEX_Present, 0);
    EXPECT_EQ(m.GPTiming_Advance.DL_TA_INDEX, 3);
    EXPECT_EQ(m.GPTiming_Advance.DL_TA_TS_NB, 5);
    EXPECT_EQ(m.Pwr_Ctrl_Param.ALPHA, 7);
    // GAMMA_p keeps a flag for each of the eight timeslots, while GAMMA holds values for the set
    // flags alone. Here the flags are 0 1 0 0 1 0 0 0, so data[0] belongs to timeslot 1 and
    // data[1] to timeslot 4; the index into GAMMA is not a timeslot number.
    EXPECT_EQ(m.Pwr_Ctrl_Param.GAMMA_p.items, 8);
    EXPECT_EQ(m.Pwr_Ctrl_Param.GAMMA.items, 2);
    EXPECT_EQ(m.Pwr_Ctrl_Param.GAMMA.data[0], 2);
    EXPECT_EQ(m.Pwr_Ctrl_Param.GAMMA.data[1], 31);
    EXPECT_EQ(m.Packet_Extended_Timing_Advance_Present, 1);
    EXPECT_EQ(m.Packet_Extended_Timing_Advance, 2);
}

// PACKET TIMESLOT RECONFIGURE built from 44.060 11.2.31 (downlink TFI 4 in the address):
// direct encoding 1 with two ARFCN indexes, a dynamic allocation with USFs on timeslots 2
// and 5 and a relative starting time, and the release-99 extended timing advance. tshark
// reads the same values. The run starts after the global TFI, at bit 23.
TEST(CodPacketTimeslotReconfigure, DecodesFrequencyParametersAndDynamicAllocation)
{
    const auto block = Octets("401c48638ca24d832983082c0142ce372b2b2b2b2b2b2b");
    // This is a global outside the record, so it is set here rather than inherited from whichever
    // test ran before.
    IsPUlAss = 0;
    auto m = Poisoned<c_PTimeslot_Reconfigure_Msg>();
    ASSERT_GT(DECODE_c_PTimeslot_Reconfigure_Msg(block.data(), 23, &m, BitsOf(block) - 23), 0);
    EXPECT_EQ(m.CHANNEL_CODING_COMMAND, 1);
    EXPECT_EQ(m.GPTiming_Advance_Present, 1);
    EXPECT_EQ(m.GPTiming_Advance.TA_VALUE, 7);
    EXPECT_EQ(m.CONTROL_ACK, 1);
    EXPECT_EQ(m.DL_TFI_ASSIGN_Present, 1);
    EXPECT_EQ(m.DL_TFI_ASSIGN, 5);
    EXPECT_EQ(m.UL_TFI_ASSIGN_Present, 0);
    EXPECT_EQ(m.DL_TS_ALLOC, 36);
    ASSERT_EQ(m.Freq_Param_Present, 1);
    EXPECT_EQ(m.Freq_Param.TSC, 5);
    ASSERT_EQ(m.Freq_Param.Dir_enc_1_Present, 1);
    const auto& ma = m.Freq_Param.Dir_enc_1.GPRS_MA;
    EXPECT_EQ(m.Freq_Param.Dir_enc_1.MAIO, 3);
    EXPECT_EQ(ma.Hsn, 10);
    EXPECT_EQ(ma.RflNbList_Present, 0);
    ASSERT_EQ(ma.ArfcnIdxList_Present, 1);
    // Each index follows a 1 bit and a 0 ends the list: 1 000001, 1 000010, 0 gives the indexes 1
    // and 2.
    ASSERT_EQ(ma.ArfcnIdxList.ArfcnIdx.items, 2);
    EXPECT_EQ(ma.ArfcnIdxList.ArfcnIdx.data[0], 1);
    EXPECT_EQ(ma.ArfcnIdxList.ArfcnIdx.data[1], 2);
    EXPECT_EQ(m.Fixed_Alloc_Present, 0);
    ASSERT_EQ(m.Dynamic_Alloc_Present, 1);
    const auto& da = m.Dynamic_Alloc;
    EXPECT_EQ(da.USF_GRANULARITY, 1);
    EXPECT_EQ(da.P0_Present, 0);
    ASSERT_EQ(da.TBF_ST_Present, 1);
    EXPECT_EQ(da.TBF_ST.Relative_FN_Present, 1);
    EXPECT_EQ(da.TBF_ST.Relative_FN, 10);
    EXPECT_EQ(da.TBF_ST.Absolute_FN_Present, 0);
    ASSERT_EQ(da.USF_p.items, 8);
    const UINT8 flags[8] = {0, 0, 1, 0, 0, 1, 0, 0};
    for (int ts = 0; ts < 8; ++ts) {
        EXPECT_EQ(da.USF_p.data[ts], flags[ts]) << ts;
    }
    // The bits are 0 0 1 011 0 0 1 110 0 0: a USF directly follows its own flag, so the values 3
    // and 6 are packed while USF_p keeps the timeslots.
    ASSERT_EQ(da.USF.items, 2);
    EXPECT_EQ(da.USF.data[0], 3);
    EXPECT_EQ(da.USF.data[1], 6);
    EXPECT_EQ(m.PExtended_Timing_Advance_Present, 1);
    EXPECT_EQ(m.PExtended_Timing_Advance, 1);
}

TEST(CodPacketTimeslotReconfigure, MessageEscapeConsumesAllAndRecordsNothing)
{
    const auto block = Octets("401c495b2b");  // escape bit 1 after the global TFI
    auto m = Poisoned<c_PTimeslot_Reconfigure_Msg>();
    // 0x49 ends in 1 where the message above has 0x48, and that bit is the escape. The result is
    // all 17 remaining bits (40 - 23), so a positive result alone does not mean that fields were
    // filled.
    EXPECT_EQ(DECODE_c_PTimeslot_Reconfigure_Msg(block.data(), 23, &m, BitsOf(block) - 23), BitsOf(block) - 23);
    EXPECT_EQ(m.CHANNEL_CODING_COMMAND_Present + m.Dynamic_Alloc_Present + m.Fixed_Alloc_Present, 0);
}

// Built from 44.060 11.2.26 and 11.2.11; tshark reads uplink release, cause 2, and
// timeslots available 170.
TEST(CodPacketReleases, TbfReleaseAndPdchRelease)
{
    const auto tbf = Octets("40200b132b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b");
    auto release = Poisoned<c_PTBF_Release_Msg>();
    // The result is 6: one bit for each release direction and four for the cause, 1 0 0010. The
    // padding is not counted here, unlike in the PDCH release below.
    EXPECT_EQ(DECODE_c_PTBF_Release_Msg(tbf.data(), 23, &release, BitsOf(tbf) - 23), 6);
    EXPECT_EQ(release.UL_RELEASE, 1);
    EXPECT_EQ(release.DL_RELEASE, 0);
    EXPECT_EQ(release.TBF_RELEASE_CAUSE, 2);

    const auto pdch = Octets("408cd52b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b");
    auto pdchRelease = Poisoned<c_PPDCH_Release_Msg>();
    EXPECT_EQ(DECODE_c_PPDCH_Release_Msg(pdch.data(), 16, &pdchRelease, BitsOf(pdch) - 16), BitsOf(pdch) - 16);
    // The flag 1 comes first, so the value is shifted by one bit: the last seven bits of 0xd5 and
    // the first of 0x2b make 10101010, 170.
    EXPECT_EQ(pdchRelease.TS_AVAILABLE, 170);
    const auto zeroFirst = Octets("408c55");
    // 0x55 begins with 0 where 0xd5 begins with 1.
    EXPECT_EQ(DECODE_c_PPDCH_Release_Msg(zeroFirst.data(), 16, &pdchRelease, 8), -1);
}

TEST(CodPacketChannelDescription, DirectAndIndirectEncodings)
{
    const auto direct = Octets("0ff0c9");  // 1 MAIO 3 HSN 9
    auto d = Poisoned<c_Packet_Channel_Description>();
    // 0xf0c9 is 111 1 000011 001001: after the TSC, the 1 selects the direct form with MAIO and
    // HSN.
    ASSERT_EQ(DECODE_c_Packet_Channel_Description(direct.data(), 0, &d, 24), 24);
    EXPECT_EQ(d.Channel_Type, 1);
    EXPECT_EQ(d.TN, 7);
    EXPECT_EQ(d.TSC, 7);
    EXPECT_EQ(d.MAIO_Present, 1);
    EXPECT_EQ(d.MAIO, 3);
    EXPECT_EQ(d.HSN_Present, 1);
    EXPECT_EQ(d.HSN, 9);
    EXPECT_EQ(d.ARFCN_Present, 0);

    const auto indirect = Octets("0fe83e");  // 0 1 spare MAIO 3 MA_NB_IND 1 1 CHANGE_MARK_1 2
    auto i = Poisoned<c_Packet_Channel_Description>();
    // 0xe83e is 111 0 1 0 000011 1 1 10. The change mark sits in the last two bits, so the 23-bit
    // call at the end cuts it in half and must fail.
    ASSERT_EQ(DECODE_c_Packet_Channel_Description(indirect.data(), 0, &i, 24), 24);
    EXPECT_EQ(i.MAIO, 3);
    EXPECT_EQ(i.MA_NB_IND_Present, 1);
    EXPECT_EQ(i.MA_NB_IND, 1);
    EXPECT_EQ(i.CHANGE_MARK_1_Present, 1);
    EXPECT_EQ(i.CHANGE_MARK_1, 2);
    EXPECT_EQ(i.HSN_Present + i.ARFCN_Present, 0);
    EXPECT_EQ(DECODE_c_Packet_Channel_Description(indirect.data(), 0, &i, 23), -1);
}

TEST(CodIaxRestOctets, PaddingOnlyLeavesBothExtendedRaAbsent)
{
    const auto padding = Octets("2b2b");
    auto x = Poisoned<c_IAX_Rest_Octets>();
    // 0x2b starts with 00, and these two bits are the presence flags of the two extended RAs.
    EXPECT_EQ(DECODE_c_IAX_Rest_Octets(padding.data(), 0, &x, 16), 16);
    EXPECT_EQ(x.Extended_RA_1_Present + x.Extended_RA_2_Present, 0);
}

TEST(CodPacketPowerControlTimingAdvance, EndsWithoutItsRelease99Part)
{
    // The built block above, cut right after the power control parameters (bit 88).
    const auto block = Octets("401406d0c8b32aa75d11f8eb");
    auto m = Poisoned<c_PPwrCtrl_TA_Msg>();
    // The octet after the cut, 0xeb, is still in the buffer and would announce the extended timing
    // advance. Its absence from the record shows that the decoder stops at the bit count it was
    // given, 65, and accepts the shorter message as complete.
    EXPECT_EQ(DECODE_c_PPwrCtrl_TA_Msg(block.data(), 23, &m, 88 - 23), 88 - 23);
    EXPECT_EQ(m.Pwr_Ctrl_Param.GAMMA.items, 2);
    EXPECT_EQ(m.Packet_Extended_Timing_Advance_Present, 0);
}

}  // namespace
