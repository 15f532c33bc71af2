// MM's common tools in the booted kernel. The scenario plays the MM task (pMMCtx on a SIM's
// context), the real "Sim" task drives the card models, and a recorder stands at the stack
// interface task's mailbox.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <osmocom/crypt/auth.h>
}

#include "mm_tools.h"
#include "mmc_bench.h"
#include "pal_imei.h"
#include "sim/models/sim_if_model.h"
#include "sim_file_table.h"
#include "sim_task.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using Bytes = std::vector<u8>;

// MM's own mailbox gets the confirmations of the file updates it does not wait for.
constexpr sxs_TaskCfg_t kTasks[] = {sxs_StackTask(SXS_TASK_SIM, sim_TaskParse),
                                    sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<MM_MBX>),
                                    sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<SIM_API_MBX>)};

void (*g_scenario)();
sim::Chip* g_chip;

using mmc_bench::Card;

// The context of SIM 0 as MM holds it, the answer mailbox and the forbidden-LA queue made.
void UseSim0()
{
    std::memset(&mmCtx[0], 0, sizeof mmCtx[0]);
    mmCtx[0].SimId = 0;
    std::memcpy(mmCtx[0].mmsimIf.Tmsi, TmsiInvalid, 4);
    pMMCtx = &mmCtx[0];
    mmCtx[0].LaiQ = _sxr_NewQueue("SIM0 MmLaiQ", nullptr);
    mm_SimIoInit();
}

void RunMm(void (*scenario)(), std::vector<sim::SimCardDescription> cards = {Card()})
{
    g_scenario = scenario;
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = [] {
                                  UseSim0();
                                  g_scenario();
                                  mm_DelAllFLai();
                                  sxr_FreeQueue(mmCtx[0].LaiQ);
                              }},
                             [&](sim::Chip& chip) {
                                 g_chip = &chip;
                                 for (unsigned slot = 0; slot < cards.size(); ++slot) {
                                     chip.Model<sim::SimIfModel>().Insert(slot, cards[slot]);
                                 }
                             });
    g_chip = nullptr;
}

template <typename T>
task_bench::Got Ask(u32 id, const T& body, u32 answer)
{
    const u8* octets = reinterpret_cast<const u8*>(&body);
    sxr_Send(task_bench::NewMessage(id, 0, Bytes(octets, octets + sizeof body)), SIM_MBX, 0);
    return task_bench::WaitFor(task_bench::Message(answer, 0), 60000).value_or(task_bench::Got{});
}

// The card started as a SIM or a USIM, PIN given, as the stack interface task does.
void StartCard(bool usim)
{
    ASSERT_EQ(Ask(SIM_RESET_REQ, sim_ResetReq_t{SIM_API_MBX, static_cast<u8>(usim)}, SIM_RESET_CNF).At(0),
              SIM_RESET_FIRST_TRY);
    ASSERT_EQ(Ask(SIM_VERIFY_CHV_REQ, sim_VerifyCHVReq_t{SIM_API_MBX, 1, {'1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF}},
                  SIM_VERIFY_CHV_CNF).At(0),
              0x90);
    if (usim) { pMMCtx->mmsimIf.SimStatus |= MM_SIM_USIM; }
}

// The status errors the stack interface task got, once it has run.
std::vector<u8> ErrorsToApi()
{
    task_bench::Sleep(10);
    std::vector<u8> causes;
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(SIM_STATUS_ERROR_IND))) { causes.push_back(g.At(0)); }
    return causes;
}

Bytes AnswerData(void* answer, std::size_t n)
{
    const u8* data = static_cast<u8*>(answer) + sizeof(MsgHead_t) + 2;
    return Bytes(data, data + n);
}

// ---- The test-SIM rule, identities, timer units ----

TEST(MmTools, TestSimRule)
{
    struct Case {
        const char* what;
        Bytes imsi;
        u8 locUpStatus;
        Bytes cellLai;
        bool testSim;
    } cases[] = {
        {"short IMSI of any digits", {5, 0x29, 0x26, 0x10, 0x32, 0x54}, 1, {0x62, 0xF2, 0x10, 0, 1}, true},
        {"no IMSI, though the cell is 001-01", {0, 0x09, 0x10, 0x10}, 0, {0x00, 0xF1, 0x10, 0, 1}, false},
        {"IMSI of 001-01", {8, 0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98}, 1, {0x62, 0xF2, 0x10, 0, 1}, true},
        {"IMSI of 262-01", {8, 0x29, 0x26, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98}, 1, {0x00, 0xF1, 0x10, 0, 1}, false},
        {"updated on a cell of 001-01", {8, 0x29, 0x26, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98}, 0, {0x00, 0xF1, 0x10, 0, 1}, true},
        {"updated on a cell of 001-011", {8, 0x29, 0x26, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98}, 0, {0x00, 0x11, 0x10, 0, 1}, true},
        {"updated on a cell of 001-02", {8, 0x29, 0x26, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98}, 0, {0x00, 0xF1, 0x20, 0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mm_Ctxt_t& ctx = mmCtx[1];
        std::memset(&ctx, 0, sizeof ctx);
        std::memcpy(ctx.mmsimIf.Imsi, c.imsi.data(), c.imsi.size());
        ctx.mmsimIf.LocUpStatus = c.locUpStatus;
        std::memcpy(ctx.CellInd.Lai, c.cellLai.data(), 5);
        EXPECT_EQ(mm_CheckTestSim(1), c.testSim);
    }
    EXPECT_FALSE(mm_CheckTestSim(2));
}

TEST(MmTools, GprsTimerUnits)
{
    struct Case { u8 unit, value; u32 ticks; } cases[] = {
        {0, 5, 5 * 2 * 16384}, {1, 5, 5 * 60 * 16384}, {2, 5, 5u * 360 * 16384}, {3, 5, 5 * 60 * 16384},
        {7, 5, 0},             {0, 0, 0},
    };
    for (const Case& c : cases) { EXPECT_EQ(mmp_HdleGPRSTimer(c.unit, c.value), c.ticks) << "unit " << int(c.unit); }
}

TEST(MmTools, IdentitiesForIdentityRequestsAndMessages)
{
    RunMm([] {
        mm_sim_t& sim = pMMCtx->mmsimIf;
        const Bytes imsi{8, 0x09, 0x10, 0x10, 0x10, 0x32, 0x54, 0x76, 0x98};
        std::memcpy(sim.Imsi, imsi.data(), 9);
        const u8* imeisv = pal_GetImei(0);
        Bytes imei(imeisv, imeisv + 8);
        imei[0] = static_cast<u8>((imei[0] & 0xF0) | 0x0A);
        imei[7] &= 0x0F;
        struct Case {
            const char* what;
            u8 type;
            Bytes tmsi;
            u8 bits;
            Bytes value;
        } cases[] = {
            {"IMSI", 1, {0xFF, 0xFF, 0xFF, 0xFF}, 64, Bytes(imsi.begin() + 1, imsi.end())},
            {"IMEI", 2, {0xFF, 0xFF, 0xFF, 0xFF}, 64, imei},
            {"IMEISV", 3, {0xFF, 0xFF, 0xFF, 0xFF}, 72, Bytes(imeisv, imeisv + 9)},
            {"TMSI", 4, {0x12, 0x34, 0x56, 0x78}, 40, {0xF4, 0x12, 0x34, 0x56, 0x78}},
            {"TMSI asked, none held", 4, {0xFF, 0xFF, 0xFF, 0xFF}, 64, Bytes(imsi.begin() + 1, imsi.end())},
            {"type 5", 5, {0x12, 0x34, 0x56, 0x78}, 0, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::memcpy(sim.Tmsi, c.tmsi.data(), 4);
            u8 out[12];
            std::memset(out, 0xA5, sizeof out);
            ASSERT_EQ(mm_AnswerIdReq(c.type, out), c.bits);
            EXPECT_EQ(Bytes(out, out + c.bits / 8), c.value);
            EXPECT_EQ(out[c.bits / 8], 0xA5);   // nothing written past the identity
        }
        // An emergency call without a valid SIM goes with the IMEI; with one, with the IMSI.
        std::memcpy(sim.Tmsi, TmsiInvalid, 4);
        pMMCtx->mmcCtx.CurProc = MMC_PROC_CMSERV_EMG;
        u8 out[9];
        EXPECT_EQ(mmc_FillUpMobId(out), 64);
        EXPECT_EQ(Bytes(out, out + 8), imei);
        sim.SimStatus = MM_SIM_VALID_CS;
        EXPECT_EQ(mmc_FillUpMobId(out), 64);
        EXPECT_EQ(out[0], 0x09);
        // An EF IMSI whose length octet says more than the field holds is cut to 8 octets.
        sim.Imsi[0] = 0xFF;
        EXPECT_EQ(mm_AnswerIdReq(1, out), 64);
    });
}

// ---- Forbidden location areas ----

TEST(MmTools, ForbiddenAreasAreListedOnceAndTheOldestMakesRoom)
{
    RunMm([] {
        const u32 blocks = task_bench::BlocksInUse();
        u8 lai[5] = {0x00, 0xF1, 0x10, 0x00, 0x01};
        mm_InsFLai(lai);
        mm_InsFLai(lai);   // rejected twice, listed once
        EXPECT_EQ(sxr_QueueGetLoad(pMMCtx->LaiQ), 1);
        ASSERT_NE(mm_GiveFLaiPtr(lai), nullptr);
        EXPECT_EQ(std::memcmp(mm_GiveFLaiPtr(lai), lai, 5), 0);
        // A network rejecting area after area: the list stays bounded, the oldest go first.
        for (u8 lac = 2; lac <= MM_FLAI_MAX + 2; ++lac) {
            lai[4] = lac;
            mm_InsFLai(lai);
        }
        EXPECT_EQ(sxr_QueueGetLoad(pMMCtx->LaiQ), MM_FLAI_MAX);
        for (const u8 lac : {1, 2}) {
            lai[4] = lac;
            EXPECT_EQ(mm_GiveFLaiPtr(lai), nullptr) << "LAC " << int(lac);
        }
        lai[4] = 3;
        EXPECT_NE(mm_GiveFLaiPtr(lai), nullptr);
        mm_DelFLai(lai);
        EXPECT_EQ(mm_GiveFLaiPtr(lai), nullptr);
        lai[3] = 0x01;   // another LAC octet: no match on 4 of 5 octets
        lai[4] = 4;
        EXPECT_EQ(mm_GiveFLaiPtr(lai), nullptr);
        mm_DelAllFLai();
        EXPECT_EQ(sxr_QueueGetLoad(pMMCtx->LaiQ), 0);
        EXPECT_EQ(task_bench::BlocksInUse(), blocks);
    });
}

// ---- SIM files ----

TEST(MmTools, FileReadsReportTheirFailuresWithoutStopping)
{
    RunMm([] {
        StartCard(false);
        u8 loci[MM_EF_LOCI_LEN] = {};
        ASSERT_TRUE(mm_ReadFileSim(API_SIM_EF_LOCI, loci, 0, sizeof loci));
        EXPECT_EQ(Bytes(loci, loci + 11), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xF1, 0x10, 0x00, 0x00, 0xFF, 0x01}));
        // Beyond the file's end: absent (1); an optional read reports nothing, a required one 16.
        u8 buf[4];
        EXPECT_EQ(mm_ReadFileSimOpt(API_SIM_EF_LOCI, buf, 20, 4), SIM_EX_READ_NOT_FOUND);
        EXPECT_TRUE(ErrorsToApi().empty());
        EXPECT_FALSE(mm_ReadFileSim(API_SIM_EF_LOCI, buf, 20, 4));
        EXPECT_EQ(ErrorsToApi(), (std::vector<u8>{MM_SIM_ERR_FILE}));

        // A card that stops answering: the exchange gives up within its bound as a file error.
        g_chip->Model<sim::SimIfModel>().Card(0)->MissHeaders(100000);
        const sim::Time before = g_chip->Now();
        EXPECT_FALSE(mm_ReadFileSim(API_SIM_EF_LOCI, loci, 0, sizeof loci));
        EXPECT_LE(g_chip->Now() - before, sim::Seconds(11));
        std::vector<u8> errors = ErrorsToApi();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), MM_SIM_ERR_FILE);
        u8 status[10];
        EXPECT_FALSE(mm_ReadFileStatusSim(API_SIM_EF_LOCI, status));
        task_bench::Sleep(20000);   // whatever the "Sim" task still answers is dropped by the next exchange
        task_bench::Take(task_bench::ToMailbox(SIM_API_MBX));
    });
}

// ---- Authentication ----

struct AuthVector {
    osmo_auth_vector vec{};
    osmo_sub_auth_data aud{};
};

const u8 kRand[16] = {0x23, 0x55, 0x3c, 0xbe, 0x96, 0x37, 0xa8, 0x9d, 0x21, 0x8a, 0xe6, 0x4d, 0xae, 0x47, 0xbf, 0x35};

TEST(MmTools, Comp128v1SimAnswersAsTheNetworkExpectsAndKeepsKc)
{
    RunMm(
        [] {
            StartCard(false);
            const sim::SimCardDescription& card = g_chip->Model<sim::SimIfModel>().Card(0)->Description();
            AuthVector a;
            a.aud.type = OSMO_AUTH_TYPE_GSM;
            a.aud.algo = OSMO_AUTH_ALG_COMP128v1;
            std::memcpy(a.aud.u.gsm.ki, card.ki.data(), 16);
            ASSERT_EQ(osmo_auth_gen_vec(&a.vec, &a.aud, kRand), 0);
            void* answer = mm_AuthenticationReq(3, kRand, nullptr, TRUE);
            ASSERT_NE(answer, nullptr);
            EXPECT_EQ(AnswerData(answer, 4), Bytes(a.vec.sres, a.vec.sres + 4));
            _sxr_HFree(&answer);
            task_bench::Sleep(2000);   // the EF KC update, not waited for
            u8 kc[9];
            ASSERT_TRUE(mm_ReadFileSim(API_SIM_EF_KC, kc, 0, 9));
            Bytes expected(a.vec.kc, a.vec.kc + 8);
            expected.push_back(3);
            EXPECT_EQ(Bytes(kc, kc + 9), expected);
            task_bench::Take(task_bench::ToMailbox(MM_MBX));
        },
        {Card("comp128v1")});
}

TEST(MmTools, UsimAnswersTheNetworksVectorAndKeepsItsKeys)
{
    RunMm([] {
        StartCard(true);
        const sim::SimCardDescription& card = g_chip->Model<sim::SimIfModel>().Card(0)->Description();
        AuthVector a;
        a.aud.type = OSMO_AUTH_TYPE_UMTS;
        a.aud.algo = OSMO_AUTH_ALG_MILENAGE;
        std::memcpy(a.aud.u.umts.k, card.ki.data(), 16);
        std::memcpy(a.aud.u.umts.opc, card.opc.data(), 16);
        a.aud.u.umts.amf[0] = 0x80;
        a.aud.u.umts.sqn = 0x20;
        a.aud.u.umts.ind_bitlen = 5;
        ASSERT_EQ(osmo_auth_gen_vec(&a.vec, &a.aud, kRand), 0);
        void* answer = mm_AuthenticationReq(2, a.vec.rand, a.vec.autn, TRUE);
        ASSERT_NE(answer, nullptr);
        Bytes res{0xDB, 8};
        res.insert(res.end(), a.vec.res, a.vec.res + 8);
        EXPECT_EQ(AnswerData(answer, 10), res);
        _sxr_HFree(&answer);
        task_bench::Sleep(2000);
        u8 keys[33];
        ASSERT_TRUE(mm_ReadFileSim(API_USIM_EF_KEYS, keys, 0, 33));
        Bytes expected{2};
        expected.insert(expected.end(), a.vec.ck, a.vec.ck + 16);
        expected.insert(expected.end(), a.vec.ik, a.vec.ik + 16);
        EXPECT_EQ(Bytes(keys, keys + 33), expected);

        // A wrong MAC: the card's answer goes back for the network to be told.
        u8 autn[16];
        std::memcpy(autn, a.vec.autn, 16);
        autn[15] ^= 1;
        answer = mm_AuthenticationReq(2, a.vec.rand, autn, TRUE);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(static_cast<u8*>(answer)[sizeof(MsgHead_t)], 0x98);
        EXPECT_EQ(static_cast<u8*>(answer)[sizeof(MsgHead_t) + 1], 0x62);
        _sxr_HFree(&answer);
        EXPECT_TRUE(ErrorsToApi().empty());

        // A card that no longer answers: error 17, and the SIM counts as absent.
        g_chip->Model<sim::SimIfModel>().Card(0)->MissHeaders(100000);
        EXPECT_EQ(mm_AuthenticationReq(2, a.vec.rand, a.vec.autn, TRUE), nullptr);
        std::vector<u8> errors = ErrorsToApi();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), MM_SIM_ERR_AUTH);
        EXPECT_EQ(pMMCtx->mmsimIf.SimStatus, 0);
        task_bench::Sleep(20000);
        task_bench::Take(task_bench::ToMailbox(SIM_API_MBX));
        task_bench::Take(task_bench::ToMailbox(MM_MBX));
    });
}

}  // namespace
