// GMM's common procedures with the real GPRS machine, the real "Sim" task and card: the
// network's commands come as LLC_UNITDATA_IND, the answers are read from LLC's SAPI-1 queue by
// tshark, the card's answers checked against libosmocore's authentication centre.
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <osmocom/crypt/auth.h>
}

#include "il_window.h"
#include "itf_il.h"
#include "itf_llc.h"
#include "itf_rlu.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_harness.h"
#include "rr_evt.h"
#include "rr_nas.h"
#include "sim/models/sim_card.h"
#include "sim/models/sim_if_model.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "l3_fields.h"
#include "tshark_peer.h"

namespace {

using namespace mm_test;

const Bytes kRand{0x23, 0x55, 0x3c, 0xbe, 0x96, 0x37, 0xa8, 0x9d, 0x21, 0x8a, 0xe6, 0x4d, 0xae, 0x47, 0xbf, 0x35};
const Bytes kPTmsi{0xE1, 0x02, 0x03, 0x04};
// The kit card's keys (sim_card_default.cc).
const Bytes kKi{0x46, 0x5B, 0x5C, 0xE8, 0xB1, 0x99, 0xB4, 0x9F, 0xAA, 0x5F, 0x0A, 0x2E, 0xE2, 0x38, 0xA6, 0xBC};
const Bytes kOpc{0xCD, 0x63, 0xCB, 0x71, 0x95, 0x4A, 0x9F, 0x4E, 0x48, 0xA5, 0x99, 0x4E, 0x37, 0xA0, 0x2B, 0xAF};

// The real GPRS machine, registered in a GPRS cell with a valid SIM, and LLC's SAPI-1 queue.
u8 g_sapi1;
void RegisteredWithRealGmm(bool usim)
{
    for (Fsm_t& m : mmp_Fsm) { m.StateList = mmp_FsmDec; }
    OpenCard(0, usim);
    mm_Ctxt_t& c = mmCtx[0];
    c.mmsimIf.SimStatus = static_cast<u8>(MM_SIM_VALID_CS | MM_SIM_READ | (usim ? MM_SIM_USIM : 0));
    c.CellInd.AvailableServ = RR_SERV_NORMAL | RR_SERV_GPRS;
    c.mmsimIf.RAUpStatus = MM_RAUP_UPDATED;
    std::memcpy(c.mmsimIf.PTmsi, kPTmsi.data(), 4);
    c.mmpCtx.FlagsSusp = 0;
    mmp_Fsm[0].CurState = MMP_REG;
    g_sapi1 = _sxr_NewQueue("test SAPI 1", nullptr);
    Post(MM_MBX, LLC_QUEUECREATE_IND, 0, {1, g_sapi1});
    Sleep(10);
}

// A GMM message from the network.
void Network(const Bytes& l3)
{
    Post(MM_MBX, LLC_UNITDATA_IND, 0, Il(l3, 5));
    Sleep(50);
}

// The GMM messages MM gave LLC, taken out.
std::vector<Bytes> Sent()
{
    std::vector<Bytes> out;
    while (void* msg = sxr_QueueRmvFirst(g_sapi1)) {
        const u8* p = static_cast<const u8*>(msg);
        out.push_back(il_WindowOf(Bytes(p + sizeof(MsgHead_t), p + sxr_GetMemSize(msg))).data);
        _sxr_HFree(&msg);
    }
    (void)task_bench::Take([](const Got& g) { return g.mbx == MM_LLC_MBX && g.event; });
    return out;
}

Bytes Hex(const u8* p, size_t n) { return Bytes(p, p + n); }

// AUTHENTICATION AND CIPHERING REQUEST (TS 24.008 9.4.9): IMEISV asked, GEA/3, reference 5,
// RAND, GPRS CKSN 1, and AUTN when given.
Bytes AuthCiphRequest(const Bytes& rand, const u8* autn)
{
    Bytes m{0x08, 0x12, 0x13, 0x50, 0x21};
    m.insert(m.end(), rand.begin(), rand.end());
    m.push_back(0x81);
    if (autn != nullptr) {
        m.insert(m.end(), {0x28, 16});
        m.insert(m.end(), autn, autn + 16);
    }
    return m;
}

// LLC_CIPHPARAM_IND that reached LLC: {Flags, Kc, algorithm}.
Bytes CiphParam()
{
    const auto got = task_bench::Take(task_bench::Message(LLC_CIPHPARAM_IND, 0));
    return got.size() == 1 ? Bytes(got[0].body.begin(), got[0].body.begin() + 10) : Bytes{};
}

sim::SimCardDescription Comp128Card()
{
    return Card({{"\"opc\": \"CD63CB71954A9F4E48A5994E37A02BAF\",", "\"algorithm\": \"comp128v1\","}});
}

TEST(MmpCommon, AuthenticationWithASimAnswersAsTheNetworkExpectsAndGivesLlcTheKey)
{
    RunMm(
        [] {
            RegisteredWithRealGmm(false);
            osmo_auth_vector vec{};
            osmo_sub_auth_data aud{};
            aud.type = OSMO_AUTH_TYPE_GSM;
            aud.algo = OSMO_AUTH_ALG_COMP128v1;
            std::memcpy(aud.u.gsm.ki, kKi.data(), 16);
            ASSERT_EQ(osmo_auth_gen_vec(&vec, &aud, kRand.data()), 0);
            Network(AuthCiphRequest(kRand, nullptr));
            const auto sent = Sent();
            ASSERT_EQ(sent.size(), 1u);
            ExpectTsharkReadsTheSame({{"AUTHENTICATION AND CIPHERING RESPONSE", Gsmtap::DtapUplink, sent[0],
                                       {{"gsm_a.dtap.msg_gmm_type", "0x13"}, {"gsm_a.gm.gmm.ac_ref_nr", "5"},
                                        {"gsm_a.dtap.sres", HexOctets(vec.sres, 4)}, {"gsm_a.ie.mobileid.type", "3"}}}});
            EXPECT_EQ(Bytes(sent[0].begin() + 4, sent[0].begin() + 8), Hex(vec.sres, 4));
            Bytes expected{3};
            expected.insert(expected.end(), vec.kc, vec.kc + 8);
            expected.push_back(3);   // GEA/3
            EXPECT_EQ(CiphParam(), expected);
            EXPECT_EQ(mmCtx[0].mmsimIf.GPRSCKSN, 1);
            Sleep(2000);   // the card's EF KCGPRS update
            (void)Take(MM_MBX);
        },
        {Comp128Card()});
}

// A USIM: RES of 8 octets (4 and the extension), Kc for LLC from CK and IK; the same challenge
// again is answered without the card (which would see a replayed sequence number); a wrong MAC
// gives AUTHENTICATION AND CIPHERING FAILURE cause 20.
TEST(MmpCommon, AuthenticationWithAUsimAnswersRepeatsAndRefusesAWrongMac)
{
    RunMm(
        [] {
            RegisteredWithRealGmm(true);
            osmo_auth_vector vec{};
            osmo_sub_auth_data aud{};
            aud.type = OSMO_AUTH_TYPE_UMTS;
            aud.algo = OSMO_AUTH_ALG_MILENAGE;
            std::memcpy(aud.u.umts.k, kKi.data(), 16);
            std::memcpy(aud.u.umts.opc, kOpc.data(), 16);
            aud.u.umts.amf[0] = 0x80;
            aud.u.umts.sqn = 0x20;
            aud.u.umts.ind_bitlen = 5;
            ASSERT_EQ(osmo_auth_gen_vec(&vec, &aud, kRand.data()), 0);
            for (const char* round : {"first", "the same challenge again"}) {
                SCOPED_TRACE(round);
                Network(AuthCiphRequest(kRand, vec.autn));
                Sleep(1000);
                const auto sent = Sent();
                ASSERT_EQ(sent.size(), 1u);
                ExpectTsharkReadsTheSame({{"AUTHENTICATION AND CIPHERING RESPONSE", Gsmtap::DtapUplink, sent[0],
                                           {{"gsm_a.dtap.msg_gmm_type", "0x13"}, {"gsm_a.gm.gmm.ac_ref_nr", "5"},
                                            {"gsm_a.dtap.sres", HexOctets(vec.res, 4)},
                                            {"gsm_a.dtap.xres", HexOctets(vec.res + 4, 4)}}}});
            }
            Bytes kc{3};
            kc.insert(kc.end(), vec.kc, vec.kc + 8);
            kc.push_back(3);
            EXPECT_EQ(CiphParam(), kc);
            u8 autn[16];
            std::memcpy(autn, vec.autn, 16);
            autn[15] ^= 1;
            Bytes otherRand = kRand;
            otherRand[0] ^= 1;
            Network(AuthCiphRequest(otherRand, autn));
            Sleep(1000);
            const auto sent = Sent();
            ASSERT_EQ(sent.size(), 1u);
            ExpectTsharkReadsTheSame({{"AUTHENTICATION AND CIPHERING FAILURE", Gsmtap::DtapUplink, sent[0],
                                       {{"gsm_a.dtap.msg_gmm_type", "0x1c"}, {"gsm_a.gm.gmm.cause", "20"}}}});
            Sleep(2000);
            (void)Take(MM_MBX);
        },
        {Card()});
}

TEST(MmpCommon, AnAuthenticationRejectInvalidatesTheSimForBothDomains)
{
    RunMm([] {
        RegisteredWithRealGmm(false);
        Network({0x08, 0x14});
        EXPECT_EQ(mmp_Fsm[0].CurState & 0x7F, MMP_NULL);
        EXPECT_EQ(mmCtx[0].mmsimIf.SimStatus & (MM_SIM_VALID_CS | MM_SIM_READ), 0);
        EXPECT_EQ(mmCtx[0].mmsimIf.RAUpStatus, MM_RAUP_RA_NA);
        EXPECT_EQ(mmCtx[0].mmsimIf.LocUpStatus, MM_LOCUP_LA_NA);
        const auto ra = task_bench::Take(task_bench::Message(RR_RAUPD_STA, 0));
        ASSERT_FALSE(ra.empty());
        EXPECT_EQ(ra.back().At(1), 12) << "SIM invalid";
        Sleep(2000);
        (void)Take(MM_MBX);
    }, {Comp128Card()});
}

// IDENTITY REQUEST (9.4.12) for each type: the IMSI, the IMEI, the IMEISV, and for type 4 the
// P-TMSI, not the CS TMSI.
TEST(MmpCommon, IdentityRequestsAreAnsweredWithTheIdentityAsked)
{
    RunMm([] {
        RegisteredWithRealGmm(false);
        const u8 imsi[9] = {8, 0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98};
        std::memcpy(mmCtx[0].mmsimIf.Imsi, imsi, 9);
        const u8 tmsi[4] = {0x11, 0x22, 0x33, 0x44};
        std::memcpy(mmCtx[0].mmsimIf.Tmsi, tmsi, 4);
        std::vector<PeerCheck> checks;
        const std::pair<u8, Fields> cases[] = {
            {1, {{"gsm_a.ie.mobileid.type", "1"}, {"e212.imsi", "001010123456789"}}},
            {2, {{"gsm_a.ie.mobileid.type", "2"}}},
            {3, {{"gsm_a.ie.mobileid.type", "3"}}},
            {4, {{"gsm_a.ie.mobileid.type", "4"}}},
        };
        for (const auto& [type, fields] : cases) {
            Network({0x08, 0x15, type});
            const auto sent = Sent();
            ASSERT_EQ(sent.size(), 1u) << int(type);
            if (type == 4) { EXPECT_EQ(sent[0], (Bytes{0x08, 0x16, 0x05, 0xF4, 0xE1, 0x02, 0x03, 0x04})) << "the P-TMSI"; }
            Fields f{{"gsm_a.dtap.msg_gmm_type", "0x16"}};
            f.insert(f.end(), fields.begin(), fields.end());
            checks.push_back({"IDENTITY RESPONSE type " + std::to_string(type), Gsmtap::DtapUplink, sent[0], f});
        }
        ExpectTsharkReadsTheSame(checks);
    }, {Card()});
}

// P-TMSI REALLOCATION COMMAND (9.4.7) while registered: stored with its RAI and signature, on
// the card too, a local TLLI for RR, the completion sent; during a procedure it is ignored.
TEST(MmpCommon, APTmsiReallocationIsStoredAnnouncedAndCompleted)
{
    RunMm([] {
        RegisteredWithRealGmm(false);
        const Bytes cmd{0x08, 0x10, 0x05, 0xF4, 0xC5, 0x06, 0x07, 0x08, 0x00, 0xF1, 0x10, 0x00, 0x02, 0x07, 0x00,
                        0x19, 0xAA, 0xBB, 0xCC};
        mmp_Fsm[0].CurState = MMP_PIP;
        Network(cmd);
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(Bytes(mmCtx[0].mmsimIf.PTmsi, mmCtx[0].mmsimIf.PTmsi + 4), kPTmsi);
        mmp_Fsm[0].CurState = MMP_REG;
        Network(cmd);
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], (Bytes{0x08, 0x11}));
        const mm_sim_t& s = mmCtx[0].mmsimIf;
        EXPECT_EQ(Bytes(s.PTmsi, s.PTmsi + 4), (Bytes{0xC5, 0x06, 0x07, 0x08}));
        EXPECT_EQ(Bytes(s.RAI, s.RAI + 6), (Bytes{0x00, 0xF1, 0x10, 0x00, 0x02, 0x07}));
        EXPECT_EQ(Bytes(s.PTmsiSign, s.PTmsiSign + 3), (Bytes{0xAA, 0xBB, 0xCC}));
        EXPECT_EQ(Bytes(mmCtx[0].mmpCtx.OldPTmsi, mmCtx[0].mmpCtx.OldPTmsi + 4), kPTmsi);
        const Got tlli = WaitFor(MAC_NEWTLLI_IND, 0, 1000);
        EXPECT_EQ(tlli.body, (Bytes{0x08, 0x07, 0x06, 0xC5})) << "local TLLI 0xC5060708";
        Sleep(2000);
        (void)Take(MM_MBX);
    }, {Card()});
}

// GPRS TEST MODE CMD (TS 44.014): with its flag RLU enters the test mode and "API" hears; without,
// nothing happens.
TEST(MmpCommon, TheTestModeCommandStartsRluOnlyWithItsFlag)
{
    RunMm([] {
        RegisteredWithRealGmm(false);
        Network({0x0F, 0x24, 0x81, 0x23, 0x05});
        const Got req = WaitFor(RLU_TESTMODE_REQ, 0, 1000);
        EXPECT_EQ(req.mbx, MM_RLU_MBX);
        EXPECT_EQ(req.body, (Bytes{0x23, 0x01, 0x01, 0x02})) << "291 PDUs, mode 1, timeslot offset 2";
        EXPECT_EQ(WaitFor(MMP_GPRS_TESTMODE_IND, 0, 1000).mbx, MM_API_MBX);
        Network({0x0F, 0x24, 0x01, 0x23, 0x05});
        EXPECT_TRUE(task_bench::Take(task_bench::Message(RLU_TESTMODE_REQ)).empty());
    }, {Card()});
}

}  // namespace
