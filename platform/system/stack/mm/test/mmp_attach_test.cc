// GPRS attach by the GPRS machine, MM in the booted kernel: the request as tshark reads it, the
// TLLI of each kind, the accept stored and completed, the attempt counter with T3310, T3311 and
// T3302, and the reject causes.
#include <gtest/gtest.h>

#include <cstring>

#include "itf_rlu.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mmp_bench.h"
#include "mmp_proc.h"
#include "rr_evt.h"
#include "sxr_queu.h"
#include "sxr_tim.h"
#include "task_bench.h"
#include "tshark_peer.h"

namespace {

using namespace mmp_bench;
using mmc_bench::kImsiOrdinary;


u32 Tlli(const Bytes& body)
{
    u32 tlli = 0;
    if (body.size() >= 4) { std::memcpy(&tlli, body.data(), 4); }
    return tlli;
}

// The TLLIs MM gave RR, in order, taken out.
std::vector<u32> NewTllis()
{
    std::vector<u32> out;
    for (const Bytes& b : Bodies(MAC_NEWTLLI_IND)) { out.push_back(Tlli(b)); }
    return out;
}

std::optional<Uplink> AttachRequested(u8 attachType = 1)
{
    Post(MMP_ATTACH_REQ, {attachType});
    auto req = NextGmm();
    EXPECT_TRUE(req.has_value());
    return req;
}

TEST(GmmAttach, RequestsAsTsharkReadsThemWithARandomTlli)
{
    RunGmm([] {
        Start();
        GprsCell(kLai);
        const auto gprs = AttachRequested();
        ASSERT_TRUE(gprs.has_value());
        EXPECT_EQ(State(), MMP_PIP);
        EXPECT_EQ(gprs->hdr.Action, MMP_ACTION_REQUEST);
        EXPECT_EQ(gprs->hdr.Ref & MMP_SYNCH_KIND_MASK, MMP_SYNCH_ATTACH);
        // A random TLLI: 01111xxx in its first octet (TS 23.003 2.6), to RR and to LLC.
        const std::vector<u32> tllis = NewTllis();
        ASSERT_EQ(tllis.size(), 1u);
        EXPECT_EQ(tllis[0] >> 27, 0x0Fu);
        EXPECT_EQ(Bodies(LLC_TLLI_IND).size(), 1u);
        // Sent: T3310 runs; the network rejects (cause 7) and a combined attach follows in a
        // cell of network mode I, the SIM still without TMSI.
        Sent(*gprs);
        EXPECT_TRUE(Timer(MMP_T3310_EXP));
        ExpectTsharkReadsTheSame({{"ATTACH REQUEST (GPRS, by IMSI)", Gsmtap::DtapUplink, gprs->l3,
                                   {{"gsm_a.dtap.msg_gmm_type", "0x01"}, {"gsm_a.gm.gmm.type_of_attach", "1"},
                                    {"gsm_a.gm.gmm.for", "0"}, {"gsm_a.key_seq", "7"},
                                    {"e212.imsi", "262010123456789"}, {"gsm_a.lac", "0xfffe"},
                                    {"gsm_a.gm.gmm.split_on_ccch", "0"}}}});
    });
}

TEST(GmmAttach, CombinedRequestInNetworkModeIWithFollowOn)
{
    RunGmm([] {
        Start();
        GprsCell(kLai, 1, kNmoI);
        const auto req = AttachRequested(3 | 0x08);   // with follow-on request
        ASSERT_TRUE(req.has_value());
        ExpectTsharkReadsTheSame({{"ATTACH REQUEST (combined)", Gsmtap::DtapUplink, req->l3,
                                   {{"gsm_a.dtap.msg_gmm_type", "0x01"}, {"gsm_a.gm.gmm.type_of_attach", "3"},
                                    {"gsm_a.gm.gmm.for", "1"},
                                    {"e212.imsi", "262010123456789"}}}});
    });
}

// The accept is stored (P-TMSI, RAI, status on the SIM's image), completed, and the TLLI
// becomes the local one of the P-TMSI; READY keeps its default 44 s, so T3312 waits.
TEST(GmmAttach, AcceptIsStoredAndCompletedWithTheLocalTlli)
{
    RunGmm([] {
        ASSERT_TRUE(AttachSent());
        mmc_bench::Forget();
        Dl(AttachAccept());
        EXPECT_EQ(State(), MMP_REG);
        EXPECT_FALSE(Timer(MMP_T3310_EXP));
        const auto complete = NextGmm();
        ASSERT_TRUE(complete.has_value());
        EXPECT_EQ(complete->l3, (Bytes{0x08, 0x03}));
        EXPECT_EQ(complete->hdr.Ref & MMP_SYNCH_KIND_MASK, MMP_SYNCH_COMPLETE);
        EXPECT_EQ(NewTllis(), (std::vector<u32>{0xCA0B0C0Du}));
        EXPECT_EQ(RauStatuses(), (std::vector<u8>{MMP_STA_UPDATED}));
        const mm_sim_t& s = mmCtx[mmc_bench::kSim].mmsimIf;
        EXPECT_EQ(Bytes(s.PTmsi, s.PTmsi + 4), kPtmsi);
        EXPECT_EQ(Bytes(s.RAI, s.RAI + 6), (Bytes{0x62, 0xF2, 0x10, 0x00, 0x02, 0x01}));
        EXPECT_EQ(s.RAUpStatus, MM_RAUP_UPDATED);
        // READY keeps its default 44 s: T3312 waits for STANDBY.
        EXPECT_FALSE(Timer(MMP_T3312_EXP));
        // An attach after a detach names the MS by its P-TMSI, with a foreign TLLI.
        Sent(*complete);
        Post(MMP_DETACH_REQ, {1});
        const auto detach = NextGmm();
        ASSERT_TRUE(detach.has_value());
        Dl({0x08, 0x06, 0x00});
        EXPECT_EQ(State(), MMP_NULL);
        mmc_bench::Forget();
        const auto again = AttachRequested();
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(NewTllis(), (std::vector<u32>{0x8A0B0C0Du}));
        ExpectTsharkReadsTheSame({{"ATTACH REQUEST (by P-TMSI)", Gsmtap::DtapUplink, again->l3,
                                   {{"gsm_a.ie.mobileid.type", "4"}, {"3gpp.tmsi", "168496141"},
                                    {"gsm_a.lac", "0x0002"}, {"gsm_a.gm.gmm.rac", "0x01"}}}});
    });
}

// The network repeats its accept (T3350) until the complete reaches it; a complete lost when a
// page ended its TBF left osmo-sgsn's attach unfinished. Registered, the module answers each
// repetition with the complete again; an accept that gives another P-TMSI is not a repetition.
TEST(GmmAttach, ARepeatedAcceptIsAnsweredWithTheCompleteAgain)
{
    RunGmm([] {
        ASSERT_TRUE(AttachSent());
        for (int accept = 0; accept < 3; ++accept) {
            Dl(AttachAccept());
            const auto complete = NextGmm();
            ASSERT_TRUE(complete.has_value());
            EXPECT_EQ(complete->l3, (Bytes{0x08, 0x03}));
            EXPECT_EQ(complete->hdr.Ref & MMP_SYNCH_KIND_MASK, MMP_SYNCH_COMPLETE);
            Sent(*complete);
            EXPECT_EQ(State(), MMP_REG);
        }
        Bytes other = AttachAccept(0x01, false);
        other.insert(other.end(), {0x18, 0x05, 0xF4, 0x55, 0x66, 0x77, 0x88});
        Dl(other);
        EXPECT_FALSE(NextGmm().has_value());
        const mm_sim_t& s = mmCtx[mmc_bench::kSim].mmsimIf;
        EXPECT_EQ(Bytes(s.PTmsi, s.PTmsi + 4), kPtmsi);
    });
}

// The attach complete lost and the module already updating a new routing area: the network's
// repetition of the attach accept is answered with the complete again, not with STATUS, and the
// update goes on: the complete asks for no transmission report, so the request's report still
// starts T3330 and the update's accept ends it.
TEST(GmmAttach, AnAcceptRepeatedDuringAnUpdateIsAnsweredWithTheComplete)
{
    RunGmm([] {
        ASSERT_TRUE(AttachSent());
        Dl(AttachAccept());
        ASSERT_TRUE(NextGmm().has_value());   // the complete, lost
        GprsCell(kLai, 2);
        const auto rau = NextGmm();
        ASSERT_TRUE(rau.has_value());
        ASSERT_EQ(rau->l3[1], 0x08);
        Dl(AttachAccept());   // RAI of RAC 1, the one registered
        const auto complete = NextGmm();
        ASSERT_TRUE(complete.has_value());
        EXPECT_EQ(complete->l3, (Bytes{0x08, 0x03}));
        EXPECT_EQ(complete->hdr.Ref, 0);
        EXPECT_EQ(State(), MMP_PIP);
        EXPECT_EQ(mmCtx[mmc_bench::kSim].mmpCtx.CurProc, MMP_CUR_PROC_RAU);
        Sent(*rau);
        EXPECT_TRUE(Timer(MMP_T3330_EXP));
        Dl(RauAccept(0x00, 2));
        EXPECT_EQ(State(), MMP_REG);
        EXPECT_TRUE(NoGmm(100)) << "no STATUS";
    });
}

// RR reads every paging block while a GMM procedure runs; the accept that stops T3310 ends
// the procedure for RR too, or the module would stay out of DRX for good after its attach.
TEST(GmmAttach, TheAcceptThatStopsT3310EndsTheProcedureForRr)
{
    RunGmm([] {
        ASSERT_TRUE(AttachSent());
        EXPECT_EQ(Bodies(RR_MMPPROC_IND), (std::vector<Bytes>{{1}}));
        Dl(AttachAccept());
        EXPECT_EQ(State(), MMP_REG);
        EXPECT_EQ(Bodies(RR_MMPPROC_IND), (std::vector<Bytes>{{0}}));
    });
}

// The result and the follow-on proceed bit share a half octet (TS 24.008 10.5.5.7): an accept
// with follow-on proceed was read as result 9 and refused with STATUS 96.
TEST(GmmAttach, AcceptWithFollowOnProceedIsNotRefused)
{
    RunGmm([] {
        ASSERT_TRUE(AttachSent());
        Dl(AttachAccept(0x09));
        EXPECT_EQ(State(), MMP_REG);
        const auto complete = NextGmm();
        ASSERT_TRUE(complete.has_value());
        EXPECT_EQ(complete->l3, (Bytes{0x08, 0x03}));
    });
}

// An attempt given up for a circuit-switched connection may leave a message queued in RLU (an
// identity response that waited for the uplink): RLU drops it as the attempt is given up, or it
// reaches the network ahead of the next attempt's request, under a TLLI the network knows no
// context of. The next attempt and T3310's repetition of its request drop nothing.
TEST(GmmAttach, AnAttemptGivenUpHasRluDropWhatItLeftQueued)
{
    RunGmm([] {
        Start();
        GprsCell(kLai);
        auto req = AttachRequested();
        ASSERT_TRUE(req.has_value());
        Sent(*req);
        Dl({0x08, 0x15, 0x01});   // IDENTITY REQUEST (IMSI)
        const auto id = NextGmm();
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->l3[1], 0x16);
        EXPECT_EQ(SignallingPurges(), 0u);
        const std::vector<u32> first = NewTllis();
        mmc_bench::PostMm(MM_ESTAB_REQ, {0x09, MM_CALL_SMS});   // a short message takes the radio
        ASSERT_TRUE(mmc_bench::Next(RR_CONNECT_REQ).has_value());
        EXPECT_EQ(State(), MMP_DREG);
        EXPECT_EQ(SignallingPurges(), 1u) << "the attempt given up leaves nothing queued";
        mmc_bench::ConnectCnf();
        mmc_bench::ReleaseInd();
        GprsCell(kLai);
        req = NextGmm();
        ASSERT_TRUE(req.has_value());
        EXPECT_EQ(req->l3[1], 0x01);
        const std::vector<u32> second = NewTllis();
        ASSERT_EQ(second.size(), 1u);
        EXPECT_NE(first, second);
        Sent(*req);
        EXPECT_TRUE(NoGmm(14900, 10));
        req = NextGmm(200);
        ASSERT_TRUE(req.has_value());
        EXPECT_EQ(req->l3[1], 0x01);
        EXPECT_EQ(SignallingPurges(), 0u) << "nothing of the running attempt is dropped";
    });
}

// T3310: 15 s after the request went out, the request again (same TLLI); the fifth expiry
// fails the attempt and T3311 starts.
TEST(GmmAttach, FifthT3310ExpiryFailsTheAttempt)
{
    RunGmm([] {
        Start();
        GprsCell(kLai);
        auto req = AttachRequested();
        ASSERT_TRUE(req.has_value());
        (void)NewTllis();
        for (int expiry = 1; expiry <= 5; ++expiry) {
            SCOPED_TRACE(expiry);
            Sent(*req);
            EXPECT_TRUE(NoGmm(14900, 10));
            if (expiry < 5) {
                req = NextGmm(200);
                ASSERT_TRUE(req.has_value());
                EXPECT_EQ(req->l3[1], 0x01);
            }
        }
        EXPECT_TRUE(NoGmm(1000));
        EXPECT_EQ(State(), MMP_DREG);
        EXPECT_TRUE(Timer(MMP_T3311_EXP));
        EXPECT_TRUE(NewTllis().empty());
        EXPECT_EQ(Bodies(RR_MMPPROC_IND).back(), Bytes{0});
    });
}

// Every failed attempt is followed by T3311 and a new request; the fifth starts T3302, 12
// minutes when the network gives none, and reports "not updated".
TEST(GmmAttach, FifthFailureWaitsT3302)
{
    RunGmm([] {
        Start();
        GprsCell(kLai);
        auto req = AttachRequested();
        for (int attempt = 1; attempt <= 5; ++attempt) {
            SCOPED_TRACE(attempt);
            ASSERT_TRUE(req.has_value());
            Sent(*req);
            Dl({0x08, 0x04, 17});   // ATTACH REJECT, network failure: not in the table
            EXPECT_EQ(State(), MMP_DREG);
            if (attempt < 5) {
                EXPECT_TRUE(NoGmm(14900, 10));
                req = NextGmm(200);
            }
        }
        EXPECT_TRUE(Timer(MMP_T3302_EXP));
        EXPECT_FALSE(Timer(MMP_T3311_EXP));
        EXPECT_EQ(RauStatuses().back(), MMP_STA_NOT_UPDATED);
        EXPECT_TRUE(NoGmm(12 * 60 * 1000 - 1000, 1000));
        req = NextGmm(2000, 5);
        ASSERT_TRUE(req.has_value());
        EXPECT_EQ(req->l3[1], 0x01);
    });
}

// An attach whose request is still waiting to go out when RR loses the packet access ends in
// DREG; RLU's late report of that request must leave nothing of GMM outstanding, or the CS
// side's saved events (a T3211 expiry, a page) stay saved until GMM's next procedure: on the
// live network the location updating's retry waited behind it for minutes.
TEST(GmmAttach, ARequestsLateReportAfterALowerLayerFailureFreesTheCsSide)
{
    RunGmm([] {
        Start();
        GprsCell(kLai);
        const auto req = AttachRequested();
        ASSERT_TRUE(req.has_value());
        EXPECT_NE(mmCtx[mmc_bench::kSim].mmActif & MM_ACTIF_MMP_SIG, 0) << "the request awaits its report";
        Post(RR_PRELEASE_IND, {3, 0});   // the packet access failed
        EXPECT_EQ(State(), MMP_DREG);
        Sent(*req);
        EXPECT_EQ(mmCtx[mmc_bench::kSim].mmActif & (MM_ACTIF_MMP | MM_ACTIF_MMP_SIG), 0);
        EXPECT_TRUE(Timer(MMP_T3311_EXP));
    });
}

struct RejectCase {
    u8 cause;
    u8 state;
    u8 status;            // RR_RAUPD_STA
    bool simInvalid;
    bool laForbidden;
    bool plmnForbidden;
};
const RejectCase kRejects[] = {
    {3, MMP_NULL, 12, true, false, false},   {6, MMP_NULL, 12, true, false, false},
    {7, MMP_NULL, 13, true, false, false},   {8, MMP_NULL, 12, true, false, false},
    {11, MMP_NULL, 14, false, false, false}, {12, MMP_NULL, 16, false, true, false},
    {13, MMP_NULL, 15, false, false, false}, {14, MMP_NULL, 18, false, false, true},
    {15, MMP_NULL, 17, false, false, false},
    // Causes the table does not list are failed attempts, whatever the network sends.
    {9, MMP_DREG, 0, false, false, false},   {17, MMP_DREG, 0, false, false, false},
    {111, MMP_DREG, 0, false, false, false}, {255, MMP_DREG, 0, false, false, false},
};

TEST(GmmAttach, RejectCauses)
{
    for (const RejectCase& c : kRejects) {
        SCOPED_TRACE(c.cause);
        static const RejectCase* s_case;
        s_case = &c;
        RunGmm([] {
            const RejectCase& c = *s_case;
            Start();
            GprsCell(kLai);
            const auto req = AttachRequested();
            ASSERT_TRUE(req.has_value());
            Sent(*req);
            mmc_bench::Forget();
            Dl({0x08, 0x04, c.cause});
            EXPECT_EQ(State(), c.state);
            const mm_Ctxt_t& ctx = mmCtx[mmc_bench::kSim];
            if (c.state == MMP_NULL) {
                EXPECT_EQ(RauStatuses(), (std::vector<u8>{c.status}));
                EXPECT_EQ(ctx.mmsimIf.RAUpStatus, MM_RAUP_RA_NA);
                EXPECT_EQ((ctx.mmsimIf.SimStatus & MM_SIM_READ) == 0, c.simInvalid);
            } else {
                EXPECT_TRUE(Timer(MMP_T3311_EXP));
            }
            EXPECT_EQ(sxr_QueueGetLoad(ctx.LaiQ) != 0, c.laForbidden);
            EXPECT_EQ(sxr_QueueGetLoad(ctx.mmpCtx.FPlmnQ) != 0, c.plmnForbidden);
        });
    }
}

}  // namespace
