// The "MM" task in the booted kernel: which machine of which SIM takes each message and timer,
// how the two machines of a SIM wait for each other through the saved-event queue, and how
// downlink air messages are routed or answered with MM STATUS.
#include <gtest/gtest.h>

#include "api_msg.h"
#include "itf_llc.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_harness.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mmc_proc.h"
#include "rr_evt.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

#include <cstring>

namespace {

using namespace mm_test;

// The first name carries the SIM index (mmc_0_Fsm, mmc_1_Fsm), and the second field repeats it.
// Comparing whole records with TakeRan() therefore checks the machine, the SIM, the event and the
// order of runs in one step.
const Ran kMmc0(const char* evt) { return {"mmc_0_Fsm", 0, evt}; }
const Ran kMmp0(const char* evt) { return {"mmp_0_Fsm", 0, evt}; }
const Ran kMmc1(const char* evt) { return {"mmc_1_Fsm", 1, evt}; }

// A cell indication: ARFCN 0x20, LAI 001-01 LAC 1, NMO, normal service.
Bytes CellInd(u8 nmo, u8 serv = 2) { return {0x20, 0, 5, 0, 10, 0x00, 0xF1, 0x10, 0x00, 0x01, 1, nmo, 0x33, 0x19, 0xA2, 0, 0, serv}; }

// MM STATUS causes that reached RR in RR_DATA_REQ.
std::vector<u8> StatusCauses()
{
    // Taking the RR mailbox also empties it, so a test that calls this once per case sees just
    // that case's answers.
    std::vector<u8> causes;
    for (const Got& g : Take(MM_RR_MBX)) {
        if (g.id != RR_DATA_REQ) { continue; }
        const Bytes l3 = PayloadOf(g);
        EXPECT_EQ(l3.size(), 3u);
        // The length is tested again because a failed EXPECT does not stop the function, and a
        // shorter payload would be indexed past its end. 0x05 0x31 is MM STATUS; the third octet
        // is the cause.
        if (l3.size() == 3 && l3[0] == 0x05 && l3[1] == 0x31) { causes.push_back(l3[2]); }
    }
    return causes;
}

TEST(MmTask, MessagesAndTimersReachTheMachinesTheirDescriptorsName)
{
    RunMm([] {
        Post(MM_MBX, MM_ESTAB_REQ, 1, {0x03, MM_CALL_MO});
        Post(MM_MBX, MMP_ATTACH_REQ, 0, {1});
        PostTimer(MMC_T3212_EXP, 1);
        PostTimer(MMP_TIMER_BASE + 1, 0);
        Post(MM_MBX, STK_STOP_REQ, 0, {0});
        Post(MM_MBX, 0x00051234, 0, {});   // no descriptor: dropped
        Sleep(100);
        // Six runs come from six posts: the unknown identifier adds none, while STK_STOP_REQ adds
        // two because both machines of SIM 0 take it.
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{kMmc1("MM_ESTAB_REQ"), kMmp0("MMP_ATTACH_REQ"), kMmc1("MMC_T3212_EXP"),
                                               kMmp0("T3310"), kMmp0("STK_STOP_REQ"), kMmc0("STK_STOP_REQ")}));   // NMO 0 at start
    });
}

TEST(MmTask, NetworkModeOneOffersAnEventToTheGprsMachineFirst)
{
    RunMm([] {
        mmCtx[0].CellInd.NMO = 0;
        Post(MM_MBX, STK_STOP_REQ, 0, {0});
        Sleep(50);
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{kMmp0("STK_STOP_REQ"), kMmc0("STK_STOP_REQ")}));
        mmCtx[0].CellInd.NMO = 1;
        Post(MM_MBX, STK_STOP_REQ, 0, {0});
        Sleep(50);
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{kMmc0("STK_STOP_REQ"), kMmp0("STK_STOP_REQ")}));
    });
}

TEST(MmTask, ACsRequestDuringAGprsProcedureGoesFirstAbortsItAndRunsWhenGprsGivesWay)
{
    RunMm([] {
        mmCtx[0].CellInd.NMO = 1;
        mmCtx[0].mmActif = MM_ACTIF_MMP;
        int aborts = 0;
        // The hook runs inside the MM task while pMMCtx points at the SIM being served. It counts
        // aborts but leaves mmActif at MM_ACTIF_MMP, so to MM the GPRS procedure still looks busy
        // after each one.
        g_onRun = [&aborts]() -> u8 {
            if (pMMCtx->IEvtDsc->Id == MMP_ABORT_PROC) { ++aborts; }
            return 0;
        };
        PostTimer(MMC_T3211_EXP, 0);                    // saved at the tail
        Post(MM_MBX, MM_ESTAB_REQ, 0, {0x03, MM_CALL_MO});   // saved at the head, GMM asked to abort
        Sleep(50);
        EXPECT_EQ(aborts, 2);   // the GPRS machine did not give way at the first abort: asked once more
        // The queue handle is kept here so the same queue can be checked again once the saved
        // events have run.
        const u8 queue = mmCtx[0].SavedMsgQ;
        ASSERT_EQ(sxr_QueueGetLoad(queue), 2u);
        // Discards the runs recorded so far, the two aborts among them, so the comparison below
        // covers just what follows the release.
        TakeRan();
        // The GPRS procedure ends: the saved events run on the CS machine, the request first.
        g_onRun = [] {
            // mm_BackInact() ends the GPRS turn from inside the attach request's own run. The
            // saved CS events run within that call, which is why they are expected ahead of
            // MMP_ATTACH_REQ.
            if (pMMCtx->IEvtDsc->Id == MMP_ATTACH_REQ) { mm_BackInact(MM_ACTIF_MMP); }
            return u8{0};
        };
        Post(MM_MBX, MMP_ATTACH_REQ, 0, {1});
        Sleep(50);
        // The timer expired before the request was posted, yet the request runs first because it
        // was saved at the head.
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{kMmc0("MM_ESTAB_REQ"), kMmc0("MMC_T3211_EXP"), kMmp0("MMP_ATTACH_REQ")}));
        EXPECT_EQ(mmCtx[0].mmActif, 0);
        EXPECT_EQ(sxr_QueueGetLoad(queue), 0u);
        // The expiry came back with the SIM's own identifier.
    });
}

TEST(MmTask, CellIndicationsAreSavedOnlyForACsMachineThatWaitsAndOnlyTheNewest)
{
    RunMm([] {
        mmCtx[1].CellInd.NMO = 1;
        const u8 queue = mmCtx[1].SavedMsgQ;
        // GMM busy: the CS machine's copy waits; a newer one replaces it at the head.
        mmCtx[1].mmActif = MM_ACTIF_MMP;
        PostTimer(MMC_T3213_EXP, 1);
        Post(MM_MBX, RR_CELL_IND, 1, CellInd(1));
        Post(MM_MBX, RR_CELL_IND, 1, CellInd(1, 1));
        Sleep(50);
        // Three CS events were posted but two are held: the T3213 expiry and one cell indication.
        // The check also stops the test before the head is read from a queue that might be empty.
        ASSERT_EQ(sxr_QueueGetLoad(queue), 2u);
        const auto* head = static_cast<const u8*>(sxr_QueueGetFirst(0, queue));
        // The indication's octets start at offset 8 of the saved item. Octet 17 is the last that
        // CellInd() writes, the service: 2 in the first indication, 1 in the second.
        EXPECT_EQ(head[8 + 17], 1) << "the newer indication (limited service) is the one kept";
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{{"mmp_1_Fsm", 1, "RR_CELL_IND"}, {"mmp_1_Fsm", 1, "RR_CELL_IND"}}));
        // Clearing the field directly, unlike mm_BackInact(), runs none of the saved events, so
        // the queue still holds two at the end of the test.
        mmCtx[1].mmActif = 0;
        pMMCtx = &mmCtx[1];
        // CS busy, GMM not: the CS machine takes it, the GPRS machine's copy is not kept.
        mmCtx[1].mmActif = MM_ACTIF_MMC;
        Post(MM_MBX, RR_CELL_IND, 1, CellInd(1));
        Sleep(50);
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{kMmc1("RR_CELL_IND")}));
        EXPECT_EQ(sxr_QueueGetLoad(queue), 2u);
        mmCtx[1].mmActif = 0;
    });
}

// The low half of the first octet is the protocol discriminator and the high half the skip
// indicator, so 0x15 is an MM message to be ignored without an answer. The cut LOCATION UPDATING
// ACCEPT has two of its LAI's five octets and gets cause 96; an unknown type gets 97.
TEST(MmTask, DownlinkMessagesAreRoutedOrAnsweredWithStatus)
{
    struct Case {
        const char* what;
        Bytes l3;
        std::vector<Ran> ran;
        std::vector<u8> status;
    } cases[] = {
        {"LOCATION UPDATING ACCEPT", {0x05, 0x02, 0x00, 0xF1, 0x10, 0x00, 0x01}, {kMmc0("MMC_LOCUP_ACC")}, {}},
        {"MM INFORMATION without IEs", {0x05, 0x32}, {kMmc0("MMC_MM_INFO")}, {}},
        {"CC message for the CM relay", {0x03, 0x01}, {kMmc0("MMC_HDL_OTHER_PD")}, {}},
        {"skip indicator set", {0x15, 0x02, 0x00, 0xF1, 0x10, 0x00, 0x01}, {}, {}},
        {"unknown message type", {0x05, 0x3F}, {}, {97}},
        {"LOCATION UPDATING ACCEPT cut in its LAI", {0x05, 0x02, 0x00, 0xF1}, {}, {96}},
        {"empty payload", {}, {}, {}},
    };
    // The lambda captures nothing, so it reaches the table through variables of static storage.
    static const Case* all = cases;
    static const size_t count = std::size(cases);
    RunMm([] {
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(all[i].what);
            Post(MM_MBX, RR_DATA_IND, 0, Il(all[i].l3));
            Sleep(50);
            EXPECT_EQ(TakeRan(), all[i].ran);
            EXPECT_EQ(StatusCauses(), all[i].status);
        }
    });
}

TEST(MmTask, AnAirMessageNoTransitionTakesIsAnsweredWithStatus98)
{
    RunMm([] {
        for (Fsm_t& fsm : mmc_Fsm) { fsm.StateList = mmc_FsmDec; }   // the real states, no rows yet
        // The LAI is complete, so the message passes decoding and fails just for want of a
        // transition: cause 98, not 96.
        Post(MM_MBX, RR_DATA_IND, 0, Il({0x05, 0x02, 0x00, 0xF1, 0x10, 0x00, 0x01}));
        Post(MM_MBX, RR_CONNECT_CNF, 0, {});   // not an air message: no STATUS
        Sleep(50);
        EXPECT_EQ(StatusCauses(), std::vector<u8>{98});
    });
}

TEST(MmTask, GmmInformationOfTwoOctetsIsDropped)
{
    RunMm([] {
        Post(MM_MBX, LLC_UNITDATA_IND, 0, Il({0x08, 0x21}));
        Post(MM_MBX, LLC_UNITDATA_IND, 0, Il({0x08, 0x21, 0x46, 0x40}));   // with a local time zone
        Post(MM_MBX, LLC_UNITDATA_IND, 0, Il({0x0A, 0x42}));               // SM: relayed
        Sleep(50);
        // Two GMM INFORMATION messages were posted and one run is expected, that of the four-octet
        // one.
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{kMmp0("MMP_GMM_INFO"), kMmp0("MMP_HDL_OTHER_PD")}));
    });
}

TEST(MmTask, ACsMachineWaitingForItsConnectionWithoutTheRequestReleasesItInsteadOfStopping)
{
    RunMm([] {
        g_onRun = [] {
            if (pMMCtx->IEvtDsc->Id != MM_ESTAB_REQ) { return u8{0}; }
            pMMCtx->mmcCtx.CurProc = MMC_PROC_CMSERV;
            // Both returns are spelled as u8 because a lambda with a deduced return type needs the
            // same type in each.
            return u8{MMC_WRRCX};   // entered without keeping the initial message
        };
        Post(MM_MBX, MM_ESTAB_REQ, 0, {0x03, MM_CALL_MO});
        const Got abort = WaitFor(RR_ABORT_REQ, 0, 1000);
        EXPECT_EQ(abort.id, RR_ABORT_REQ);
        EXPECT_EQ(abort.At(0), 1) << "the CS domain's abort";
        mmc_Fsm[0].CurState = MMC_STATE_BYTE_IDLE;
    });
}

// The length is given in bits, and a negative value stands for an encoder failure. The limit lies
// between 45 octets (360 bits), which are sent, and 46 (368 bits), which are refused.
TEST(MmTask, AnInitialMessageIsKeptAtItsOwnSizeAndOneThatCannotBeSentEndsItsRequest)
{
    struct Case {
        const char* what;
        long bits;
        bool sent;
    } const cases[] = {
        {"a 23-octet request with a long identity", 23 * 8, true},
        {"45 octets, the longest", 45 * 8, true},
        {"46 octets", 46 * 8, false},
        {"the encoder failed", -1, false},
    };
    static const Case* all = cases;
    static const size_t count = std::size(cases);
    RunMm([] {
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(all[i].what);
            static long bits;
            // Assigned apart from the declaration, since a static's initializer runs once: written
            // there, the first row's 184 bits would serve all rows.
            bits = all[i].bits;
            g_onRun = [] {
                pMMCtx->mmcCtx.CurProc = MMC_PROC_CMSERV;
                // This value must come back as the first octet of MM_ESTAB_ERR, which tells CC
                // whose request failed.
                pMMCtx->mmcCtx.CurPDTI = 0x83;
                u8 encoded[64];
                std::memset(encoded, 0x5A, sizeof encoded);
                (void)mmc_CheckEncode(bits, encoded, MMC_SEND_CONNECT, 7);
                return u8{0};
            };
            // The confirmation merely makes the CS machine run, so that the hook can call
            // mmc_CheckEncode() in the MM task.
            Post(MM_MBX, RR_CONNECT_CNF, 0, {});
            Sleep(50);
            const auto rr = Take(MM_RR_MBX);
            const auto cc = Take(MM_CC_MBX);
            ASSERT_EQ(rr.size(), 1u);
            Msg_t* kept = mmCtx[0].mmcCtx.InitialMsg;
            if (all[i].sent) {
                EXPECT_EQ(rr[0].id, RR_CONNECT_REQ);
                EXPECT_EQ(rr[0].At(0), 7) << "the establishment cause";
                EXPECT_EQ(PayloadOf(rr[0]).size(), static_cast<size_t>(bits / 8));
                ASSERT_NE(kept, nullptr);
                // The kept copy has 31 octets ahead of the message: 54 in all for 23 octets, 76
                // for 45.
                EXPECT_EQ(sxr_GetMemSize(kept), static_cast<u32>(28 + 3 + bits / 8)) << "the copy is as long as the message";
                void* copy = kept;
                _sxr_HFree(&copy);
                // The test has freed the copy, so the pointer is cleared too; otherwise the
                // refused rows would find the previous row's message still kept.
                mmCtx[0].mmcCtx.InitialMsg = nullptr;
                EXPECT_TRUE(cc.empty());
            } else {
                EXPECT_EQ(rr[0].id, RR_LOCUP_STA);
                EXPECT_EQ(kept, nullptr);
                ASSERT_EQ(cc.size(), 2u) << "the request's error, then the updating status";
                EXPECT_EQ(cc[0].id, MM_ESTAB_ERR);
                EXPECT_EQ(cc[0].body, (Bytes{0x83, MM_ESTAB_ERR_FAILED}));
                EXPECT_EQ(cc[1].id, RR_LOCUP_STA);
            }
        }
    });
}

TEST(MmTask, ItemsForAMissingSimAreDroppedNotRun)
{
    RunMm([] {
        Post(MM_MBX, MM_ESTAB_REQ, 2, {0x03, MM_CALL_MO});
        // Bit 31 alone gives index 2, so the SIM index of a timer event begins at bit 30. Indexes
        // 0 and 1 are the SIMs that exist, which makes 2 the first that must be dropped.
        task_bench::PostEvent(MM_MBX, {MMC_T3212_EXP | 0x80000000u, 0, 0, 0});   // SIM index 2
        Sleep(50);
        EXPECT_TRUE(TakeRan().empty());
    });
}

}  // namespace
