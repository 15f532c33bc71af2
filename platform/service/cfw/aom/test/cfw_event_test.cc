// Posting and delivery of framework events: the 50-event queue, the dropped UTIs, the class
// hooks, the transaction word and nParam3 as the application side receives them, and the
// framework's own sub-requests.
#include "cfw_fixture.h"

namespace {

using namespace cfw_test;
using CfwEventTest = CfwTest;

// A pass of the framework task: the queued events are delivered at its end.
void Kick() { FromStack(0x00001234u, CFW_SIM_0); }

// Makes a 16-byte framework heap block and passes its address as an event parameter. The test
// keeps no pointer to it, so the events are expected to free it; FrameworkBlocks shows whether
// they did. The cast to UINT32 keeps only 32 bits, so the heap must lie at addresses that fit.
UINT32 HeapParam()
{
    return static_cast<UINT32>(reinterpret_cast<uintptr_t>(CSW_Malloc(16)));
}

TEST_F(CfwEventTest, TheFiftyFirstEventWaitingIsRefusedAndTheFiftyArriveInOrder)
{
    Run([] {
        PowerOn();
        // No Kick may come between these posts: a pass would drain the queue and the fifty-first
        // event would find room.
        for (UINT32 i = 0; i < CFW_EV_QUEUE_CAPACITY; ++i) {
            EXPECT_EQ(CFW_PostNotifyEvent(5003, i, 0, CFW_TRANS_ID(0x20, 0), 0), ERR_SUCCESS);
        }
        EXPECT_EQ(CFW_PostNotifyEvent(5003, 50, 0, CFW_TRANS_ID(0x20, 0), 0), ERR_CFW_QUEUE_FULL);
        Kick();
        // The value 51 differs from the refused 50, so the last check below also shows that the
        // refused event was not delivered late.
        EXPECT_EQ(CFW_PostNotifyEvent(5003, 51, 0, CFW_TRANS_ID(0x20, 0), 0), ERR_SUCCESS) << "room again";
        Kick();
    });
    ASSERT_EQ(App().size(), 51u);
    for (UINT32 i = 0; i < 50; ++i) { EXPECT_EQ(App()[i].nParam1, i); }
    EXPECT_EQ(App()[50].nParam1, 51u);
}

TEST_F(CfwEventTest, TheApplicationSideGetsUtiTypeAndSimPackedInParam3)
{
    Run([] {
        PowerOn();
        EXPECT_EQ(CFW_PostNotifyEvent(5005, 1, 2, CFW_TRANS_ID(0x20, 1), 5), ERR_SUCCESS);
        // Type 0xF0 and UTI 0xFF should give 0x00FFF000: the 0x7F set in the low bits of the
        // transaction word must not show up where the SIM index is read.
        EXPECT_EQ(CFW_PostNotifyEvent(553, 0x10000020u, 0, CFW_TRANS_ID(0xFF, 0) | 0x7F, 0xF0), ERR_SUCCESS)
            << "bits 0-7 of the transaction word are the service's own";
        // Outside every service range: the application's.
        EXPECT_EQ(CFW_PostNotifyEvent(5019, 3, 4, CFW_TRANS_ID(0x1234, 0), 0), ERR_SUCCESS);
        Kick();
    });
    ASSERT_EQ(App().size(), 3u);
    EXPECT_EQ(App()[0].nEventId, 5005u);
    EXPECT_EQ(App()[0].nParam1, 1u);
    EXPECT_EQ(App()[0].nParam2, 2u);
    // UTI 0x20 in the upper half, type 5 in bits 8-15 and SIM 1 in the low byte: 0x00200000 +
    // 0x500 + 1.
    EXPECT_EQ(App()[0].nParam3, 0x00200501u);
    EXPECT_EQ(App()[1].nParam3, 0x00FFF000u);
    EXPECT_EQ(App()[2].nParam3, 0x12340000u);
}

TEST_F(CfwEventTest, EventsForDiscardedUtisAreNeverSeenAndTheirParameterIsFreed)
{
    Run([] {
        PowerOn();
        const UINT32 before = FrameworkBlocks();
        // The first, a middle and the last value of 0xF000-0xFFFF. The post still reports success,
        // so a sender cannot tell from the result that its event was dropped.
        for (UINT16 uti : {UINT16{0xF000}, UINT16{0xF123}, UINT16{0xFFFF}}) {
            EXPECT_EQ(CFW_PostNotifyEvent(5003, HeapParam(), 0, CFW_TRANS_ID(uti, 0), 0), ERR_SUCCESS);
        }
        // Checked before Kick on purpose: the parameter has to be freed by the post itself, not at
        // delivery.
        EXPECT_EQ(FrameworkBlocks(), before);
        Kick();
    });
    EXPECT_TRUE(App().empty());
}

UINT32 g_hooked;

// The checks on the data pointer and the UTI run inside the framework's call. If the event with
// UTI 0x1234 came here too, the UTI check would fail.
UINT32 PacketDataHook(CFW_EVENT* ev, void* data)
{
    g_hooked = ev->nEventId;
    EXPECT_EQ(data, &g_hooked);
    EXPECT_EQ(ev->nUTI, 5);
    return 0;
}

TEST_F(CfwEventTest, AClassHookTakesTheApplicationsEventsOfItsClassOnly)
{
    g_hooked = 0;
    Run([] {
        PowerOn();
        // Class 9 is refused with 0xFFFFFFFF; class 6 is the registration that the two posts below
        // exercise.
        EXPECT_EQ(CFW_SetEventProc(9, nullptr, PacketDataHook), 0xFFFFFFFFu);
        EXPECT_EQ(CFW_SetEventProc(6, &g_hooked, PacketDataHook), ERR_SUCCESS);
        EXPECT_EQ(CFW_PostNotifyEvent(5019, 0, 0, CFW_TRANS_ID(5, 0), 0), ERR_SUCCESS);
        EXPECT_EQ(CFW_PostNotifyEvent(5019, 0, 0, CFW_TRANS_ID(0x1234, 0), 0), ERR_SUCCESS);   // not an application UTI
        Kick();
    });
    EXPECT_EQ(g_hooked, 5019u);
    ASSERT_EQ(App().size(), 1u);
    EXPECT_EQ(App()[0].nParam3 >> 16, 0x1234u);
}

TEST_F(CfwEventTest, ASubRequestsEventReachesTheActiveProcedureOfItsServiceAndSimAndItsParameterIsFreed)
{
    std::vector<UINT32> seen;
    Run([&] {
        PowerOn();
        Proc& sms = Request(CFW_SMS_MO_SRV_ID, CFW_SIM_1, 40, "sms SIM 1");
        // Counted after Request, which itself allocates a heap block for the procedure's index.
        const UINT32 before = FrameworkBlocks();
        // The procedure was registered with UTI 40, so the event finds it by service and SIM and
        // not by an equal UTI.
        EXPECT_EQ(CFW_PostNotifyEvent(716, HeapParam(), 0, CFW_TRANS_ID(0x1045, 1), 0), ERR_SUCCESS);
        EXPECT_EQ(CFW_PostNotifyEvent(716, HeapParam(), 0, CFW_TRANS_ID(0x1045, 0), 0), ERR_SUCCESS);   // none on SIM 0
        EXPECT_EQ(CFW_PostNotifyEvent(612, HeapParam(), 0, CFW_TRANS_ID(0x1032, 0), 0), ERR_SUCCESS);   // no SS procedure
        Kick();
        EXPECT_EQ(FrameworkBlocks(), before) << "no parameter block lost";
        seen = sms.params;
    });
    // Event 716 is 2CC in hex, as ProcFunction writes it. One such line means the other two posts
    // reached no procedure.
    EXPECT_EQ(Log(), (std::vector<std::string>{"sms SIM 1 start", "sms SIM 1 2CC"}));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(App().empty());
}

TEST_F(CfwEventTest, EventsForThePowerOnShellAreDroppedWhileNoShellIsRegistered)
{
    Run([] {
        PowerOn();
        // Has to follow PowerOn, which would otherwise register the shell again and give the event
        // a receiver.
        ASSERT_EQ(CFW_RegSysDefaultProc(nullptr), ERR_SUCCESS);   // power-on registered the shell
        const UINT32 before = FrameworkBlocks();
        EXPECT_EQ(CFW_PostNotifyEvent(5011, HeapParam(), 0, CFW_TRANS_ID(0x100, 0), 0), ERR_SUCCESS);
        Kick();
        EXPECT_EQ(FrameworkBlocks(), before);
    });
    EXPECT_TRUE(App().empty());
}

TEST_F(CfwEventTest, PostingTheAttachResultOnTheGeneralPathStopsTheSystem)
{
    // The text looked for is the name of the function that takes this event, so the stop message
    // itself points the caller to it.
    ExpectStop([] {
        PowerOn();
        (void)CFW_PostNotifyEvent(852, 0, 0, CFW_TRANS_ID(0x20, 0), 1);
    }, "CFW_PostGPRSNotifyEvent");
}

TEST_F(CfwEventTest, PacketDataResultsBypassTheQueueAndMayArriveAsACallbackOfTheDefaultTask)
{
    // Static, because the callback below is a plain function pointer and its lambda cannot capture
    // a local.
    static COS_EVENT g_called;
    Run([] {
        PowerOn();
        // No Kick follows these posts: the results have to arrive without a pass of the framework
        // queue.
        EXPECT_EQ(CFW_PostGPRSNotifyEvent(853, 1, 2, CFW_TRANS_ID(0x30, 1), 1, nullptr), ERR_SUCCESS);
        // The callback receives a heap COS_EVENT that it owns, so it copies the event before
        // freeing it. This event does not appear in App as well, hence the single entry expected
        // there.
        EXPECT_EQ(CFW_PostGPRSNotifyEvent(852, 3, 4, CFW_TRANS_ID(0x31, 0), 1, [](void* p) {
                      g_called = *static_cast<COS_EVENT*>(p);
                      (void)COS_Free(p);
                  }), ERR_SUCCESS);
    });
    ASSERT_EQ(App().size(), 1u);
    EXPECT_EQ(App()[0].nParam3, 0x00300101u);
    EXPECT_EQ(g_called.nEventId, 852u);
    EXPECT_EQ(g_called.nParam3, 0x00310100u);
}

}  // namespace
