// SM's modification of an NSAPI, run on the SNDCP task over the real LLC with a scripted
// network: when SNDCP establishes, keeps or releases the links, when it answers SM, and what
// becomes of the acknowledged N-PDUs still unconfirmed.
#include <gtest/gtest.h>

#include <vector>

#include "llc_net_frames.h"
#include "sap_boot.h"
#include "snd.h"

namespace {

using namespace llc_test;

constexpr u8 kNsapi = 5, kOtherNsapi = 7;
constexpr u8 kSabm = 7, kUa = 6, kDm = 1;
const Octets kL3Xid = {0x2F, 0x00, 0x01, 0x00};   // SNDCP's version-only block
const Octets kPacket = {0x45, 0x00, 0x00, 0x1C, 0xAB, 0xCD};

// QoS octets for a reliability class: below 3 acknowledged.
Octets ModifyInd(u8 nsapi, u8 reliability, u8 sapi, bool local)
{
    return {nsapi, u8(0x20 | reliability), 0x10, 0, sapi, u8(local ? 1 : 0), 1};
}

std::vector<UlFrame> OfKind(const std::vector<UlFrame>& frames, char kind, u8 code = 0xFF)
{
    std::vector<UlFrame> out;
    for (const UlFrame& f : frames) {
        const Read r = Parse(f.octets);
        if (r.kind == kind && (code == 0xFF || r.code == code)) out.push_back(f);
    }
    return out;
}
u8 SapiOf(const UlFrame& f) { return f.octets[0] & 0x0F; }
// The SN-DATA PDU of an uplink I frame.
Octets SnPdu(const UlFrame& f) { return Octets(f.octets.begin() + 4, f.octets.end() - 3); }

// The network's I frame N(S) = 0 on a SAPI, confirming our first I frame (N(R) = 1).
Octets NetIFrame(u8 sapi, const Octets& info)
{
    Octets f{sapi, 0, 0, 1 << 2};
    f.insert(f.end(), info.begin(), info.end());
    return AppendFcs(f);
}

// An acknowledged NSAPI on `sapi`, establishing the link unless it is already up.
void ActivateAck(u8 nsapi, u8 sapi, size_t answers)
{
    PostTo(SND_MBX, SM_ACTIVATE_IND, {nsapi, 0, 0, 0x22, 0x10, 0, sapi, 1});
    Sleep(100);
    if (!OfKind(TakeUplink(), 'U', kSabm).empty()) { Downlink(UFrame(sapi, kUa, true, kL3Xid)); }
    ASSERT_TRUE(WaitUp(SM_ACTIVATE_RSP, answers));
}

// NSAPI 5 acknowledged on SAPI 3 with one N-PDU sent but not confirmed by the network.
void ConnectedWithOneUnconfirmed()
{
    Start();
    ActivateAck(kNsapi, 3, 1);
    SendIp(kNsapi, true, kPacket);
    ASSERT_TRUE(WaitUplink(1));
    ASSERT_EQ(OfKind(TakeUplink(), 'I').size(), 1u);
}

std::vector<Octets> ModifyAnswers()
{
    std::vector<Octets> out;
    for (const UpMsg& m : UpOf(SM_MODIFY_RSP)) out.push_back(m.body);
    return out;
}

// The N-PDU sent again after the modification: an SN-DATA PDU of NSAPI 5, number 0, the packet.
void ExpectResent(const std::vector<UlFrame>& frames, u8 sapi)
{
    const std::vector<UlFrame> i = OfKind(frames, 'I');
    ASSERT_EQ(i.size(), 1u);
    EXPECT_EQ(SapiOf(i[0]), sapi);
    Octets want{u8(0x40 | kNsapi), 0, 0};
    want.insert(want.end(), kPacket.begin(), kPacket.end());
    EXPECT_EQ(SnPdu(i[0]), want);
}

// Keeping an acknowledged NSAPI on its link establishes the link anew: the mobile's modification
// sends SABM and answers on UA; the network's waits for the network's SABM. Either way the
// unconfirmed N-PDU goes again, and SM hears only once the link is back.
TEST(SndModify, KeepingTheLinkAnswersOnceItIsEstablishedAgainAndResends)
{
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "mobile" : "network");
        static bool s_local;
        static size_t s_answersBefore;
        static std::vector<UlFrame> s_during, s_after;
        s_local = local;
        (void)RunScenario(
            [] {
                ConnectedWithOneUnconfirmed();
                PostTo(SND_MBX, SM_MODIFY_IND, ModifyInd(kNsapi, 2, 3, s_local));
                Sleep(300);
                s_answersBefore = UpOf(SM_MODIFY_RSP).size();
                s_during = TakeUplink();
                Downlink(s_local ? UFrame(0x03, kUa, true, kL3Xid) : UFrame(0x43, kSabm, true, kL3Xid));
                ASSERT_TRUE(WaitUp(SM_MODIFY_RSP));
                Sleep(300);
                s_after = TakeUplink();
            },
            &snd_TaskParse);
        EXPECT_EQ(s_answersBefore, 0u);
        EXPECT_EQ(OfKind(s_during, 'U', kSabm).size(), local ? 1u : 0u);
        EXPECT_EQ(ModifyAnswers(), (std::vector<Octets>{{kNsapi, 1}}));
        if (!local) { EXPECT_EQ(OfKind(s_after, 'U', kUa).size(), 1u) << "our UA to the network's SABM"; }
        ExpectResent(s_after, 3);
    }
}

// Moving an acknowledged NSAPI onto a link another NSAPI is connected on answers at once, keeps
// the old link, and sends the unconfirmed N-PDU again on the new one.
TEST(SndModify, MovingOntoAnotherConnectedLinkAnswersAtOnceAndResendsThere)
{
    static std::vector<UlFrame> s_after;
    (void)RunScenario(
        [] {
            ConnectedWithOneUnconfirmed();
            ActivateAck(kOtherNsapi, 5, 2);
            PostTo(SND_MBX, SM_MODIFY_IND, ModifyInd(kNsapi, 2, 5, true));
            ASSERT_TRUE(WaitUp(SM_MODIFY_RSP));
            Sleep(300);
            s_after = TakeUplink();
        },
        &snd_TaskParse);
    EXPECT_EQ(ModifyAnswers(), (std::vector<Octets>{{kNsapi, 1}}));
    EXPECT_TRUE(OfKind(s_after, 'U').empty()) << "no link established or released";
    ExpectResent(s_after, 5);
}

// An unacknowledged NSAPI stays idle: answered at once, no link touched, its packets still go
// as SN-UNITDATA (on the new SAPI).
TEST(SndModify, UnacknowledgedNsapiIsAnsweredAtOnce)
{
    static std::vector<UlFrame> s_after;
    (void)RunScenario(
        [] {
            Start();
            PostTo(SND_MBX, SM_ACTIVATE_IND, {kNsapi, 0, 0, 0x23, 0x10, 0, 3, 1});
            ASSERT_TRUE(WaitUp(SM_ACTIVATE_RSP));
            PostTo(SND_MBX, SM_MODIFY_IND, ModifyInd(kNsapi, 4, 9, true));
            ASSERT_TRUE(WaitUp(SM_MODIFY_RSP));
            SendIp(kNsapi, false, kPacket);
            Sleep(300);
            s_after = TakeUplink();
        },
        &snd_TaskParse);
    EXPECT_EQ(ModifyAnswers(), (std::vector<Octets>{{kNsapi, 1}}));
    const std::vector<UlFrame> ui = OfKind(s_after, 'u');
    ASSERT_EQ(ui.size(), 1u);
    EXPECT_EQ(SapiOf(ui[0]), 9);
    EXPECT_TRUE(OfKind(s_after, 'U').empty());
}

// Leaving acknowledged mode with no other NSAPI on the link: the network's modification and the
// mobile's on the same SAPI or onto another one all release the old link, answer SM, and free
// the unconfirmed N-PDU without sending it; the NSAPI's packets then go unacknowledged.
TEST(SndModify, LeavingAcknowledgedModeReleasesTheLinkAndFreesTheBufferedNPdus)
{
    struct Case {
        bool local;
        u8 sapi;
    };
    for (const Case c : {Case{false, 3}, Case{true, 3}, Case{true, 9}, Case{false, 9}}) {
        SCOPED_TRACE(testing::Message() << (c.local ? "mobile" : "network") << ", SAPI " << int(c.sapi));
        static Case s_case;
        static u32 s_before, s_after;
        static std::vector<UlFrame> s_sent, s_dm;
        s_case = c;
        (void)RunScenario(
            [] {
                Start();
                ActivateAck(kNsapi, 3, 1);
                Sleep(100);
                s_before = sap_sim::BlocksInUse();
                SendIp(kNsapi, true, kPacket);
                ASSERT_TRUE(WaitUplink(1));
                (void)TakeUplink();
                PostTo(SND_MBX, SM_MODIFY_IND, ModifyInd(kNsapi, 3, s_case.sapi, s_case.local));
                ASSERT_TRUE(WaitUp(SM_MODIFY_RSP));
                Sleep(300);
                s_sent = TakeUplink();
                // A released link answers the network's I frame with DM; a kept one takes its
                // confirmation of our I frame.
                Downlink(NetIFrame(0x43, {u8(0x40 | kNsapi), 0, 0, 0x45}));
                Sleep(300);
                s_dm = TakeUplink();
                SendIp(kNsapi, false, kPacket);
                Sleep(300);
                s_sent = TakeUplink();
                s_after = sap_sim::BlocksInUse();
            },
            &snd_TaskParse);
        EXPECT_EQ(ModifyAnswers(), (std::vector<Octets>{{kNsapi, 1}}));
        const bool released = c.local || c.sapi == 3;   // the network's move to another SAPI keeps it
        EXPECT_EQ(OfKind(s_dm, 'U', kDm).size(), released ? 1u : 0u);
        EXPECT_TRUE(OfKind(s_sent, 'I').empty()) << "the unconfirmed N-PDU is not sent";
        const std::vector<UlFrame> ui = OfKind(s_sent, 'u');
        ASSERT_EQ(ui.size(), 1u);
        EXPECT_EQ(SapiOf(ui[0]), c.sapi);
        EXPECT_EQ(s_after, s_before);
    }
}

}  // namespace

namespace {

// A modification to acknowledged mode that finds the link being released (the last NSAPI on it
// was just deactivated) does not take the link as up: it waits for the release, establishes
// the link anew and answers then; the NSAPI's N-PDUs then go in I frames.
TEST(SndModify, ToAcknowledgedModeOnALinkBeingReleasedEstablishesItAnew)
{
    static size_t s_answersBefore;
    static std::vector<UlFrame> s_sabm, s_after;
    (void)RunScenario(
        [] {
            Start();
            PostTo(SND_MBX, SM_ACTIVATE_IND, {kOtherNsapi, 0, 0, 0x23, 0x10, 0, 3, 1});   // unacknowledged
            ASSERT_TRUE(WaitUp(SM_ACTIVATE_RSP));
            PostTo(SND_MBX, SM_ACTIVATE_IND, {kNsapi, 0, 0, 0x22, 0x10, 0, 3, 1});        // its SABM unanswered
            ASSERT_TRUE(WaitUplink(1));
            (void)TakeUplink();
            // Both reach SNDCP before LLC's confirmation of the release the first one asks for.
            PostTo(SND_MBX, SM_DEACTIVATE_IND, {kNsapi});
            PostTo(SND_MBX, SM_MODIFY_IND, ModifyInd(kOtherNsapi, 2, 3, true));
            ASSERT_TRUE(WaitUp(SM_DEACTIVATE_RSP));
            Sleep(300);
            s_answersBefore = UpOf(SM_MODIFY_RSP).size();
            s_sabm = TakeUplink();
            Downlink(UFrame(0x03, kUa, true, kL3Xid));
            ASSERT_TRUE(WaitUp(SM_MODIFY_RSP));
            SendIp(kOtherNsapi, true, kPacket);
            Sleep(300);
            s_after = TakeUplink();
        },
        &snd_TaskParse);
    EXPECT_EQ(s_answersBefore, 0u);
    EXPECT_EQ(OfKind(s_sabm, 'U', kSabm).size(), 1u);
    EXPECT_EQ(ModifyAnswers(), (std::vector<Octets>{{kOtherNsapi, 1}}));
    const std::vector<UlFrame> i = OfKind(s_after, 'I');
    ASSERT_EQ(i.size(), 1u);
    EXPECT_EQ(SnPdu(i[0])[0], 0x40 | kOtherNsapi);
}

}  // namespace

namespace {

// The network releasing the link while the mobile's modification to unacknowledged mode waits
// for LLC's confirmation of its own release: the modification ends as with the confirmation,
// the NSAPI is kept and its packets go unacknowledged.
TEST(SndModify, NetworkReleaseCrossingTheMobilesReleaseEndsTheModification)
{
    static std::vector<UlFrame> s_after;
    (void)RunScenario(
        [] {
            ConnectedWithOneUnconfirmed();
            // Both before either task runs: LLC takes the DISC first, SNDCP the modification.
            Downlink(UFrame(0x43, 4 /* DISC */, true));
            PostTo(SND_MBX, SM_MODIFY_IND, ModifyInd(kNsapi, 3, 3, true));
            Sleep(500);
            (void)TakeUplink();
            SendIp(kNsapi, false, kPacket);
            Sleep(300);
            s_after = TakeUplink();
        },
        &snd_TaskParse);
    EXPECT_EQ(ModifyAnswers(), (std::vector<Octets>{{kNsapi, 1}}));
    EXPECT_TRUE(UpOf(SM_DEACTIVATE_RSP).empty());
    EXPECT_EQ(OfKind(s_after, 'u').size(), 1u);
}

}  // namespace
