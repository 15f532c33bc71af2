// MM connections and the network's commands on the circuit-switched machine, MM in the booted
// kernel with the real "Sim" task: every uplink message read by tshark as MM set it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <osmocom/crypt/auth.h>
}

#include "api_msg.h"
#include "api_stop.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_tools.h"
#include "mmc_bench.h"
#include "mmc_proc.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "sim/models/sim_if_model.h"
#include "tshark_peer.h"

namespace {

using namespace mmc_bench;

const Bytes kTmsi{0x12, 0x34, 0x56, 0x78};
const Bytes kCmServiceAccept{0x05, 0x21};

// An updated SIM with a TMSI, idle in its area (a cell without IMSI attach).
void UpdatedAndIdle(const Bytes& imsi = kImsiTest)
{
    OpenSim(imsi, false, kLaiTest, true, kTmsi);
    StartStack();
    Cell(kLaiTest, RR_SERV_NORMAL, 0);
    ASSERT_EQ(State(), MMC_IDLE);
    Forget();
}

void EstabReq(u8 pdti, u8 callType)
{
    PostMm(MM_ESTAB_REQ, {pdti, callType});
    task_bench::Sleep(10);
}

TEST(MmcConnections, CmServiceRequestForAnSmsConnects)
{
    RunMm([] {
        UpdatedAndIdle();
        EstabReq(0x09, MM_CALL_SMS);
        const auto req = Next(RR_CONNECT_REQ);
        ASSERT_TRUE(req.has_value());
        EXPECT_EQ(EstCause(*req), MMC_EST_OTHER);
        ExpectTsharkReadsTheSame({{"CM SERVICE REQUEST", Gsmtap::DtapUplink, L3(*req),
                                   {{"gsm_a.dtap.msg_mm_type", "0x24"}, {"gsm_a.dtap.service_type", "4"},
                                    {"gsm_a.dtap.ciphering_key_sequence_number", "7"}, {"3gpp.tmsi", "305419896"}}}});
        ConnectCnf();
        const auto ack = Next(MM_SERVREQ_ACK);
        ASSERT_TRUE(ack.has_value());
        EXPECT_EQ(ack->mbx, MM_SMS_MBX);
        Air(kCmServiceAccept);
        const auto cnf = Next(MM_ESTAB_CNF);
        ASSERT_TRUE(cnf.has_value());
        EXPECT_EQ(cnf->mbx, MM_SMS_MBX);
        EXPECT_EQ(cnf->At(0), 0x09);
        EXPECT_EQ(State(), MMC_CNTD);
        // The network releases: the SMS entity hears it.
        ReleaseInd(RRD_REL_NORMAL);
        const auto rel = Next(MM_RELEASE_IND);
        ASSERT_TRUE(rel.has_value());
        EXPECT_EQ(rel->mbx, MM_SMS_MBX);
        EXPECT_EQ(State(), MMC_IDLE);
    });
}

// The switch-off comes while the network releases a connection and a CM entity's next request
// waits behind it (a USSD answered, an SMS asked for next): the request is refused once the
// connection has gone. A new connection would take the radio from the switch-off's detaches.
TEST(MmcConnections, ARequestWaitingAtTheSwitchOffIsRefused)
{
    RunMm([] {
        UpdatedAndIdle();
        EstabReq(0x0B, MM_CALL_SS);
        ASSERT_TRUE(Next(RR_CONNECT_REQ).has_value());
        ConnectCnf();
        Air(kCmServiceAccept);
        ASSERT_TRUE(Next(MM_ESTAB_CNF).has_value());
        PostMm(MM_RELEASE_REQ, {0x0B});
        task_bench::Sleep(10);
        ASSERT_EQ(State(), MMC_WNKCMD);
        EstabReq(0x09, MM_CALL_SMS);
        PostMm(kStkStopReq, {1});
        task_bench::Sleep(10);
        Forget();
        ReleaseInd(RRD_REL_NORMAL);
        const auto err = Next(MM_ESTAB_ERR);
        ASSERT_TRUE(err.has_value()) << "the SMS entity is left waiting";
        EXPECT_EQ(err->mbx, MM_SMS_MBX);
        EXPECT_EQ(err->At(0), 0x09);
        EXPECT_FALSE(Next(RR_CONNECT_REQ, 200).has_value()) << "a connection for the SMS";
        EXPECT_TRUE(Next(kStkStopCnf).has_value());
    });
}

// Updated and IMSI attached in a cell that wants detaches, idle.
void AttachedAndIdle()
{
    static const Bytes kAccept{0x05, 0x02, 0x00, 0xF1, 0x10, 0x00, 0x01};
    OpenSim(kImsiTest, false, kLaiTest, true, kTmsi);
    StartStack();
    Cell(kLaiTest, RR_SERV_NORMAL, 1);
    if (Next(RR_CONNECT_REQ, 200).has_value()) {   // the IMSI attach
        ConnectCnf();
        Air(kAccept);
        ReleaseInd();
    }
    ASSERT_EQ(State(), MMC_IDLE);
    Forget();
}

// A CM connection up to the network, the SS entity's.
void SsConnected()
{
    EstabReq(0x0B, MM_CALL_SS);
    ASSERT_TRUE(Next(RR_CONNECT_REQ).has_value());
    ConnectCnf();
    Air(kCmServiceAccept);
    ASSERT_TRUE(Next(MM_ESTAB_CNF).has_value());
    ASSERT_EQ(State(), MMC_CNTD);
}

// The first octets of the layer-3 message a connection request or data request carries.
bool Carries(const std::optional<Got>& g, const Bytes& head)
{
    if (!g.has_value()) { return false; }
    const Bytes l3 = L3(*g);
    return l3.size() >= head.size() && std::equal(head.begin(), head.end(), l3.begin());
}

const Bytes kImsiDetachHead{0x05, 0x01};
const Bytes kCmServiceRequestHead{0x05, 0x24};

// A message MM gives on a connection the network is already releasing (its CHANNEL RELEASE on
// the way) never leaves: RR's release says so. The switch-off's IMSI detach then goes again on
// a connection of its own, and a CM request is asked again on a new connection instead of
// failing its entity (a USSD asked right after an SMS the network had finished). A release
// whose link sent everything ends both as before.
TEST(MmcConnections, AMessageLostInTheNetworksReleaseGoesAgainOnANewConnection)
{
    for (const u8 lost : {1, 0}) {
        SCOPED_TRACE(lost ? "lost in the release" : "sent before the release");
        static u8 s_lost;
        s_lost = lost;
        RunMm([] {
            AttachedAndIdle();
            SsConnected();
            PostMm(kStkStopReq, {1});
            ASSERT_TRUE(Carries(Next(RR_DATA_REQ), kImsiDetachHead));
            ASSERT_EQ(State(), MMC_WNKCMD);
            ReleaseInd(RRD_REL_NORMAL, 0, s_lost);
            std::optional<Got> cnf;
            if (s_lost) {
                const auto again = Next(RR_CONNECT_REQ, 500);
                ASSERT_TRUE(Carries(again, kImsiDetachHead)) << "the lost IMSI detach is not sent again";
                EXPECT_FALSE(Next(kStkStopCnf, 100).has_value()) << "the stop confirmed before the detach went";
                ConnectCnf();
                ReleaseInd();
            } else {
                EXPECT_FALSE(Next(RR_CONNECT_REQ, 200).has_value()) << "a detach that went out is sent twice";
            }
            while ((cnf = Next(kStkStopCnf, 200)) && (cnf->At(0) & API_STOP_MM_CS) == 0) {}
            ASSERT_TRUE(cnf.has_value());
            EXPECT_EQ(cnf->At(1), API_DETACH_SENT);
            EXPECT_EQ(State(), MMC_NULL);
        });
        RunMm([] {
            UpdatedAndIdle();
            SsConnected();
            EstabReq(0x09, MM_CALL_SMS);
            ASSERT_TRUE(Carries(Next(RR_DATA_REQ), kCmServiceRequestHead));
            ASSERT_EQ(State(), MMC_WNKRSP);
            Forget();
            ReleaseInd(RRD_REL_NORMAL, 0, s_lost);
            const std::vector<Got> released = task_bench::Take(task_bench::Message(MM_RELEASE_IND));
            const bool smsReleased = std::any_of(released.begin(), released.end(),
                                                 [](const Got& g) { return g.mbx == MM_SMS_MBX; });
            EXPECT_TRUE(std::any_of(released.begin(), released.end(), [](const Got& g) { return g.mbx == MM_SS_MBX; }))
                << "the SS connection the network released";
            if (s_lost) {
                EXPECT_FALSE(smsReleased) << "the SMS entity told its connection failed";
                ASSERT_TRUE(Carries(Next(RR_CONNECT_REQ, 500), kCmServiceRequestHead)) << "the request is not asked again";
                ConnectCnf();
                Air(kCmServiceAccept);
                const auto cnf = Next(MM_ESTAB_CNF);
                ASSERT_TRUE(cnf.has_value());
                EXPECT_EQ(cnf->mbx, MM_SMS_MBX);
                EXPECT_EQ(State(), MMC_CNTD);
            } else {
                EXPECT_TRUE(smsReleased);
                EXPECT_FALSE(Next(RR_CONNECT_REQ, 200).has_value());
                EXPECT_EQ(State(), MMC_IDLE);
            }
        });
    }
}

// A switch-off while a connection is being set up (its first message on the way, the network
// perhaps already holding it): the connection is finished and the IMSI detach goes on it, never
// on a second connection beside it, which the network would take for the same subscriber's and
// drop. An updating being set up ends first and the detach follows once the network has released
// it. A connection that does not come within the circuit-switched share of the switch-off's time
// is given up, and the confirmation, within the device's 5 s, says the detach was not sent; one
// the radio could not set up at all leaves the detach its own connection.
struct SwitchOffWhileConnecting {
    const char* what;
    bool update;      // the connection is an updating's (an IMSI attach), else an SMS's CM request
    u8 rrAnswer;      // 0: RR_CONNECT_CNF; 1: nothing; 2: RR_RELEASE_IND, random access failed
    u8 imsiDetach;    // API_DETACH_ of the confirmation
};
const SwitchOffWhileConnecting kSwitchOffsWhileConnecting[] = {
    {"a CM request whose connection comes", false, 0, API_DETACH_SENT},
    {"a CM request whose connection never comes", false, 1, API_DETACH_NOT_SENT},
    {"a CM request the radio could not connect", false, 2, API_DETACH_SENT},
    {"an IMSI attach whose connection comes", true, 0, API_DETACH_SENT},
};

TEST(MmcConnections, ASwitchOffWhileAConnectionIsSetUpFinishesItAndDetachesOnIt)
{
    static const Bytes kAttachAccept{0x05, 0x02, 0x00, 0xF1, 0x10, 0x00, 0x01};
    for (const SwitchOffWhileConnecting& c : kSwitchOffsWhileConnecting) {
        SCOPED_TRACE(c.what);
        static const SwitchOffWhileConnecting* s_case;
        s_case = &c;
        RunMm([] {
            const SwitchOffWhileConnecting& c = *s_case;
            if (c.update) {
                OpenSim(kImsiTest, false, kLaiTest, true, kTmsi);
                StartStack();
                Cell(kLaiTest, RR_SERV_NORMAL, 1);
            } else {
                AttachedAndIdle();
                EstabReq(0x09, MM_CALL_SMS);
            }
            ASSERT_TRUE(Next(RR_CONNECT_REQ).has_value());
            ASSERT_EQ(State(), MMC_WRRCX);
            Forget();
            const sim::Time stop = Chip().Now();
            PostMm(kStkStopReq, {1});
            EXPECT_FALSE(Next(RR_ABORT_REQ, 300).has_value()) << "the connection being set up is dropped at once";
            if (c.rrAnswer == 0) {
                ConnectCnf();
                if (c.update) {
                    ASSERT_EQ(State(), MMC_WNKRSP);
                    Air(kAttachAccept);
                    ReleaseInd();
                    const auto again = Next(RR_CONNECT_REQ);
                    ASSERT_TRUE(Carries(again, kImsiDetachHead)) << "no IMSI detach after the updating";
                    ConnectCnf();
                } else {
                    ASSERT_TRUE(Carries(Next(RR_DATA_REQ), kImsiDetachHead)) << "no IMSI detach on the connection";
                }
                EXPECT_EQ(State(), MMC_WNKCMD);
                ReleaseInd();
            } else if (c.rrAnswer == 1) {
                ASSERT_TRUE(Next(RR_ABORT_REQ, 4000, 20).has_value()) << "the connection is waited for past the time";
                ReleaseInd();
            } else {
                ReleaseInd(RRD_REL_NO_ANSWER);
                const auto again = Next(RR_CONNECT_REQ);
                ASSERT_TRUE(Carries(again, kImsiDetachHead)) << "no IMSI detach after the failed connection";
                ConnectCnf();
                ReleaseInd();
            }
            std::optional<Got> cnf;   // the CS machine's, beside the GPRS machine's
            while ((cnf = Next(kStkStopCnf, 100)) && (cnf->At(0) & API_STOP_MM_CS) == 0) {}
            ASSERT_TRUE(cnf.has_value());
            EXPECT_EQ(cnf->At(1), c.imsiDetach);
            EXPECT_LE(cnf->at - stop, sim::Seconds(5));
            EXPECT_EQ(State(), MMC_NULL);
            if (!c.update) {
                const std::vector<Got> told = task_bench::Take(task_bench::ToMailbox(MM_SMS_MBX));
                EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const Got& g) {
                    return g.id == MM_ESTAB_ERR || g.id == MM_RELEASE_IND;
                })) << "the SMS entity is left waiting";
            }
            // Connections asked for after the stop: the detach's own only when the first could not be had.
            const std::vector<Got> asked = task_bench::Take(task_bench::Message(RR_CONNECT_REQ));
            EXPECT_TRUE(asked.empty()) << "a second connection beside the one being set up";
        });
    }
}

// Not updated: the request waits behind an updating with the follow-on bit and goes on the
// same connection once the accept grants follow-on proceed.
TEST(MmcConnections, RequestWhileNotUpdatedFollowsTheUpdating)
{
    RunMm([] {
        // A first updating fails: not updated, T3211 running.
        OpenSim(kImsiTest);
        StartStack();
        Cell(kLaiTest);
        ASSERT_TRUE(Next(RR_CONNECT_REQ).has_value());
        ConnectCnf();
        ReleaseInd(RRD_REL_NORMAL);
        ASSERT_EQ(State(), MMC_IDLE);
        Forget();
        EstabReq(0x03, MM_CALL_MO);
        const auto lu = Next(RR_CONNECT_REQ);
        ASSERT_TRUE(lu.has_value());
        ExpectTsharkReadsTheSame({{"LOCATION UPDATING REQUEST with follow-on", Gsmtap::DtapUplink, L3(*lu),
                                   {{"gsm_a.dtap.follow_on_request", "1"}}}});
        ConnectCnf();
        // LOCATION UPDATING ACCEPT with follow-on proceed (0xA1).
        Air({0x05, 0x02, 0x00, 0xF1, 0x10, 0x00, 0x01, 0x17, 0x05, 0xF4, 0x12, 0x34, 0x56, 0x78, 0xA1});
        task_bench::Sleep(50);
        std::vector<Bytes> sent;
        for (const Got& g : task_bench::Take(task_bench::Message(RR_DATA_REQ))) { sent.push_back(L3(g)); }
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], (Bytes{0x05, 0x1B}));
        EXPECT_EQ(sent[1].at(1) & 0x3F, 0x24);   // CM SERVICE REQUEST on the same connection
        EXPECT_TRUE(Next(RR_CONNECT_REQ, 100) == std::nullopt);
        Air(kCmServiceAccept);
        EXPECT_TRUE(Next(MM_ESTAB_CNF).has_value());
        EXPECT_EQ(State(), MMC_CNTD);
    });
}

TEST(MmcConnections, EmergencyCallWithoutAValidSimUsesTheImei)
{
    RunMm([] {
        OpenSim(kImsiTest);
        mmCtx[kSim].mmsimIf.SimStatus = 0;
        StartStack();
        Cell(kLaiTest);
        Forget();
        EstabReq(0x03, MM_CALL_EMERGENCY);
        const auto req = Next(RR_CONNECT_REQ);
        ASSERT_TRUE(req.has_value());
        EXPECT_EQ(EstCause(*req), MMC_EST_EMERGENCY);
        const Bytes l3 = L3(*req);
        ASSERT_GE(l3.size(), 16u);
        EXPECT_EQ(l3[8] & 0x07, 2);   // identity type IMEI
        ExpectTsharkReadsTheSame({{"CM SERVICE REQUEST, emergency", Gsmtap::DtapUplink, l3,
                                   {{"gsm_a.dtap.service_type", "2"}}}});
    });
}

// A paging while a CM service request is being connected: the request is released with cause 3
// and the paging response goes instead.
TEST(MmcConnections, PagingTakesOverAConnectionBeingRequested)
{
    RunMm([] {
        UpdatedAndIdle();
        EstabReq(0x03, MM_CALL_MO);
        ASSERT_TRUE(Next(RR_CONNECT_REQ).has_value());
        PostMm(MMC_SELF_PAGING, {4, 1});   // by TMSI, channel needed 1
        task_bench::Sleep(20);
        EXPECT_TRUE(Next(RR_ABORT_REQ).has_value());
        const auto rel = Next(MM_RELEASE_IND);
        ASSERT_TRUE(rel.has_value());
        EXPECT_EQ(rel->At(1), MM_REL_PAGING);
        const auto rsp = Next(RR_CONNECT_REQ);
        ASSERT_TRUE(rsp.has_value());
        EXPECT_EQ(EstCause(*rsp), MMC_EST_PAGING + 1);
        ExpectTsharkReadsTheSame({{"PAGING RESPONSE", Gsmtap::DtapUplink, L3(*rsp),
                                   {{"gsm_a.dtap.msg_rr_type", "0x27"}, {"3gpp.tmsi", "305419896"}}}});
    });
}

// After the paging response the network opens its transaction with the CM entity's first message:
// MM hands it to that entity, which takes the connection (MM_ESTAB_IND), and answers no MM STATUS.
TEST(MmcConnections, TheNetworksFirstCmMessageAfterThePagingResponseReachesItsEntity)
{
    struct Case {
        const char* what;
        Bytes l3;
        u8 mbx;
    };
    static const Case cases[] = {
        {"CP-DATA", {0x09, 0x01, 0x02, 0x01, 0x02}, MM_SMS_MBX},
        {"SETUP", {0x03, 0x05, 0x04, 0x01, 0xA0}, MM_CC_MBX},
        {"REGISTER", {0x0B, 0x3B, 0x1C, 0x00}, MM_SS_MBX},
    };
    RunMm([] {
        UpdatedAndIdle();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            PostMm(MMC_SELF_PAGING, {4, 1});
            task_bench::Sleep(20);
            ASSERT_TRUE(Next(RR_CONNECT_REQ).has_value());
            ConnectCnf();
            ASSERT_EQ(State(), MMC_WNKCMD);
            Forget();
            Air(c.l3);
            const auto ind = Next(MM_DATA_IND);
            ASSERT_TRUE(ind.has_value());
            EXPECT_EQ(ind->mbx, c.mbx);
            EXPECT_EQ(L3(*ind), c.l3);
            EXPECT_FALSE(Next(RR_DATA_REQ, 100).has_value()) << "no MM STATUS";
            PostMm(MM_ESTAB_IND, {static_cast<u8>(c.l3[0] | 0x80)});
            task_bench::Sleep(10);
            EXPECT_EQ(State(), MMC_CNTD);
            ReleaseInd(RRD_REL_NORMAL);
            ASSERT_EQ(State(), MMC_IDLE);
            Forget();
        }
    });
}

// RR cause 5 (no usable cell) at the first attempt keeps the request, sent again on the next cell.
TEST(MmcConnections, RrCause5KeepsTheRequestForTheNextCell)
{
    RunMm([] {
        UpdatedAndIdle();
        EstabReq(0x03, MM_CALL_MO);
        const auto first = Next(RR_CONNECT_REQ);
        ASSERT_TRUE(first.has_value());
        ReleaseInd(RRD_REL_NO_CELL);
        EXPECT_EQ(State(), MMC_WRRCX);
        Cell(kLaiTest, RR_SERV_NORMAL, 0, 10, 30);
        const auto again = Next(RR_CONNECT_REQ);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(L3(*again), L3(*first));
    });
}

// GPRS was suspended during a connection: when the network did not resume it, GMM is left to
// update its routing area (which resumes it at the SGSN); resumed by the network, nothing is.
TEST(MmcConnections, TheReleaseSaysWhetherGprsWaitsToBeResumed)
{
    RunMm([] {
        UpdatedAndIdle();
        for (const auto& [resume, toDo] : {std::pair<u8, bool>{1, true}, {2, false}}) {
            SCOPED_TRACE(resume);
            EstabReq(0x09, MM_CALL_SMS);
            ASSERT_TRUE(Next(RR_CONNECT_REQ).has_value());
            ConnectCnf();
            Air(kCmServiceAccept);
            ASSERT_TRUE(Next(MM_ESTAB_CNF).has_value());
            ReleaseInd(RRD_REL_NORMAL, resume);
            EXPECT_EQ(State(), MMC_IDLE);
            EXPECT_EQ(mmCtx[0].mmpCtx.ResumeToDo, toDo);
            Forget();
        }
    });
}

// The network's commands while it answers: identities, TMSI reallocation, authentication.
TEST(MmcConnections, NetworkCommandsAreAnswered)
{
    RunMm(
        [] {
            UpdatedAndIdle(kImsiOrdinary);
            EstabReq(0x03, MM_CALL_MO);
            ASSERT_TRUE(Next(RR_CONNECT_REQ).has_value());
            ConnectCnf();
            Forget();
            struct IdCase { u8 type; Fields fields; } idCases[] = {
                {1, {{"e212.imsi", "262010123456789"}}},
                {4, {{"3gpp.tmsi", "305419896"}}},
            };
            std::vector<PeerCheck> checks;
            for (const IdCase& c : idCases) {
                Air({0x05, 0x18, c.type});
                const auto rsp = Next(RR_DATA_REQ);
                ASSERT_TRUE(rsp.has_value());
                checks.push_back({"IDENTITY RESPONSE", Gsmtap::DtapUplink, L3(*rsp), c.fields});
            }
            // Type 5 is not an identity MM has: MM STATUS 96.
            Air({0x05, 0x18, 0x05});
            const auto status = Next(RR_DATA_REQ);
            ASSERT_TRUE(status.has_value());
            EXPECT_EQ(L3(*status), (Bytes{0x05, 0x31, 96}));
            checks.push_back({"MM STATUS", Gsmtap::DtapUplink, L3(*status), {{"gsm_a.dtap.rej_cause", "96"}}});

            // TMSI REALLOCATION COMMAND: a TMSI is stored and confirmed; an IMEI is ignored.
            Air({0x05, 0x1A, 0x62, 0xF2, 0x10, 0x00, 0x02, 0x05, 0xF4, 0xAA, 0xBB, 0xCC, 0xDD});
            const auto complete = Next(RR_DATA_REQ);
            ASSERT_TRUE(complete.has_value());
            checks.push_back({"TMSI REALLOCATION COMPLETE", Gsmtap::DtapUplink, L3(*complete),
                              {{"gsm_a.dtap.msg_mm_type", "0x1b"}}});
            EXPECT_EQ(Bytes(mmCtx[kSim].mmsimIf.Tmsi, mmCtx[kSim].mmsimIf.Tmsi + 4), (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
            Air({0x05, 0x1A, 0x00, 0xF1, 0x10, 0x00, 0x09, 0x08, 0x3A, 0x32, 0x54, 0x76, 0x98, 0x10, 0x32, 0x54});
            EXPECT_FALSE(Next(RR_DATA_REQ, 200).has_value());
            EXPECT_EQ(Bytes(mmCtx[kSim].mmsimIf.Tmsi, mmCtx[kSim].mmsimIf.Tmsi + 4), (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
            EXPECT_EQ(mmCtx[kSim].mmsimIf.Lai[4], 0x02);

            // AUTHENTICATION REQUEST on a COMP128v1 SIM: SRES as the network computes it, Kc to RR.
            const sim::SimCardDescription& card = Chip().Model<sim::SimIfModel>().Card(0)->Description();
            osmo_sub_auth_data aud{};
            aud.type = OSMO_AUTH_TYPE_GSM;
            aud.algo = OSMO_AUTH_ALG_COMP128v1;
            std::memcpy(aud.u.gsm.ki, card.ki.data(), 16);
            osmo_auth_vector vec{};
            const u8 rand[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
            ASSERT_EQ(osmo_auth_gen_vec(&vec, &aud, rand), 0);
            Bytes auth{0x05, 0x12, 0x02};
            auth.insert(auth.end(), rand, rand + 16);
            Air(auth);
            const auto kc = Next(RR_KC_IND, 3000);
            ASSERT_TRUE(kc.has_value());
            EXPECT_EQ(kc->body, Bytes(vec.kc, vec.kc + 8));
            const auto rsp = Next(RR_DATA_REQ, 3000);
            ASSERT_TRUE(rsp.has_value());
            EXPECT_EQ(L3(*rsp), (Bytes{0x05, 0x14, vec.sres[0], vec.sres[1], vec.sres[2], vec.sres[3]}));
            char sres[9];
            std::snprintf(sres, sizeof sres, "%02x%02x%02x%02x", vec.sres[0], vec.sres[1], vec.sres[2], vec.sres[3]);
            checks.push_back({"AUTHENTICATION RESPONSE", Gsmtap::DtapUplink, L3(*rsp), {{"gsm_a.dtap.sres", sres}}});
            ExpectTsharkReadsTheSame(checks);
            Forget();
        },
        Card("comp128v1"));
}

}  // namespace
