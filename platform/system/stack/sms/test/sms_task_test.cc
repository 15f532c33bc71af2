// The "SMS" task in the booted kernel over recording doubles of MM and the stack interface task:
// transfers both ways on both paths, the connection sublayer's and the relay layer's timers and
// retransmissions, the refusals, and input that does not fit.
#include <gtest/gtest.h>

#include "il_window.h"
#include "itf_mm.h"
#include "sms_test_support.h"
#include "task_bench.h"

using namespace sms_test;
using Lines = std::vector<std::string>;

namespace {

const std::string kSubmitHex = Hex(kSubmit);
// The RP-DATA of kSubmit to kSc with reference `ref`, in the CP-DATA of transaction `pdti`.
std::string MoCpData(u8 pdti, u8 ref, u8 path = 0)
{
    Bytes rp = {0x00, ref, 0x00, static_cast<u8>(kSc.size())};
    rp.insert(rp.end(), kSc.begin(), kSc.end());
    rp.push_back(static_cast<u8>(kSubmit.size()));
    rp.insert(rp.end(), kSubmit.begin(), kSubmit.end());
    return std::string(path == 0 ? "CS " : "GPRS ") + Hex(CpData(pdti, rp));
}

// The network's RP-ACK and RP-ERROR for the mobile's transaction `ti`.
Bytes NetRpAck(u8 ti, u8 ref) { return CpData(static_cast<u8>(0x89 | ti << 4), {0x03, ref}); }
Bytes NetRpError(u8 ti, u8 ref, u8 cause) { return CpData(static_cast<u8>(0x89 | ti << 4), {0x05, ref, 0x01, cause}); }
Bytes NetCpAck(u8 ti) { return {static_cast<u8>(0x89 | ti << 4), 0x04}; }

// A whole mobile-originated transfer on the circuit-switched path in transaction `ti`.
void MoTransfer(u8 ti, u8 ref)
{
    const u8 pdti = static_cast<u8>(ti << 4 | 0x09);
    Send(kSubmit);
    EstabCnf(pdti);
    Net(NetCpAck(ti));
    Net(NetRpAck(ti, ref));
    EXPECT_EQ(Log(), (Lines{"ESTAB_REQ " + Hex({pdti}) + " 04", MoCpData(pdti, ref), "CS " + Hex({pdti, 0x04}),
                            "RELEASE_REQ " + Hex({pdti}), "ACK_IND "}));
}

constexpr u32 kSecond = 1000;
double Seconds(u64 simTime) { return static_cast<double>(simTime) / static_cast<double>(sim::Seconds(1)); }

}  // namespace

// ---- Mobile-originated ----

TEST(SmsTask, MobileOriginatedTransfersTakeTransactionIdentifiersInTurnOnMmConnections)
{
    RunSms([] {
        // TIs 0 to 6, then 0 again; references count from 1.
        for (u8 n = 0; n < 8; ++n) { MoTransfer(n % 7, static_cast<u8>(n + 1)); }
        // An RP-ACK carrying RP-User-Data gives its contents to the framework.
        Send(kSubmit);
        EstabCnf(0x19);
        Net(NetCpAck(1));
        Net(CpData(0x99, {0x03, 0x09, 0x41, 0x02, 0x00, 0x00}));
        EXPECT_EQ(Log().back(), "ACK_IND 0000");
    });
}

TEST(SmsTask, GprsTransfersKeepTheirTransactionIdentifierAndAskNoConnection)
{
    RunSms([] {
        for (u8 ref = 1; ref <= 2; ++ref) {
            Send(kSubmit, 1);
            Net(NetCpAck(6), 1);
            Net(NetRpAck(6, ref), 1);
            EXPECT_EQ(Log(), (Lines{MoCpData(0x69, ref, 1), "GPRS 6904", "ACK_IND "}));
        }
    });
}

TEST(SmsTask, UnacknowledgedCpDataIsSentThreeTimes18SecondsApartThenReported)
{
    RunSms(
        [] {
            Send(kSubmit);
            EstabCnf();
            task_bench::Sleep(60 * kSecond);
            const std::vector<Line> got = Timed();
            ASSERT_EQ(got.size(), 6u);
            EXPECT_EQ(got[0].text, "ESTAB_REQ 09 04");
            for (int i = 1; i <= 3; ++i) { EXPECT_EQ(got[i].text, MoCpData(0x09, 1)); }
            EXPECT_NEAR(Seconds(got[2].at - got[1].at), 18.0, 0.001);
            EXPECT_NEAR(Seconds(got[3].at - got[2].at), 18.0, 0.001);
            EXPECT_EQ(got[4].text, "RELEASE_REQ 09");
            EXPECT_NEAR(Seconds(got[4].at - got[3].at), 18.0, 0.001);
            EXPECT_EQ(got[5].text, "ERROR_IND 0 1 0");   // a test SIM: the relay layer does not retry
        },
        true);
}

TEST(SmsTask, ConnectionLostDuringEstablishmentIsAskedAgainTwice)
{
    RunSms(
        [] {
            Send(kSubmit);
            ReleaseInd();
            ReleaseInd();
            EXPECT_EQ(Log(), (Lines{"ESTAB_REQ 09 04", "ESTAB_REQ 09 04", "ESTAB_REQ 09 04"}));
            ReleaseInd();
            EXPECT_EQ(Log(), (Lines{"ERROR_IND 0 1 0"}));
            // The transaction never opened: its TI is taken again.
            MoTransfer(0, 2);
            // MM refusing the connection ends the transfer as a connection failure.
            Send(kSubmit);
            Post(MM_ESTAB_ERR, {0x19, MM_ESTAB_ERR_FAILED});
            EXPECT_EQ(Log(), (Lines{"ESTAB_REQ 19 04", "ERROR_IND 0 1 1"}));
        },
        true);
}

TEST(SmsTask, ConcatenatedMessagesAskTheNextConnectionBeforeAcknowledgingTheRpAck)
{
    RunSms([] {
        Send(kSubmit, 0, 1);
        EstabCnf(0x09);
        Net(NetCpAck(0));
        Net(NetRpAck(0, 1));
        // The next transaction's connection first; the CP-ACK waits for MM's service acceptance.
        EXPECT_EQ(Log(), (Lines{"ESTAB_REQ 09 04", MoCpData(0x09, 1), "ESTAB_REQ 19 04"}));
        Post(MM_SERVREQ_ACK, {0x19});
        EXPECT_EQ(Log(), (Lines{"CS 0904"}));
        EstabCnf(0x19);
        EXPECT_EQ(Log(), (Lines{"RELEASE_REQ 09", "ACK_IND "}));
        // The last message goes on the new connection at once.
        Send(kSubmit, 0, 0);
        Net(NetCpAck(1));
        Net(NetRpAck(1, 2));
        EXPECT_EQ(Log(), (Lines{MoCpData(0x19, 2), "CS 1904", "RELEASE_REQ 19", "ACK_IND "}));
    });
}

TEST(SmsTask, RpErrorIsReportedAtOnceOnATestSim)
{
    RunSms(
        [] {
            Send(kSubmit);
            EstabCnf();
            Net(NetCpAck(0));
            Net(NetRpError(0, 1, 41));
            EXPECT_EQ(Log(), (Lines{"ESTAB_REQ 09 04", MoCpData(0x09, 1), "CS 0904", "RELEASE_REQ 09", "ERROR_IND 1 1 41"}));
            // A cause length of 3 reads as cause 111; the diagnostic of a 2-octet cause and the
            // RP-User-Data go up.
            Send(kSubmit);
            EstabCnf(0x19);
            Net(NetCpAck(1));
            Net(CpData(0x99, {0x05, 0x02, 0x03, 0x2A, 0x01, 0x02}));
            EXPECT_EQ(Log().back(), "ERROR_IND 1 1 111");
            Send(kSubmit);
            EstabCnf(0x29);
            Net(NetCpAck(2));
            Net(CpData(0xA9, {0x05, 0x03, 0x02, 0xAA, 0x07, 0x41, 0x01, 0x55}));
            EXPECT_EQ(Log().back(), "ERROR_IND 1 2 42 7 55");
        },
        true);
}

TEST(SmsTask, RpErrorOnAnOrdinarySimSendsTheRpDataAgainTwice5SecondsApart)
{
    RunSms([] {
        Send(kSubmit);
        EstabCnf();
        Net(NetCpAck(0));
        Net(NetRpError(0, 1, 41));
        std::vector<Line> got = Timed();
        ASSERT_EQ(got.size(), 3u);
        for (u8 ref = 2; ref <= 3; ++ref) {
            const u64 failedAt = got.back().at;
            task_bench::Sleep(5 * kSecond + 100);
            got = Timed();
            ASSERT_EQ(got.size(), 1u);
            // On the same connection, with the next reference.
            EXPECT_EQ(got[0].text, MoCpData(0x09, ref));
            EXPECT_NEAR(Seconds(got[0].at - failedAt), 5.0, 0.1);
            Net(NetCpAck(0));
            Net(NetRpError(0, ref, 41));
            got = Timed();
        }
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1].text, "RELEASE_REQ 09");
        EXPECT_EQ(got[2].text, "ERROR_IND 1 1 41");
    });
}

TEST(SmsTask, RelayTimerEndsATransferWithoutRpAck)
{
    RunSms(
        [] {
            Send(kSubmit);
            EstabCnf();
            Net(NetCpAck(0));
            Log();
            task_bench::Sleep(79 * kSecond);
            EXPECT_TRUE(Log().empty());
            task_bench::Sleep(2 * kSecond);
            EXPECT_EQ(Log(), (Lines{"CS 09106f", "RELEASE_REQ 09", "ERROR_IND 0 1 1"}));
        },
        true);
}

TEST(SmsTask, TpduOutsideSevenTo233OctetsIsRefusedWith96)
{
    RunSms(
        [] {
            Send(Bytes(6, 0x11));
            Send(Bytes(234, 0x11));
            Send(kSubmit, 2);                             // no such path
            Send(kSubmit, 0, 0, Bytes(12, 0x91));         // address longer than 11 octets
            Post(SMSPP_SEND_REQ, {0x00, 0x00, 0x07});     // no data window
            EXPECT_EQ(Log(), Lines(5, "ERROR_IND 0 1 96"));
            Send(Bytes(233, 0x11));
            const Lines got = Log();
            ASSERT_EQ(got.size(), 1u);
            EstabCnf();
            const Lines sent = Log();
            ASSERT_EQ(sent.size(), 1u);
            // CP-User-Data of 4 + 7 + 1 + 233 octets.
            EXPECT_EQ(sent[0].substr(0, 12), "CS 0901f5000");
            EXPECT_EQ(sent[0].size(), 3 + 2 * (3 + 245u));
            Net(NetCpAck(0));
            Net(NetRpAck(0, 1));
            Log();
        },
        true);
}

// ---- Memory available ----

TEST(SmsTask, RpSmmaRefusedWithATemporaryCauseIsRepeatedOnceAfter35Seconds)
{
    RunSms([] {
        SendMma(0);
        EstabCnf();
        Net(NetCpAck(0));
        Net(NetRpError(0, 1, 41));
        EXPECT_EQ(Log(), (Lines{"ESTAB_REQ 09 04", "CS 0901020601", "CS 0904", "RELEASE_REQ 09", "ERROR_IND 1 1 41"}));
        task_bench::Sleep(34 * kSecond);
        EXPECT_TRUE(Log().empty());
        task_bench::Sleep(2 * kSecond);
        EstabCnf(0x19);
        Net(NetCpAck(1));
        Net(NetRpError(1, 2, 41));   // repeated once only
        EXPECT_EQ(Log(), (Lines{"ESTAB_REQ 19 04", "CS 1901020602", "CS 1904", "RELEASE_REQ 19", "ERROR_IND 1 1 41"}));
        // A permanent cause is reported at once, and an RP-ACK ends the notification.
        SendMma(0);
        EstabCnf(0x29);
        Net(NetCpAck(2));
        Net(NetRpError(2, 3, 30));
        task_bench::Sleep(40 * kSecond);
        EXPECT_EQ(Log(), (Lines{"ESTAB_REQ 29 04", "CS 2901020603", "CS 2904", "RELEASE_REQ 29", "ERROR_IND 1 1 30"}));
        SendMma(1);
        Net(NetCpAck(2), 1);
        Net(NetRpAck(2, 4), 1);
        EXPECT_EQ(Log(), (Lines{"GPRS 2901020604", "GPRS 2904", "ACK_IND "}));
    });
}

// ---- Mobile-terminated ----

TEST(SmsTask, MobileTerminatedMessageIsDeliveredAndAcknowledged)
{
    RunSms([] {
        // An SMS-DELIVER from +33689004000 (from the corpus).
        NetHex("090123010107913386094000f00017040b913306000000f000007101911172758004d4f29c0e");
        EXPECT_EQ(Log(), (Lines{"ESTAB_IND 89", "CS 8904",
                                "RECEIVE_IND 913386094000f0 040b913306000000f000007101911172758004d4f29c0e"}));
        Ack(0, {0x00, 0x00});
        EXPECT_EQ(Log(), (Lines{"CS 890106020141020000"}));
        Net({0x09, 0x04});
        EXPECT_EQ(Log(), (Lines{"RELEASE_REQ 89"}));
        // On GPRS, with a report of RP-ERROR.
        NetHex("190123010207913386094000f00017040b913306000000f000007101911172758004d4f29c0e", 1);
        Error(1, 1, 22);
        Net({0x19, 0x04}, 1);
        EXPECT_EQ(Log(), (Lines{"GPRS 9904", "RECEIVE_IND 913386094000f0 040b913306000000f000007101911172758004d4f29c0e",
                                "GPRS 99010404020116"}));
    });
}

TEST(SmsTask, MessageNotReportedWithin20SecondsIsAborted)
{
    RunSms([] {
        NetHex("090123010107913386094000f00017040b913306000000f000007101911172758004d4f29c0e");
        Log();
        task_bench::Sleep(19 * kSecond);
        EXPECT_TRUE(Log().empty());
        task_bench::Sleep(2 * kSecond);
        EXPECT_EQ(Log(), (Lines{"CS 89106f", "RELEASE_REQ 89", "ERROR_IND 0 1 1"}));
        Ack(0);   // too late: no transaction waits for it
        EXPECT_TRUE(Log().empty());
    });
}

// ---- Routing and refusals ----

TEST(SmsTask, ReleaseOfAnotherProtocolLeavesTheTransferAloneAndTi7IsDropped)
{
    RunSms(
        [] {
            Send(kSubmit);
            EstabCnf();
            Post(MM_RELEASE_IND, {0x03, MM_REL_RELEASED});   // call control's
            Net(CpData(0x79, {0x01, 0x01, 0x07, 0x91, 0x33, 0x86, 0x09, 0x40, 0x00, 0xF0, 0x00, 0x01, 0x00}));
            Net(CpData(0xF9, {0x03, 0x01}));
            Net(NetCpAck(0));
            Net(NetRpAck(0, 1));
            EXPECT_EQ(Log(), (Lines{"ESTAB_REQ 09 04", MoCpData(0x09, 1), "CS 0904", "RELEASE_REQ 09", "ACK_IND "}));
        },
        true);
}

TEST(SmsTask, ReportRequestsWithAPathOtherThan0Or1AreRefused)
{
    RunSms([] {
        SendMma(2);
        EXPECT_EQ(Log(), (Lines{"ERROR_IND 0 1 96"}));
        NetHex("090123010107913386094000f00017040b913306000000f000007101911172758004d4f29c0e");
        Log();
        Ack(2);
        Error(7, 1, 22);
        Error(0, 3, 22);   // a cause of 3 octets
        EXPECT_EQ(Log(), Lines(3, "ERROR_IND 0 1 96"));
        // The report is still awaited.
        Ack(0);
        Net({0x09, 0x04});
        EXPECT_EQ(Log(), (Lines{"CS 8901020201", "RELEASE_REQ 89"}));
    });
}

TEST(SmsTask, GprsAbortEndsAMobileOriginatedTransferWithGmmsCause)
{
    RunSms([] {
        Send(kSubmit, 1);
        Post(MMP_ABORT_IND, {36});
        EXPECT_EQ(Log(), (Lines{MoCpData(0x69, 1, 1), "ERROR_IND 0 2 2 36"}));
        task_bench::Sleep(100 * kSecond);   // nothing left running
        EXPECT_EQ(Log(), Lines{});
    });
}

TEST(SmsTask, UserDataLengthsPastTheReceivedDataEndAtTheData)
{
    RunSms([] {
        // CP-User-Data length 0xF0 over 12 octets, RP-User-Data length 0x30 over 3.
        Net({0x09, 0x01, 0xF0, 0x01, 0x05, 0x02, 0x91, 0x21, 0x00, 0x30, 0x04, 0x01, 0x02});
        EXPECT_EQ(Log(), (Lines{"ESTAB_IND 89", "CS 8904", "RECEIVE_IND 9121 040102"}));
        Ack(0);
        Net({0x09, 0x04});
        Log();
        // A message so far into its block that stepping over its headers would pass the
        // one-octet offset is dropped.
        Post(MM_DATA_IND, il_BodyBytes({}, FromHex("0901230101079133860940" "00f00017040b913306000000f000007101911172758004d4f29c0e"), 250));
        EXPECT_EQ(Log(), Lines{});
        // An RP-DATA without its destination address length, or with a destination address, is
        // answered with RP-ERROR 95.
        Net(CpData(0x19, {0x01, 0x06, 0x02, 0x91, 0x21}));
        Net({0x19, 0x04});
        Net(CpData(0x29, {0x01, 0x07, 0x02, 0x91, 0x21, 0x01, 0x91, 0x01, 0x00}));
        Net({0x29, 0x04});
        EXPECT_EQ(Log(), (Lines{"ESTAB_IND 99", "CS 9904", "CS 9901040406015f", "RELEASE_REQ 99", "ESTAB_IND a9", "CS a904",
                                "CS a901040407015f", "RELEASE_REQ a9"}));
    });
}

TEST(SmsTask, TransactionsKeepTheirPathWhenAMessageArrivesOnTheOther)
{
    RunSms(
        [] {
            // A circuit-switched transfer waits for CP-ACK while a message is delivered over GPRS.
            Send(kSubmit);
            EstabCnf();
            NetHex("090123010107913386094000f00017040b913306000000f000007101911172758004d4f29c0e", 1);
            Log();
            task_bench::Sleep(18 * kSecond + 100);
            // The CP-DATA goes again on its connection, with room for nothing but MM's headers.
            EXPECT_EQ(Log(), (Lines{MoCpData(0x09, 1)}));
            Ack(1);
            Net({0x09, 0x04}, 1);
            EXPECT_EQ(Log(), (Lines{"GPRS 8901020201"}));
            Net(NetCpAck(0));
            Net(NetRpAck(0, 1));
            EXPECT_EQ(Log(), (Lines{"CS 0904", "RELEASE_REQ 09", "ACK_IND "}));
        },
        true);
    RunSms([] {
        // An RP-DATA refused on an ordinary SIM is sent again on its own path, even when a
        // message came over GPRS during the pause.
        Send(kSubmit);
        EstabCnf();
        Net(NetCpAck(0));
        Net(NetRpError(0, 1, 41));
        NetHex("190123010207913386094000f00017040b913306000000f000007101911172758004d4f29c0e", 1);
        Ack(1);
        Net({0x19, 0x04}, 1);
        Log();
        task_bench::Sleep(5 * kSecond + 100);
        EXPECT_EQ(Log(), (Lines{MoCpData(0x09, 2)}));
        Net(NetCpAck(0));
        Net(NetRpAck(0, 2));
        EXPECT_EQ(Log(), (Lines{"CS 0904", "RELEASE_REQ 09", "ACK_IND "}));
    });
}

TEST(SmsTask, MmReleaseEndsOnlyCircuitSwitchedTransfersAndGmmAbortOnlyGprsOnes)
{
    RunSms(
        [] {
            // A GPRS transfer goes on through MM's release of all its connections.
            Send(kSubmit, 1);
            ReleaseInd(0xFF);
            Net(NetCpAck(6), 1);
            Net(NetRpAck(6, 1), 1);
            EXPECT_EQ(Log(), (Lines{MoCpData(0x69, 1, 1), "GPRS 6904", "ACK_IND "}));
            // A circuit-switched transfer and a delivery on an MM connection go on through GMM's abort.
            Send(kSubmit);
            EstabCnf(0x09);
            NetHex("190123010207913386094000f00017040b913306000000f000007101911172758004d4f29c0e");
            Post(MMP_ABORT_IND, {36});
            Ack(0);
            Net({0x19, 0x04});
            Net(NetCpAck(0));
            Net(NetRpAck(0, 2));
            EXPECT_EQ(Log(), (Lines{"ESTAB_REQ 09 04", MoCpData(0x09, 2), "ESTAB_IND 99", "CS 9904",
                                    "RECEIVE_IND 913386094000f0 040b913306000000f000007101911172758004d4f29c0e",
                                    "CS 9901020202", "RELEASE_REQ 99", "CS 0904", "RELEASE_REQ 09", "ACK_IND "}));
        },
        true);
}
