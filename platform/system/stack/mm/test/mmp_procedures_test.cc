// Routing area updating, detach, the READY timer and PEND by the GPRS machine, MM in the booted
// kernel: the requests as tshark reads them, the timers, the TLLI, and what RR, RLU and the
// stack interface task learn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "api_msg.h"
#include "itf_rlu.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mmp_bench.h"
#include "mmp_proc.h"
#include "rr_evt.h"
#include "sxr_mem.h"
#include "task_bench.h"
#include "tshark_peer.h"

namespace {

using namespace mmp_bench;

// Periodic RA update timer 1 minute (TS 24.008 10.5.7.3 unit 1), READY timer 0: STANDBY after
// each transmission, so that T3312 runs.
const Bytes kStandbyTimers{0x17, 0x00};

u32 LastTlli()
{
    const std::vector<Bytes> b = Bodies(MAC_NEWTLLI_IND);
    u32 tlli = 0;
    if (!b.empty() && b.back().size() >= 4) { std::memcpy(&tlli, b.back().data(), 4); }
    return tlli;
}

std::vector<rlu_TReadyReq_t> ReadyCommands()
{
    std::vector<rlu_TReadyReq_t> out;
    for (const Bytes& b : Bodies(RLU_TREADY_REQ)) {
        rlu_TReadyReq_t r{};
        std::memcpy(&r, b.data(), std::min(b.size(), sizeof r));
        out.push_back(r);
    }
    return out;
}

// Registered in kLai, RAC 1, T3312 as `t3312` gives it (1 minute unless said otherwise).
void Registered(const Bytes& extra = {}, u8 t3312 = 0x21, const Bytes& imsi = mmc_bench::kImsiOrdinary)
{
    Start(imsi);
    GprsCell(kLai);
    Bytes acc = AttachAccept(0x01, true, {}, extra);
    acc[3] = t3312;
    AttachToReg(acc);
    mmc_bench::Forget();
}

std::optional<Uplink> UpdateRequested(u8 rac)
{
    GprsCell(kLai, rac);
    auto req = NextGmm();
    EXPECT_TRUE(req.has_value());
    if (req) {
        EXPECT_EQ(req->l3[1], 0x08);
        Sent(*req);
    }
    return req;
}

void ExpectAttachRequest()
{
    const auto req = NextGmm();
    ASSERT_TRUE(req.has_value());
    EXPECT_EQ(req->l3[1], 0x01);
    EXPECT_EQ(State(), MMP_PIP);
}

TEST(GmmRau, RoutingAreaChangeUpdatesWithAForeignTlli)
{
    RunGmm([] {
        Registered();
        (void)Bodies(RR_MMPPROC_IND);
        GprsCell(kLai, 2);
        const auto req = NextGmm();
        ASSERT_TRUE(req.has_value());
        EXPECT_EQ(State(), MMP_PIP);
        EXPECT_EQ(Bodies(RR_MMPPROC_IND), (std::vector<Bytes>{{1}}));   // RR out of DRX meanwhile
        EXPECT_EQ(req->hdr.Action, MMP_ACTION_RAU);
        EXPECT_EQ(LastTlli(), 0x8A0B0C0Du);
        ExpectTsharkReadsTheSame({{"ROUTING AREA UPDATE REQUEST", Gsmtap::DtapUplink, req->l3,
                                   {{"gsm_a.dtap.msg_gmm_type", "0x08"}, {"gsm_a.gm.gmm.update_type", "0"},
                                    {"gsm_a.lac", "0x0002"}, {"gsm_a.gm.gmm.rac", "0x01"}}}});
        Sent(*req);
        EXPECT_TRUE(Timer(MMP_T3330_EXP));
        // Update result 0 with follow-on proceed (bit 4 of the half octet, TS 24.008
        // 10.5.5.17): an accept, not the result 8 that was refused.
        Dl(RauAccept(0x80, 2));
        EXPECT_EQ(State(), MMP_REG);
        EXPECT_FALSE(Timer(MMP_T3330_EXP));
        EXPECT_EQ(Bodies(RR_MMPPROC_IND), (std::vector<Bytes>{{0}}));
        EXPECT_EQ(RauStatuses().back(), MMP_STA_UPDATED);
        EXPECT_EQ(LastTlli(), 0xCA0B0C0Du);
        EXPECT_EQ(mmCtx[mmc_bench::kSim].mmsimIf.RAI[5], 2);
        EXPECT_TRUE(NoGmm(100));   // nothing to complete: no new P-TMSI
    });
}

// Five requests unanswered fail the update; RR, told of its start, is told of its end too.
TEST(GmmRau, FifthT3330ExpiryFailsTheUpdateAndEndsItForRr)
{
    RunGmm([] {
        Registered({}, 0x49);   // T3312 54 minutes: no periodic update in between
        (void)Bodies(RR_MMPPROC_IND);
        auto req = UpdateRequested(2);
        ASSERT_TRUE(req.has_value());
        for (int expiry = 1; expiry <= 5; ++expiry) {
            SCOPED_TRACE(expiry);
            EXPECT_TRUE(NoGmm(14900, 10));
            if (expiry < 5) {
                req = NextGmm(200);
                ASSERT_TRUE(req.has_value());
                EXPECT_EQ(req->l3[1], 0x08);
                Sent(*req);
            }
        }
        EXPECT_TRUE(NoGmm(1000));
        EXPECT_EQ(State(), MMP_REG);
        EXPECT_TRUE(Timer(MMP_T3311_EXP));
        const std::vector<Bytes> procInds = Bodies(RR_MMPPROC_IND);
        ASSERT_FALSE(procInds.empty());
        EXPECT_EQ(procInds.front(), Bytes{1});
        EXPECT_EQ(procInds.back(), Bytes{0});
    });
}

TEST(GmmRau, PeriodicUpdateWhenT3312Expires)
{
    RunGmm([] {
        Registered(kStandbyTimers);
        EXPECT_TRUE(Timer(MMP_T3312_EXP));
        EXPECT_TRUE(NoGmm(59000, 100));
        const auto req = NextGmm(2000);
        ASSERT_TRUE(req.has_value());
        ExpectTsharkReadsTheSame({{"ROUTING AREA UPDATE REQUEST (periodic)", Gsmtap::DtapUplink, req->l3,
                                   {{"gsm_a.dtap.msg_gmm_type", "0x08"}, {"gsm_a.gm.gmm.update_type", "3"}}}});
    });
}

// Cause 10, implicitly detached: the P-TMSI goes and the MS attaches at once, by IMSI.
TEST(GmmRau, RejectCause10DeletesThePTmsiAndAttaches)
{
    RunGmm([] {
        Registered();
        ASSERT_TRUE(UpdateRequested(2).has_value());
        Dl({0x08, 0x0B, 10, 0x00});
        EXPECT_EQ(State(), MMP_PIP);
        const auto att = NextGmm();
        ASSERT_TRUE(att.has_value());
        EXPECT_EQ(Bytes(mmCtx[0].mmsimIf.PTmsi, mmCtx[0].mmsimIf.PTmsi + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
        ExpectTsharkReadsTheSame({{"ATTACH REQUEST after cause 10", Gsmtap::DtapUplink, att->l3,
                                   {{"gsm_a.dtap.msg_gmm_type", "0x01"}, {"e212.imsi", "262010123456789"}}}});
    });
}

// An attach accept without P-TMSI leaves nothing to update with: the routing area change
// attaches again by IMSI instead of stopping the system.
TEST(GmmRau, WithoutPTmsiTheRoutingAreaChangeAttachesAgain)
{
    RunGmm([] {
        ASSERT_TRUE(AttachSent());
        Dl(AttachAccept(0x01, false));
        EXPECT_EQ(State(), MMP_REG);
        GprsCell(kLai, 2);
        ExpectAttachRequest();
    });
}

// The N-PDU numbers the network received go to SNDCP, and SNDCP's own back in the complete.
TEST(GmmRau, NpduNumbersAreExchangedWithSndcp)
{
    RunGmm([] {
        Registered();
        ASSERT_TRUE(UpdateRequested(2).has_value());
        // Receive N-PDU number list (10.5.5.11): NSAPI 5, number 0x12.
        Dl(RauAccept(0x00, 2, {0x26, 0x02, 0x51, 0x20}));
        const auto ind = mmc_bench::Next(MMP_SEQUENCE_IND, 100);
        ASSERT_TRUE(ind.has_value());
        ASSERT_GE(ind->body.size(), 4u);
        EXPECT_EQ(ind->body[1], 1);      // one item
        EXPECT_EQ(ind->body[2], 5);      // NSAPI
        EXPECT_EQ(ind->body[3], 0x12);   // its number
        Bytes rsp(sizeof(mmp_SequenceRsp_t), 0);
        rsp[0] = 1;
        rsp[1] = 5;
        rsp[2] = 0x34;
        task_bench::Post(ind->body[0], MMP_SEQUENCE_RSP, 0, rsp);
        const auto complete = NextGmm();
        ASSERT_TRUE(complete.has_value());
        EXPECT_EQ(complete->l3, (Bytes{0x08, 0x0A, 0x26, 0x02, 0x53, 0x40}));
        EXPECT_EQ(State(), MMP_REG);
    });
}

// The network repeats its accept (T3350) while no complete reached it: a registered MS answers
// the repetition with the complete again; an accept of another routing area stays out of place.
TEST(GmmRau, ARepeatedAcceptIsAnsweredWithTheCompleteAgain)
{
    RunGmm([] {
        Registered();
        ASSERT_TRUE(UpdateRequested(2).has_value());
        const Bytes newPtmsi{0x18, 0x05, 0xF4, 0x11, 0x22, 0x33, 0x44};
        const Bytes complete{0x08, 0x0A};
        // The accept, then two repetitions of it: each gets the complete.
        for (int accept = 0; accept < 3; ++accept) {
            Dl(RauAccept(0x00, 2, newPtmsi));
            const auto sent = NextGmm();
            ASSERT_TRUE(sent.has_value());
            EXPECT_EQ(sent->l3, complete);
            Sent(*sent);
            EXPECT_EQ(State(), MMP_REG);
        }
        EXPECT_EQ(Bytes(mmCtx[0].mmsimIf.PTmsi, mmCtx[0].mmsimIf.PTmsi + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
        Dl(RauAccept(0x00, 3, newPtmsi));
        const auto status = NextGmm();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->l3, (Bytes{0x08, 0x20, 98}));
        EXPECT_EQ(mmCtx[mmc_bench::kSim].mmsimIf.RAI[5], 2);
    });
}

// RLU deleted the message before it went (a released TBF, a cell change): GMM sends it again,
// and only the repetition's report settles it.
struct DeletedCase {
    const char* what;
    std::optional<Uplink> (*send)();   // brings GMM to send the message
    u8 type;                           // its GMM message type
    u8 state;                          // GMM's state once the repetition went
};
const DeletedCase kDeletedCases[] = {
    {"ATTACH COMPLETE",
     [] {
         Start();
         GprsCell(kLai);
         Post(MMP_ATTACH_REQ, {1});
         if (auto req = NextGmm()) { Sent(*req); }
         Dl(AttachAccept());
         return NextGmm();
     },
     0x03, MMP_REG},
    {"ROUTING AREA UPDATE COMPLETE",
     [] {
         Registered();
         (void)UpdateRequested(2);
         Dl(RauAccept(0x00, 2, {0x18, 0x05, 0xF4, 0x11, 0x22, 0x33, 0x44}));
         return NextGmm();
     },
     0x0A, MMP_REG},
    {"power-off DETACH REQUEST",
     [] {
         Registered();
         Post(mmc_bench::kStkStopReq, {1});
         return NextGmm();
     },
     0x05, MMP_NULL},
};

TEST(GmmSynch, AMessageRluDeletedIsSentAgain)
{
    for (const DeletedCase& c : kDeletedCases) {
        SCOPED_TRACE(c.what);
        static const DeletedCase* s_case;
        s_case = &c;
        RunGmm([] {
            const DeletedCase& c = *s_case;
            const auto first = c.send();
            ASSERT_TRUE(first.has_value());
            ASSERT_EQ(first->l3[1], c.type);
            Deleted(*first);
            for (const Bytes& cnf : Bodies(mmc_bench::kStkStopCnf)) {
                EXPECT_EQ(cnf[0] & API_STOP_MM_PS, 0) << "a deleted detach is no detach";
            }
            const auto again = NextGmm(500);
            ASSERT_TRUE(again.has_value()) << "not sent again";
            EXPECT_EQ(again->l3, first->l3);
            EXPECT_NE(again->hdr.Ref, first->hdr.Ref);
            Sent(*again);
            EXPECT_EQ(State(), c.state);
            EXPECT_TRUE(NoGmm(1000, 50));
        });
    }
}

// A repeated accept that lists the network's receive N-PDU numbers is answered as the first one
// was: SNDCP gives its numbers again, and the complete carries them. With a P-TMSI or without
// one (the numbers alone made the complete due), it is no message out of place.
TEST(GmmRau, ARepeatedAcceptWithNpduNumbersGetsSndcpsNumbersAgain)
{
    for (const bool withPtmsi : {true, false}) {
        SCOPED_TRACE(withPtmsi ? "with a new P-TMSI" : "without a P-TMSI");
        static bool s_withPtmsi;
        s_withPtmsi = withPtmsi;
        RunGmm([] {
            Registered();
            ASSERT_TRUE(UpdateRequested(2).has_value());
            // Receive N-PDU number list (10.5.5.11): NSAPI 5, number 0x12.
            Bytes extra = s_withPtmsi ? Bytes{0x18, 0x05, 0xF4, 0x11, 0x22, 0x33, 0x44} : Bytes{};
            extra.insert(extra.end(), {0x26, 0x02, 0x51, 0x20});
            for (const u8 snNumber : {0x34, 0x35}) {
                Dl(RauAccept(0x00, 2, extra));
                const auto ind = mmc_bench::Next(MMP_SEQUENCE_IND, 100);
                ASSERT_TRUE(ind.has_value());
                ASSERT_GE(ind->body.size(), 4u);
                EXPECT_EQ(ind->body[3], 0x12);
                Bytes rsp(sizeof(mmp_SequenceRsp_t), 0);
                rsp[0] = 1;
                rsp[1] = 5;
                rsp[2] = snNumber;
                task_bench::Post(ind->body[0], MMP_SEQUENCE_RSP, 0, rsp);
                const auto complete = NextGmm();
                ASSERT_TRUE(complete.has_value());
                EXPECT_EQ(complete->l3, (Bytes{0x08, 0x0A, 0x26, 0x02, 0x53, static_cast<u8>(snNumber << 4)}));
                Sent(*complete);
                EXPECT_EQ(State(), MMP_REG);
            }
        });
    }
}

TEST(GmmDetach, PowerOffIsSentOnceAndConfirmed)
{
    RunGmm([] {
        Registered();
        Post(mmc_bench::kStkStopReq, {1});
        const auto req = NextGmm();
        ASSERT_TRUE(req.has_value());
        EXPECT_TRUE(Timer(MMP_T3321_EXP));
        // tshark reads the detach type with the network's values here: bits 1-3 only; the
        // power-off bit (bit 4, TS 24.008 10.5.5.5) is checked on the octet.
        ExpectTsharkReadsTheSame({{"DETACH REQUEST (power off)", Gsmtap::DtapUplink, req->l3,
                                   {{"gsm_a.dtap.msg_gmm_type", "0x05"}, {"gsm_a.gm.gmm.type_of_detach", "1"}}}});
        EXPECT_EQ(req->l3[2] & 0x0F, 0x09);
        Sent(*req);
        EXPECT_EQ(State(), MMP_NULL);
        const std::vector<Bytes> cnf = Bodies(mmc_bench::kStkStopCnf);
        ASSERT_FALSE(cnf.empty());
        EXPECT_EQ(cnf.back()[0], API_STOP_MM_PS);
        EXPECT_TRUE(NoGmm(20000, 100));
    });
}

// Registered for GPRS in network mode II and attached on the CS side in a cell with the attach
// flag: a switch-off has two detaches to make, one per machine.
void RegisteredInBothDomains(const Bytes& imsi = mmc_bench::kImsiOrdinary)
{
    Registered({}, 0x21, imsi);
    GprsCell(kLai, 1, kNmoII, kGprsServ, 20, 1);
    ASSERT_EQ(mmc_Fsm[mmc_bench::kSim].CurState, MMC_STATE_BYTE_IDLE);
    ASSERT_NE(mmCtx[mmc_bench::kSim].mmcCtx.Flags & MMC_FLAG_ATTACHED, 0);
    mmc_bench::Forget();
}

// One stop confirmation from each machine, the last within `limitMs`; both machines then idle.
void ExpectBothConfirmed(u32 limitMs)
{
    std::vector<u8> cnf;
    while (auto got = mmc_bench::Next(mmc_bench::kStkStopCnf, limitMs, 10)) { cnf.push_back(got->At(0)); }
    std::sort(cnf.begin(), cnf.end());
    EXPECT_EQ(cnf, (std::vector<u8>{API_STOP_MM_CS, API_STOP_MM_PS}));
    EXPECT_EQ(State(), MMP_NULL);
    EXPECT_EQ(mmc_bench::State(), MMC_NULL);
}

// The device waits 5 s for the stack's stop. Whatever the radio does, both machines confirm it
// within the switch-off's 4 s, after trying that long.
void ExpectBothConfirmedAtTheSwitchOffsEnd()
{
    EXPECT_FALSE(mmc_bench::Next(mmc_bench::kStkStopCnf, 3800, 50).has_value()) << "gave up early";
    ExpectBothConfirmed(400);
}

// The GPRS machine holds the CS side (its IDENTITY RESPONSE waits for the uplink) when the
// switch-off comes: its power-off detach is never sent either. It ends with the switch-off's
// time, and the CS side, whose time is then over, confirms without an IMSI detach. A test SIM
// (a test network's, MCC 001) keeps its packet resources at a detach's end, but not the CS side
// waiting.
TEST(GmmDetach, PowerOffDetachNeverSentEndsWithinTheSwitchOffsTime)
{
    for (const Bytes* imsi : {&mmc_bench::kImsiOrdinary, &mmc_bench::kImsiTest}) {
        SCOPED_TRACE(imsi == &mmc_bench::kImsiTest ? "a test SIM" : "an ordinary SIM");
        static const Bytes* s_imsi;
        s_imsi = imsi;
        RunGmm([] {
            RegisteredInBothDomains(*s_imsi);
            Dl({0x08, 0x15, 0x01});   // IDENTITY REQUEST for the IMSI
            ASSERT_TRUE(NextGmm().has_value());
            ASSERT_NE(mmCtx[mmc_bench::kSim].mmActif & MM_ACTIF_MMP, 0);
            Post(mmc_bench::kStkStopReq, {1});
            const auto req = NextGmm();
            ASSERT_TRUE(req.has_value());
            EXPECT_EQ(req->l3[1], 0x05);
            ExpectBothConfirmedAtTheSwitchOffsEnd();
            EXPECT_FALSE(mmc_bench::Next(RR_CONNECT_REQ, 100).has_value()) << "no IMSI detach after the time";
        });
    }
}

// The CS side detaches first and RR never gets it a channel: its IMSI detach ends at half the
// switch-off's time, which the attached GPRS side kept for its power-off detach. That one goes
// out, so the network does not keep the GPRS context of a module that is gone, and both stops
// are confirmed within the switch-off's 4 s.
TEST(GmmDetach, ImsiDetachWithoutAChannelLeavesTheGprsDetachItsShare)
{
    RunGmm([] {
        RegisteredInBothDomains();
        Post(mmc_bench::kStkStopReq, {1});
        ASSERT_TRUE(mmc_bench::Next(RR_CONNECT_REQ).has_value());
        EXPECT_TRUE(NoGmm(1800, 50)) << "the IMSI detach keeps its own half";
        const auto req = NextGmm(400, 10);
        ASSERT_TRUE(req.has_value()) << "no DETACH REQUEST in the GPRS side's share";
        EXPECT_EQ(req->l3[1], 0x05);
        EXPECT_EQ(req->l3[2] & 0x0F, 0x09);
        Sent(*req);
        ExpectBothConfirmed(100);
    });
}

// Each machine's stop confirmation says what became of its detach: none owed, sent, acknowledged
// by the network, or owed and not sent. The device's trace and its caller go by it.
struct StopResultCase {
    const char* what;
    void (*scenario)();
    u8 imsi, gprs;   // API_DETACH_ of the CS and GPRS confirmations
};
const StopResultCase kStopResults[] = {
    {"power-off detach sent, no IMSI detach owed in a cell without the attach flag",
     [] {
         Registered();
         Post(mmc_bench::kStkStopReq, {1});
         if (auto req = NextGmm()) { Sent(*req); }
     },
     API_DETACH_NONE, API_DETACH_SENT},
    {"detach of a stop acknowledged by the network",
     [] {
         Registered();
         Post(mmc_bench::kStkStopReq, {0});
         if (auto req = NextGmm()) { Sent(*req); }
         Dl({0x08, 0x06, 0x00});
     },
     API_DETACH_NONE, API_DETACH_ACKED},
    {"power-off detach RLU deletes each time it is sent",
     [] {
         Registered();
         Post(mmc_bench::kStkStopReq, {1});
         while (auto req = NextGmm(200)) { Deleted(*req); }
     },
     API_DETACH_NONE, API_DETACH_NOT_SENT},
    {"IMSI detach without a channel, power-off detach sent",
     [] {
         RegisteredInBothDomains();
         Post(mmc_bench::kStkStopReq, {1});
         if (auto req = NextGmm(2500, 10)) { Sent(*req); }
     },
     API_DETACH_NOT_SENT, API_DETACH_SENT},
    {"IMSI detach on its own connection, power-off detach sent",
     [] {
         RegisteredInBothDomains();
         Post(mmc_bench::kStkStopReq, {1});
         if (!mmc_bench::Next(RR_CONNECT_REQ).has_value()) { return; }
         mmc_bench::ConnectCnf();
         mmc_bench::ReleaseInd();
         if (auto req = NextGmm(2500, 10)) { Sent(*req); }
     },
     API_DETACH_SENT, API_DETACH_SENT},
};

TEST(GmmDetach, StopConfirmationsSayWhatBecameOfTheDetaches)
{
    for (const StopResultCase& c : kStopResults) {
        SCOPED_TRACE(c.what);
        static const StopResultCase* s_case;
        s_case = &c;
        RunGmm([] {
            const StopResultCase& c = *s_case;
            c.scenario();
            u8 imsi = 0xFF, gprs = 0xFF;
            while (auto got = mmc_bench::Next(mmc_bench::kStkStopCnf, 4000, 10)) {
                if (got->At(0) & API_STOP_MM_CS) { imsi = got->At(1); }
                if (got->At(0) & API_STOP_MM_PS) { gprs = got->At(2); }
                if (imsi != 0xFF && gprs != 0xFF) { break; }
            }
            EXPECT_EQ(imsi, c.imsi);
            EXPECT_EQ(gprs, c.gprs);
            // Started again into an idle CS machine, which lets go of the record a downlink
            // message after its stop was decoded into.
            mmc_bench::StartStack();
            GprsCell(kLai);
        });
    }
}

// IMSI attached in a cell of network mode II, GMM attaching: the switch-off, which GMM takes
// first; its power-off detach, not yet sent.
std::optional<Uplink> SwitchedOffWhileAttaching()
{
    Start();
    GprsCell(kLai);
    GprsCell(kLai, 1, kNmoII, kGprsServ, 20, 1);
    EXPECT_EQ(mmc_bench::State(), MMC_IDLE);
    EXPECT_NE(mmCtx[mmc_bench::kSim].mmcCtx.Flags & MMC_FLAG_ATTACHED, 0);
    Post(MMP_ATTACH_REQ, {1});
    const auto attach = NextGmm();
    if (!attach.has_value()) { return std::nullopt; }
    Sent(*attach);
    mmc_bench::Forget();
    Post(mmc_bench::kStkStopReq, {1});
    auto req = NextGmm();
    if (req.has_value()) {
        EXPECT_EQ(req->l3[1], 0x05);
        EXPECT_EQ(req->l3[2] & 0x0F, 0x09);   // GPRS detach, power switched off
    }
    return req;
}

// Attached on the CS side and attaching to GPRS (a module just powered on) when the switch-off
// comes: GMM, busy with its attach, takes the stop first and sends its power-off detach. The cell
// is still there for the CS side, which then sends its own IMSI detach: the network is not left
// paging a module that is gone.
TEST(GmmDetach, PowerOffDetachDuringTheAttachLeavesTheCellToTheImsiDetach)
{
    RunGmm([] {
        const auto req = SwitchedOffWhileAttaching();
        ASSERT_TRUE(req.has_value());
        Sent(*req);
        const auto detach = mmc_bench::Next(RR_CONNECT_REQ, 500);
        ASSERT_TRUE(detach.has_value()) << "the CS side confirmed its stop without an IMSI detach";
        ExpectTsharkReadsTheSame({{"IMSI DETACH INDICATION", Gsmtap::DtapUplink, mmc_bench::L3(*detach),
                                   {{"gsm_a.dtap.msg_mm_type", "0x01"}}}});
        mmc_bench::ConnectCnf();
        mmc_bench::ReleaseInd();
        ExpectBothConfirmed(100);
    });
}

// The application asks for an SMS while the power-off detach, taken first by the busy GPRS
// machine, waits for its transmission: the request is refused and the detach is not made to give
// way to it (it was aborted, and the network kept the GPRS context of a module that was gone).
TEST(GmmDetach, ACsRequestDuringThePowerOffDetachDoesNotAbortIt)
{
    RunGmm([] {
        const auto req = SwitchedOffWhileAttaching();
        ASSERT_TRUE(req.has_value());
        mmc_bench::PostMm(MM_ESTAB_REQ, {0x09, MM_CALL_SMS});
        task_bench::Sleep(10);
        EXPECT_EQ(State(), MMP_PIP) << "the power-off detach gave way";
        EXPECT_TRUE(Timer(MMP_T3321_EXP));
        Sent(*req);
        ASSERT_TRUE(mmc_bench::Next(RR_CONNECT_REQ, 500).has_value()) << "the IMSI detach";
        mmc_bench::ConnectCnf();
        mmc_bench::ReleaseInd();
        // Refused or released, as the request's turn finds the CS machine.
        const auto told = task_bench::WaitFor(
            [](const task_bench::Got& g) { return (g.id == MM_ESTAB_ERR || g.id == MM_RELEASE_IND) && g.At(0) == 0x09; }, 500);
        EXPECT_TRUE(told.has_value()) << "the SMS entity is left waiting";
        EXPECT_FALSE(mmc_bench::Next(RR_CONNECT_REQ, 200).has_value()) << "a connection for the SMS";
        ExpectBothConfirmed(100);
    });
}

// A switch-off while a routing area update waits for its accept: the update is given up and
// the power-off detach still goes, as during an attach; a stop without power-off ends locally.
TEST(GmmDetach, SwitchOffDuringAnUpdateStillSendsThePowerOffDetach)
{
    RunGmm([] {
        Registered({}, 0x49);
        ASSERT_TRUE(UpdateRequested(2).has_value());
        ASSERT_TRUE(Timer(MMP_T3330_EXP));
        Post(mmc_bench::kStkStopReq, {1});
        const auto req = NextGmm();
        ASSERT_TRUE(req.has_value()) << "the update's end took the detach with it";
        EXPECT_EQ(req->l3[1], 0x05);
        EXPECT_EQ(req->l3[2] & 0x0F, 0x09);
        EXPECT_FALSE(Timer(MMP_T3330_EXP));
        Sent(*req);
        ExpectBothConfirmed(100);
    });
    RunGmm([] {
        Registered({}, 0x49);
        ASSERT_TRUE(UpdateRequested(2).has_value());
        Post(mmc_bench::kStkStopReq, {0});
        EXPECT_TRUE(NoGmm(500));
        ExpectBothConfirmed(100);
    });
}

TEST(GmmDetach, UserDetachRepeatsWithT3321UntilAccepted)
{
    RunGmm([] {
        Registered();
        Post(MMP_DETACH_REQ, {1});
        auto req = NextGmm();
        ASSERT_TRUE(req.has_value());
        ExpectTsharkReadsTheSame({{"DETACH REQUEST (GPRS)", Gsmtap::DtapUplink, req->l3,
                                   {{"gsm_a.dtap.msg_gmm_type", "0x05"}, {"gsm_a.gm.gmm.type_of_detach", "1"}}}});
        EXPECT_EQ(req->l3[2] & 0x0F, 0x01);   // GPRS detach, no power-off
        Sent(*req);
        EXPECT_TRUE(NoGmm(14900, 10));
        req = NextGmm(300);
        ASSERT_TRUE(req.has_value());
        EXPECT_EQ(req->l3[1], 0x05);
        Sent(*req);
        (void)RauStatuses();
        Dl({0x08, 0x06, 0x00});
        EXPECT_EQ(State(), MMP_NULL);
        EXPECT_EQ(RauStatuses(), (std::vector<u8>{MMP_STA_DETACHED}));
        EXPECT_FALSE(Timer(MMP_T3321_EXP));
    });
}

// The network detaches the IMSI only; in network mode I the MS answers and registers it again
// with a combined update.
TEST(GmmDetach, NetworkImsiDetachInModeIIsAnsweredThenCombinedUpdate)
{
    RunGmm([] {
        Start();
        GprsCell(kLai, 1, kNmoI);
        AttachToReg(AttachAccept(0x03));
        Dl({0x08, 0x05, 0x03});
        const auto acc = NextGmm();
        ASSERT_TRUE(acc.has_value());
        EXPECT_EQ(acc->l3, (Bytes{0x08, 0x06}));
        Sent(*acc);
        const auto rau = NextGmm();
        ASSERT_TRUE(rau.has_value());
        ExpectTsharkReadsTheSame({{"ROUTING AREA UPDATE REQUEST (IMSI attach)", Gsmtap::DtapUplink, rau->l3,
                                   {{"gsm_a.dtap.msg_gmm_type", "0x08"}, {"gsm_a.gm.gmm.update_type", "2"}}}});
        EXPECT_EQ(State(), MMP_PIP);
    });
}

TEST(GmmDetach, NetworkReattachRequiredIsAnsweredThenAttach)
{
    RunGmm([] {
        Registered();
        Dl({0x08, 0x05, 0x01});
        const auto acc = NextGmm();
        ASSERT_TRUE(acc.has_value());
        EXPECT_EQ(acc->l3, (Bytes{0x08, 0x06}));
        const auto att = NextGmm();
        ASSERT_TRUE(att.has_value());
        EXPECT_EQ(att->l3[1], 0x01);
        EXPECT_EQ(RauStatuses().back(), MMP_STA_NOT_UPDATED);
    });
}

// A network detach without re-attach leaves the machine in NDET, and the report of the DETACH
// ACCEPT does not end it. What ends it: a cell, an abort or RR's suspension (back to NULL, GPRS
// still asked of RR); the user's attach request (an attach at once); a detach request or
// power-off (a local end, nothing sent).
struct NdetExit {
    const char* what;
    void (*step)();
    u8 state;
    bool attaches;
    bool confirmsStop;   // GPRS's part of the stop confirmed to the stack interface task
};
const NdetExit kNdetExits[] = {
    {"a cell indication", [] { GprsCell(kLai); }, MMP_NULL, false, false},
    {"an abort", [] { Post(MMP_ABORT_PROC, {}); }, MMP_NULL, false, false},
    {"RR's suspension", [] { Post(RR_SUSPEND_REQ, {}); }, MMP_NULL, false, false},
    {"the user's attach request", [] { Post(MMP_ATTACH_REQ, {1}); }, MMP_PIP, true, false},
    {"the user's detach request", [] { Post(MMP_DETACH_REQ, {1}); }, MMP_NULL, false, false},
    {"power-off", [] { Post(mmc_bench::kStkStopReq, {1}); }, MMP_NULL, false, true},
};

TEST(GmmDetach, NetworkDetachWithoutReattachWaitsInNdetUntilMovedOn)
{
    for (const NdetExit& c : kNdetExits) {
        SCOPED_TRACE(c.what);
        static const NdetExit* s_case;
        s_case = &c;
        RunGmm([] {
            const NdetExit& c = *s_case;
            Registered();
            (void)RauStatuses();
            Dl({0x08, 0x05, 0x02});   // re-attach not required, no cause
            const auto acc = NextGmm();
            ASSERT_TRUE(acc.has_value());
            EXPECT_EQ(acc->l3, (Bytes{0x08, 0x06}));
            Sent(*acc);
            EXPECT_EQ(State(), MMP_NDET);
            EXPECT_EQ(RauStatuses(), (std::vector<u8>{MMP_STA_NWK_DETACHED}));
            c.step();
            EXPECT_EQ(State(), c.state);
            if (c.attaches) {
                const auto att = NextGmm();
                ASSERT_TRUE(att.has_value());
                EXPECT_EQ(att->l3[1], 0x01);
            } else {
                EXPECT_TRUE(NoGmm(20000, 100));
            }
            if (c.confirmsStop) {
                const std::vector<Bytes> cnf = Bodies(mmc_bench::kStkStopCnf);
                EXPECT_NE(std::find_if(cnf.begin(), cnf.end(), [](const Bytes& b) { return b[0] == API_STOP_MM_PS; }),
                          cnf.end());
            }
        });
    }
}

struct ReadyCase {
    const char* what;
    Bytes ie;                      // the accept's READY timer IE
    std::vector<u8> commands;      // RLU_TREADY_REQ commands
    bool active;                   // TActive of the first
    bool ready;                    // READY after the accept
    bool t3312;
};
const ReadyCase kReadyCases[] = {
    {"deactivated (unit 7): READY for good, no T3312", {0x17, 0xE0}, {1}, false, true, false},
    {"0: STANDBY at once, T3312 runs", {0x17, 0x00}, {1, 2}, true, false, true},
    {"10 s: READY until RLU says it expired", {0x17, 0x05}, {1}, true, false, false},
};

TEST(GmmReady, TimerValuesGoToRluAsCommands)
{
    for (const ReadyCase& c : kReadyCases) {
        SCOPED_TRACE(c.what);
        static const ReadyCase* s_case;
        s_case = &c;
        RunGmm([] {
            const ReadyCase& c = *s_case;
            Start();
            GprsCell(kLai);
            (void)ReadyCommands();
            Bytes acc = AttachAccept(0x01, true, {}, c.ie);
            acc[3] = 0x21;
            AttachToReg(acc);
            const std::vector<rlu_TReadyReq_t> cmds = ReadyCommands();
            ASSERT_EQ(cmds.size(), c.commands.size());
            for (size_t i = 0; i < cmds.size(); ++i) { EXPECT_EQ(cmds[i].Cmd, c.commands[i]); }
            EXPECT_EQ(cmds[0].TActive != 0, c.active);
            EXPECT_EQ((mmCtx[0].mmpCtx.Flags & MMP_FLAG_READY) != 0, c.ready);
            EXPECT_EQ(Timer(MMP_T3312_EXP), c.t3312);
            // RLU's reports move the state where the timer runs at all.
            Post(RLU_TREADY_IND, {0});
            EXPECT_EQ(Timer(MMP_T3312_EXP), c.t3312 && c.commands.size() > 1 ? true : false);
            Post(RLU_TREADY_IND, {1});
            if (c.ie[1] == 0x05) {
                EXPECT_TRUE(Timer(MMP_T3312_EXP));
                EXPECT_EQ(mmCtx[0].mmpCtx.Flags & MMP_FLAG_READY, 0);
            }
            if (c.ie[1] == 0xE0) { EXPECT_FALSE(Timer(MMP_T3312_EXP)); }
            // Leaving the registration clears it: command 3.
            Post(MMP_DETACH_REQ, {1});
            const auto det = NextGmm();
            ASSERT_TRUE(det.has_value());
            Dl({0x08, 0x06, 0x00});
            const std::vector<rlu_TReadyReq_t> end = ReadyCommands();
            ASSERT_FALSE(end.empty());
            EXPECT_EQ(end.back().Cmd, 3);
        });
    }
}

// A cell indication announcing GPRS as pending parks the machine; the next one without it
// brings it back where it was, without entry actions, and the T3312 expiry that came meanwhile
// runs then.
TEST(GmmPend, PendReturnsToTheStateLeftAndRunsTheDeferredExpiry)
{
    RunGmm([] {
        Registered(kStandbyTimers);
        GprsCell(kLai, 1, kNmoII, kGprsServ | 0x40);
        EXPECT_EQ(State(), MMP_PEND);
        EXPECT_TRUE(NoGmm(65000, 100));   // T3312 expired, deferred
        mmc_bench::Forget();
        GprsCell(kLai, 1);
        const auto rau = NextGmm();
        ASSERT_TRUE(rau.has_value());
        EXPECT_EQ(rau->l3[1], 0x08);
        EXPECT_EQ(rau->l3[2] & 0x07, MMP_RAU_PERIODIC);
        // REG's entry actions did not run again: no READY clearing on the way back.
        EXPECT_TRUE(ReadyCommands().empty());
    });
}

// A GMM timer expiring during PEND runs after it, from the state PEND went back to.
TEST(GmmPend, AnExpiryDuringPendRunsAfterIt)
{
    RunGmm([] {
        ASSERT_TRUE(AttachSent());
        Dl({0x08, 0x04, 17});   // a failed attempt: DREG with T3311
        EXPECT_EQ(State(), MMP_DREG);
        GprsCell(kLai, 1, kNmoII, kGprsServ | 0x40);
        EXPECT_EQ(State(), MMP_PEND);
        task_bench::Sleep(16000);   // T3311 expired, deferred
        EXPECT_TRUE(NoGmm(10));
        GprsCell(kLai, 1);
        ExpectAttachRequest();
    });
}

// Two GMM timers expiring during PEND run after it in the order they expired. A routing area
// update waits for its answer with T3330 (15 s) while T3312 runs in STANDBY. T3330's expiry
// repeats the request and counts the repetition; T3312's starts the update afresh with the
// count cleared. A repetition restarts T3312, which voids T3312's older expiry; a fresh start
// voids T3330's older expiry, which would otherwise send the fresh request twice. Either order
// taken the wrong way round shows in the requests sent and the count left.
struct PendOrderCase {
    const char* what;
    u8 t3312;          // the accept's periodic update timer
    size_t requests;   // ROUTING AREA UPDATE REQUESTs after PEND
    u8 count;          // T3330 repetitions counted at the end
};
const PendOrderCase kPendOrderCases[] = {
    {"T3330 (15 s) before T3312 (1 min): one repetition", 0x21, 1, 1},
    {"T3312 (10 s) before T3330 (15 s): a fresh start, T3330's old expiry void", 0x05, 1, 0},
};

TEST(GmmPend, ExpiriesDuringPendRunAfterItInTheirOrder)
{
    for (const PendOrderCase& c : kPendOrderCases) {
        SCOPED_TRACE(c.what);
        static const PendOrderCase* s_case;
        s_case = &c;
        RunGmm([] {
            const PendOrderCase& c = *s_case;
            Registered(kStandbyTimers, c.t3312);
            ASSERT_TRUE(UpdateRequested(2).has_value());
            ASSERT_TRUE(Timer(MMP_T3330_EXP));
            ASSERT_TRUE(Timer(MMP_T3312_EXP));
            GprsCell(kLai, 2, kNmoII, kGprsServ | 0x40);
            EXPECT_EQ(State(), MMP_PEND);
            EXPECT_TRUE(NoGmm(65000, 100));   // both expired meanwhile, deferred
            GprsCell(kLai, 2);
            for (size_t i = 0; i < c.requests; ++i) {
                const auto rau = NextGmm();
                ASSERT_TRUE(rau.has_value());
                EXPECT_EQ(rau->l3[1], 0x08);
                EXPECT_EQ(rau->l3[2] & 0x07, MMP_RAU_RA);
            }
            EXPECT_TRUE(NoGmm(100));
            EXPECT_EQ(State(), MMP_PIP);
            EXPECT_EQ(mmCtx[0].mmpCtx.TimExpCnt, c.count);
            EXPECT_TRUE(Timer(MMP_T3312_EXP));
        });
    }
}

// T3310 expiring during PEND while the attach waits for its answer: PEND ends on a cell of
// another routing area, which starts the attach afresh with the count cleared; the old expiry,
// run after PEND, is void and neither sends the fresh request twice nor counts a repetition.
TEST(GmmPend, AFreshAttachVoidsAnOldT3310Expiry)
{
    RunGmm([] {
        ASSERT_TRUE(AttachSent());
        ASSERT_TRUE(Timer(MMP_T3310_EXP));
        GprsCell(kLai, 1, kNmoII, kGprsServ | 0x40);
        EXPECT_EQ(State(), MMP_PEND);
        EXPECT_TRUE(NoGmm(16000, 100));   // T3310 expired, deferred
        GprsCell(kLai, 2);
        ExpectAttachRequest();
        EXPECT_TRUE(NoGmm(1000)) << "one request for the fresh attach";
        EXPECT_EQ(mmCtx[0].mmpCtx.TimExpCnt, 0);
    });
}

// The same for an update: T3330 expiring during PEND, PEND ended by a cell of yet another
// routing area, which starts the update afresh; the old expiry is void.
TEST(GmmPend, AFreshUpdateVoidsAnOldT3330Expiry)
{
    RunGmm([] {
        Registered({}, 0x49);
        ASSERT_TRUE(UpdateRequested(2).has_value());
        ASSERT_TRUE(Timer(MMP_T3330_EXP));
        GprsCell(kLai, 2, kNmoII, kGprsServ | 0x40);
        EXPECT_EQ(State(), MMP_PEND);
        EXPECT_TRUE(NoGmm(16000, 100));   // T3330 expired, deferred
        GprsCell(kLai, 3);
        const auto rau = NextGmm();
        ASSERT_TRUE(rau.has_value());
        EXPECT_EQ(rau->l3[1], 0x08);
        EXPECT_TRUE(NoGmm(1000)) << "one request for the fresh update";
        EXPECT_EQ(mmCtx[0].mmpCtx.TimExpCnt, 0);
    });
}

// T3312 expiring during PEND while an update waits for its answer, then stopped there as the
// READY timer starts: the expiry, run after PEND, is void and starts no second update.
TEST(GmmPend, AT3312StoppedDuringPendLeavesItsExpiryVoid)
{
    RunGmm([] {
        Registered({}, 0x05);          // T3312 10 s, READY timer 44 s
        Post(RLU_TREADY_IND, {1});     // READY expired: STANDBY, T3312 runs
        ASSERT_TRUE(Timer(MMP_T3312_EXP));
        ASSERT_TRUE(UpdateRequested(2).has_value());
        GprsCell(kLai, 2, kNmoII, kGprsServ | 0x40);
        EXPECT_EQ(State(), MMP_PEND);
        EXPECT_TRUE(NoGmm(11000, 100));   // T3312 expired, deferred
        Post(RLU_TREADY_IND, {0});        // READY started: T3312 stopped
        EXPECT_FALSE(Timer(MMP_T3312_EXP));
        GprsCell(kLai, 2);
        EXPECT_EQ(State(), MMP_PIP);
        EXPECT_TRUE(NoGmm(1000)) << "no second update on the stale expiry";
    });
}

// An attach request while RR has suspended GPRS is only remembered; the next cell starts it.
TEST(GmmPend, AttachRequestInNullWhileSuspendedOnlyRecordsTheWish)
{
    RunGmm([] {
        Start();
        GprsCell(kLai);
        Post(RR_SUSPEND_REQ, {});
        (void)Bodies(RR_GPRS_REQ);
        Post(MMP_ATTACH_REQ, {1});
        EXPECT_EQ(State(), MMP_NULL);
        EXPECT_TRUE(NoGmm(500));
        const std::vector<Bytes> gprs = Bodies(RR_GPRS_REQ);
        ASSERT_EQ(gprs.size(), 1u);
        EXPECT_EQ(gprs[0][0], 1);
        GprsCell(kLai);
        EXPECT_TRUE(NextGmm().has_value());
        EXPECT_EQ(State(), MMP_PIP);
    });
}

// SM withdrawing a request that does not wait changes nothing and frees nothing.
TEST(GmmPend, WithdrawingARequestThatDoesNotWaitDoesNothing)
{
    RunGmm([] {
        Start();
        void* own = task_bench::NewMessage(MMP_DATA_REQ, 0, {0});
        const u32 ptr = static_cast<u32>(reinterpret_cast<uintptr_t>(own));
        Bytes body(5, 0);
        std::memcpy(body.data(), &ptr, 4);
        body[4] = 10;
        Post(MMP_DEL_SAVE_DATA_REQ, body);
        EXPECT_EQ(State(), MMP_NULL);
        EXPECT_EQ(static_cast<MsgHead_t*>(own)->Id, MMP_DATA_REQ);   // still ours, intact
        _sxr_HFree(&own);
    });
}

}  // namespace

namespace {

// A short message's connection on the CS side, which suspends GPRS; the network's release says
// whether it resumed GPRS (1 not resumed, 2 resumed), and RR camps again on the cell.
void SmsConnection(u8 resume)
{
    mmc_bench::PostMm(MM_ESTAB_REQ, {0x09, MM_CALL_SMS});
    ASSERT_TRUE(mmc_bench::Next(RR_CONNECT_REQ, 500).has_value());
    Post(RR_SUSPEND_REQ, {});
    mmc_bench::ConnectCnf();
    mmc_bench::Air({0x05, 0x21});   // CM SERVICE ACCEPT
    mmc_bench::ReleaseInd(0, resume);
    GprsCell(kLai);
}

}  // namespace

// An update given up before its request left (RLU still waits for an uplink) has RLU drop the
// request, as a given-up attach does: left queued, it reaches the network beside the next
// update's request, in the same TBF, and the SGSN answers both. Given up for a connection that
// takes the radio (the update resuming GPRS after a first connection, a second one at once), or
// for a cell of another routing area.
TEST(GmmUpdate, AnUpdateGivenUpHasRluDropItsRequest)
{
    struct Case {
        const char* what;
        void (*start)();    // to the first update's request
        void (*giveUp)();   // to the second update's request
    };
    static const Case kCases[] = {
        {"a connection takes the radio", [] { SmsConnection(1); }, [] { SmsConnection(1); }},
        {"a cell of another routing area", [] { GprsCell(kLai, 2); }, [] { GprsCell(kLai, 3); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        static const Case* s_case;
        s_case = &c;
        RunGmm([] {
            Registered();
            s_case->start();
            const auto first = NextGmm();
            ASSERT_TRUE(first.has_value());
            EXPECT_EQ(first->l3[1], 0x08);
            EXPECT_EQ(SignallingPurges(), 0u);
            s_case->giveUp();   // the first request never went
            const auto second = NextGmm();
            ASSERT_TRUE(second.has_value());
            EXPECT_EQ(second->l3[1], 0x08);
            EXPECT_EQ(SignallingPurges(), 1u) << "the request given up is still queued";
            Sent(*second);
            EXPECT_EQ(State(), MMP_PIP);
        });
    }
}
