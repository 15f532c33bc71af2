// The SMS task's messages read by tshark (gsm_a_dtap, gsm_a_rp, gsm_sms), the rows of the
// captured corpus through the task, and seeded loops of CP and RP messages cut short or with
// lengths past their end (the sanitizers watch every read).
#include <gtest/gtest.h>

#include <random>

#include "il_window.h"
#include "itf_mm.h"
#include "sms_test_support.h"
#include "task_bench.h"
#include "tshark_peer.h"

using namespace sms_test;
using Lines = std::vector<std::string>;

namespace {

// The CP message of a logged "CS <hex>" line.
Bytes CpOf(const std::string& line) { return FromHex(line.substr(line.find(' ') + 1)); }

}  // namespace

TEST(SmsReading, TsharkReadsTheCpRpAndTpduTheTaskSends)
{
    std::vector<PeerCheck> checks;
    RunSms([&checks] {
        // A message sent and refused with RP-ERROR 111 and diagnostic 7, whose CP-DATA is answered
        // with CP-ERROR 98 first.
        Send(kSubmit);
        EstabCnf();
        Net(CpData(0x89, {0x07}));   // an RP message type the state does not expect
        Net({0x89, 0x04});
        Net(CpData(0x89, {0x05, 0x01, 0x02, 0x6F, 0x07}));
        const Lines mo = Log();
        ASSERT_EQ(mo.size(), 6u);
        checks.push_back({"CP-DATA RP-DATA", Gsmtap::DtapUplink, CpOf(mo[1]),
                          {{"gsm_a.dtap.msg_sms_type", "0x01"},
                           {"gsm_a.dtap.tio", "0"},
                           {"gsm_a.rp.msg_type", "0x00"},
                           {"gsm_a.rp.rp_message_reference", "0x01"},
                           {"gsm_a.rp.tpdu", Hex(kSubmit)},
                           {"gsm_sms.tp-mti", "1"},
                           {"gsm_sms.tp-da", "0600000000"},
                           {"gsm_sms.sms_text", "Test"}}});
        checks.push_back({"CP-ERROR 98", Gsmtap::DtapUplink, CpOf(mo[2]),
                          {{"gsm_a.dtap.msg_sms_type", "0x10"}, {"gsm_a.dtap.cp_cause", "98"}}});
        checks.push_back({"CP-ACK", Gsmtap::DtapUplink, CpOf(mo[3]), {{"gsm_a.dtap.msg_sms_type", "0x04"}}});
        // A delivered message answered with RP-ERROR 22 carrying RP-User-Data.
        NetHex("090123010107913386094000f00017040b913306000000f000007101911172758004d4f29c0e");
        Error(0, 1, 22, 0, {0x00, 0x00});
        Net({0x09, 0x04});
        const Lines mt = Log();
        ASSERT_EQ(mt.size(), 5u);
        checks.push_back({"CP-DATA RP-ERROR", Gsmtap::DtapUplink, CpOf(mt[3]),
                          {{"gsm_a.dtap.ti_flag", "1"},
                           {"gsm_a.rp.msg_type", "0x04"},
                           {"gsm_a.rp.rp_message_reference", "0x01"},
                           {"gsm_a.rp.cause", "22"}}});
        // A memory-available notification.
        SendMma(0);
        EstabCnf(0x19);
        Net({0x99, 0x04});
        Net(CpData(0x99, {0x03, 0x02}));
        const Lines mma = Log();
        ASSERT_EQ(mma.size(), 5u);
        checks.push_back({"CP-DATA RP-SMMA", Gsmtap::DtapUplink, CpOf(mma[1]),
                          {{"gsm_a.dtap.tio", "1"}, {"gsm_a.rp.msg_type", "0x06"}, {"gsm_a.rp.rp_message_reference", "0x02"}}});
    }, true);
    ExpectTsharkReadsTheSame(checks);
}

// Rows of ../shared/corpus/sms_cprp.tsv with tshark's reading of them.
TEST(SmsReading, CorpusRowsThroughTheTask)
{
    RunSms([] {
        // CPR-001 (CP-ACK) and CPR-002 (CP-DATA RP-ACK) of transactions that do not exist here.
        NetHex("0904");
        NetHex("9901020302");
        EXPECT_EQ(Log(), Lines{});
        // CPR-003 and CPR-004: SMS-DELIVERs; the TPDU is what tshark reads as gsm_a.rp.tpdu.
        NetHex("090123010107913386094000f00017040b913306000000f000007101911172758004d4f29c0e");
        Ack(0);
        Net({0x09, 0x04});
        EXPECT_EQ(Log()[2], "RECEIVE_IND 913386094000f0 040b913306000000f000007101911172758004d4f29c0e");
        NetHex("09015801000791447758100650004c0005802443f2000007101000000000445079da1e1ee7416937485e9ea7c965373d1d6683"
               "c270383b3d0ed3d36ff71c949e83c22072799e9687c5ec32a81d96afcbf4b4fb0c7ac3e9e9b7db05");
        EXPECT_EQ(Log()[2], "RECEIVE_IND 91447758100650 0005802443f2000007101000000000445079da1e1ee7416937485e9ea7c96537"
                            "3d1d6683c270383b3d0ed3d36ff71c949e83c22072799e9687c5ec32a81d96afcbf4b4fb0c7ac3e9e9b7db05");
        // CPR-008: the report of CPR-004 with RP-User-Data 00 00 is that row octet for octet.
        Ack(0, {0x00, 0x00});
        Net({0x09, 0x04});
        EXPECT_EQ(Log(), (Lines{"CS 890106020041020000", "RELEASE_REQ 89"}));
        // CPR-009: the second message the mobile sends (TI 1, reference 2) is that row.
        for (u8 ti = 0; ti < 2; ++ti) {
            const u8 pdti = static_cast<u8>(ti << 4 | 0x09);
            Send(kSubmit);
            EstabCnf(pdti);
            Net({static_cast<u8>(pdti | 0x80), 0x04});
            Net(CpData(static_cast<u8>(pdti | 0x80), {0x03, static_cast<u8>(ti + 1)}));
            const Lines got = Log();
            ASSERT_EQ(got.size(), 5u);
            if (ti == 1) { EXPECT_EQ(got[1], "CS 19011c00020007913386094000f01001840a816000000000000004d4f29c0e"); }
        }
    });
}

// Whatever the network sends, nothing is read outside a block, nothing stops, and every CP
// message the task sends is well formed. Runs on an ordinary SIM so that the retransmissions run.
TEST(SmsReading, SeededLoopsOfCutAndOverlongCpAndRpMessages)
{
    RunSms([] {
        std::mt19937 rng(46);
        auto byte = [&rng] { return static_cast<u8>(rng() & 0xFF); };
        const Bytes kRpData = FromHex("01010791338609400" "0f00017040b913306000000f000007101911172758004d4f29c0e");
        for (int round = 0; round < 4000; ++round) {
            const u8 ti = static_cast<u8>(rng() % 8);
            const u8 flag = (rng() & 1) != 0 ? 0x80 : 0x00;
            const u8 pdti = static_cast<u8>(flag | ti << 4 | 0x09);
            Bytes rp;
            switch (rng() % 4) {
            case 0: rp = kRpData; break;
            case 1: rp = {0x03, byte(), 0x41, byte(), byte()}; break;
            case 2: rp = {0x05, byte(), byte(), byte(), byte(), 0x41, byte()}; break;
            default: for (u32 n = rng() % 12; n > 0; --n) { rp.push_back(byte()); }
            }
            Bytes cp = CpData(pdti, rp);
            if ((rng() & 3) == 0) { cp[2] = byte(); }                      // CP-User-Data length past the end or short
            if ((rng() & 3) == 0) { cp.resize(rng() % (cp.size() + 1)); }  // cut
            if ((rng() & 7) == 0 && !cp.empty()) { cp[1 % cp.size()] = byte(); }          // any message type
            const u8 path = static_cast<u8>(rng() & 1);
            switch (rng() % 10) {
            case 0: Send(kSubmit, path, static_cast<u8>(rng() & 1)); break;
            case 1: SendMma(path); break;
            case 2: Ack(path, {byte()}); break;
            case 3: Post(MM_ESTAB_CNF, {pdti}); break;
            case 4: Post(MM_RELEASE_IND, {static_cast<u8>(rng() & 1 ? 0x09 : 0xFF), 2}); break;
            case 5: Post(MMP_ABORT_IND, {byte()}); break;
            case 6: task_bench::Sleep(static_cast<u32>(rng() % 40'000)); break;
            default: Net(cp, path); break;
            }
            // A data window outside its block, and short bodies.
            if (round % 50 == 0) {
                Bytes bad = il_BodyBytes({}, {0x09, 0x01, 0x05, 0x01}, 3);
                bad[offsetof(IlBody_t, DataLen)] = 0xF0;
                Post(MM_DATA_IND, bad);
                Post(SMSPP_ACK_REQ, {0x00});
                Post(MM_RELEASE_IND, {});
            }
            for (const std::string& line : Log()) {
                if (line.rfind("CS ", 0) == 0 || line.rfind("GPRS ", 0) == 0) {
                    const Bytes m = CpOf(line);
                    ASSERT_GE(m.size(), 2u) << line;
                    EXPECT_EQ(m[0] & 0x0F, 0x09) << line;
                    if (m[1] == 0x01) { EXPECT_EQ(m.size(), 3u + m[2]) << line; }
                }
            }
        }
        // Every transaction ends by its timers, and no block is left (the bench's check).
        task_bench::Sleep(300'000);
        Post(MM_RELEASE_IND, {0xFF, 2});
        Post(MMP_ABORT_IND, {36});
        task_bench::Sleep(300'000);
    }, false, 8 * 3600);
}
