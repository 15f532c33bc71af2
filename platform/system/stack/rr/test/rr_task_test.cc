// The "RR" task in the booted kernel: which event each received message and timer becomes, on
// which SIM's machine; what is dropped, answered with RR STATUS or refused for the other SIM;
// and that nothing received is left behind (the harness checks the pools after each run).
#include <gtest/gtest.h>

#include <cstring>

#include "api_task.h"
#include "cod_sets.h"
#include "itf_il.h"
#include "rr_evt.h"
#include "rr_harness.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "sxr_mem.h"
#include "sxr_tim.h"

namespace {

using namespace rr_test;

constexpr u32 kSim1 = 1u << 29;   // SIM 1 in a timer identifier

// Puts the ARFCN in the header low octet first and the channel in octet 2: 0x33 on channel 3 gives
// 0x33, 0x00, 0x03. Il places the block at its default offset of 2.
Bytes L1Data(u8 chnId, u16 arfcn, const Bytes& block)
{
    return Il({static_cast<u8>(arfcn), static_cast<u8>(arfcn >> 8), chnId}, block);
}

// The layer-3 octets of a LAP_DATA_REQ that reached LAPDm.
Bytes L3Of(const Got& g)
{
    // The window's end is counted from the start of the payload area at octet 20, not from the
    // data offset. With offset 3 and end 6, the layer-3 octets are 23 to 25 of the body.
    const u16 end = static_cast<u16>(g.At(16) | g.At(17) << 8);
    const u8 offset = g.At(18);
    // Both bounds are checked before the iterators are formed, so a malformed window yields no
    // octets and the caller's comparison fails.
    if (end < offset || g.body.size() < 20u + end) { return {}; }
    return Bytes(g.body.begin() + 20 + offset, g.body.begin() + 20 + end);
}

// Empties LAPDm's recorder, so a call returns what was sent since the previous one. The identifier
// check is what proves acknowledged mode: an answer sent as unit data would fail it.
std::vector<Bytes> StatusesSent()
{
    std::vector<Bytes> out;
    for (const Got& g : Take(RR_LAP_MBX)) {
        EXPECT_EQ(g.id, LAP_DATA_REQ);
        out.push_back(L3Of(g));
    }
    return out;
}

// Posts one block per row and compares the events that ran with the row's list, where an empty
// list means the block is dropped. A block has a length octet, then the protocol discriminator
// with the skip indicator in its high half, then the message type: 0x2D, 0x06, 0x3F is an
// immediate assignment, and 0x16 in the middle makes it one to ignore. Events of the rri_C machine
// carry the block's ARFCN, those of rrd_FSM carry 0xFFFF.
TEST(RrTask, LayerOneBlocksBecomeTheEventOfTheirChannelAndMessageType)
{
    struct Case {
        const char* what;
        u32 sim;
        u8 chn;
        u16 arfcn;
        Bytes block;
        std::vector<Ran> ran;
    } cases[] = {
        {"BCCH system information", 1, 1, 0x20, {0x49, 0x06, 0x1B, 0x00}, {{"rri_C 1", "RRI_SYSINFO_IND", 1, 0x20}}},
        {"BCCH of a carrier without a cell", 1, 1, 0x21, {0x49, 0x06, 0x1B}, {}},
        {"BCCH with a skip indicator", 0, 1, 0x20, {0x49, 0x16, 0x1B}, {}},
        {"paging request type 1", 0, 2, 0x20, {0x15, 0x06, 0x21, 0x00}, {{"rri_C 0", "RRI_PAGING_IND", 0, 0x20}}},
        {"paging request type 3", 0, 3, 0x20, {0x15, 0x06, 0x24, 0x00}, {{"rri_C 0", "RRI_PAGING_IND", 0, 0x20}}},
        {"system information 13 on the CCCH", 0, 2, 0x20, {0x01, 0x06, 0x00}, {{"rri_C 0", "RRI_SYSINFO_IND", 0, 0x20}}},
        {"immediate assignment", 0, 2, 0x20, {0x2D, 0x06, 0x3F, 0x00}, {{"rrd_FSM 0", "RRD_IMM_ASS_CMD", 0, 0xFFFF}}},
        {"immediate assignment extended", 1, 3, 0x33, {0x2D, 0x06, 0x39}, {{"rrd_FSM 1", "RRD_IMM_ASS_EXT_CMD", 1, 0xFFFF}}},
        {"immediate assignment reject", 0, 2, 0x20, {0x2D, 0x06, 0x3A}, {{"rrd_FSM 0", "RRD_IMM_ASS_REJ", 0, 0xFFFF}}},
        {"CCCH message type RR takes no action on", 0, 2, 0x20, {0x2D, 0x06, 0x10}, {}},
        {"CCCH message with a skip indicator", 0, 2, 0x20, {0x2D, 0x16, 0x3F}, {}},
        {"block too short for a message type", 0, 2, 0x20, {0x2D, 0x06}, {}},
        {"PDCH block for the MAC, not built", 0, 7, 0x20, {0x40, 0x00, 0x00}, {}},
        {"dedicated channel block", 0, 9, 0x20, {0x01, 0x03, 0x01}, {}},
        {"an AGCH block of LAPDm fill", 0, 2, 0x20, {0x03, 0x03, 0x01, 0x2B}, {}},
    };
    static const Case* all = cases;
    static size_t count = std::size(cases);
    RunRr([] {
        // RunRr clears this flag before the boot, so the value 1 was set while the tasks started.
        EXPECT_EQ(api_GsmstackStarted, 1);
        // 0x21 is left out on purpose: the row for a carrier without a cell depends on it having
        // no record.
        AddCells({0x20, 0x33});
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(all[i].what);
            Post(RR_TASK_MBX, L1_DATA_IND, all[i].sim, L1Data(all[i].chn, all[i].arfcn, all[i].block));
            // The pause lets RR's task handle the message. TakeRan then empties the list, so each
            // row is compared with its own events alone.
            Sleep(5);
            EXPECT_EQ(TakeRan(), all[i].ran);
        }
        // A data window past the end of the block is never read.
        Bytes outside = L1Data(2, 0x20, {0x2D, 0x06, 0x3F});
        // Octet 16 is the low octet of the window's end, which moves the end to at least 240
        // although the block has only 3 octets.
        outside[16] = 0xF0;
        Post(RR_TASK_MBX, L1_DATA_IND, 0, outside);
        // Messages of no SIM RR serves, too short for a header, or of no descriptor.
        Post(RR_TASK_MBX, L1_DATA_IND, 2, L1Data(2, 0x20, {0x2D, 0x06, 0x3F}));
        // SIM 2 is beyond the two RR serves, and this identifier belongs to no event; both
        // messages must vanish without a trace.
        Post(RR_TASK_MBX, 0x00031234, 0, {1, 2, 3});
        Sleep(5);
        EXPECT_TRUE(TakeRan().empty());
        // The loop took nothing from the recorders, so this covers its rows as well: no block made
        // RR send a message to a neighbour.
        EXPECT_TRUE(task_bench::Received().empty());
    });
}

// Each row gives a layer-3 message, the events it must run and the RR STATUS messages it must
// bring. A status is 0x06, 0x12 and the cause: 97 for an unknown message type, 96 for invalid
// mandatory information. The same unknown type in a UI frame gets no answer, and neither does an
// unknown protocol. A channel release that fails to decode still reaches the machine, while the
// shortened assignment command is answered and not run.
TEST(RrTask, LapdmMessagesAreClassifiedAndTheUnknownOnesAnsweredInAcknowledgedMode)
{
    // Preconditions on the decoder: a CHANNEL RELEASE without its cause and an ASSIGNMENT
    // COMMAND without its channel are both decoding errors.
    TDchD_Data decoded{};
    const u8 release[] = {0x06, 0x0D};
    const u8 assignment[] = {0x06, 0x2E};
    // The length is in bits, so 16 covers the two octets of each message.
    ASSERT_LT(rrd_SetDecode_DchD(release, &decoded, 16), 0);
    const long assignmentResult = rrd_SetDecode_DchD(assignment, &decoded, 16);
    // The row for the shortened command expects cause 96, so the decoder has to fail with one of
    // these three results, not with just any error.
    ASSERT_TRUE(assignmentResult == -7 || assignmentResult == -4 || assignmentResult == -3) << assignmentResult;

    struct Case {
        const char* what;
        u32 id;
        Bytes l3;
        std::vector<Ran> ran;
        std::vector<Bytes> status;
    } cases[] = {
        {"call control setup", LAP_DATA_IND, {0x03, 0x05, 0x04, 0x01}, {{"rrd_FSM 0", "RR_L3DATA_IND", 0, 0xFFFF}}, {}},
        {"SMS over the link", LAP_DATA_IND, {0x09, 0x01}, {{"rrd_FSM 0", "RR_L3DATA_IND", 0, 0xFFFF}}, {}},
        {"unknown RR message type", LAP_DATA_IND, {0x06, 0x3F}, {}, {{0x06, 0x12, 97}}},
        {"unknown RR message type in a UI frame", LAP_UNIT_DATA_IND, {0x06, 0x3F}, {}, {}},
        {"RR message with a skip indicator", LAP_DATA_IND, {0x16, 0x0D, 0x00}, {}, {}},
        {"channel release that does not decode", LAP_DATA_IND, {0x06, 0x0D}, {{"rrd_FSM 0", "RRD_CHAN_REL", 0, 0xFFFF}}, {}},
        {"assignment command cut short", LAP_DATA_IND, {0x06, 0x2E}, {}, {{0x06, 0x12, 96}}},
        {"classmark enquiry", LAP_DATA_IND, {0x06, 0x13}, {{"rrd_FSM 0", "RRD_CMK_ENQ", 0, 0xFFFF}}, {}},
        {"system information 5 on the SACCH", LAP_UNIT_DATA_IND, {0x06, 0x1D, 0x00}, {{"rri_C 0", "RRI_SYS_INF5_IND", 0, 0xFFFF}}, {}},
        {"close TCH loop", LAP_DATA_IND, {0x0F, 0x00, 0x00}, {{"rrd_FSM 0", "TST_CLOSE_TCH_LOOP_CMD", 0, 0xFFFF}}, {}},
        {"unknown test message", LAP_DATA_IND, {0x0F, 0x3F}, {}, {{0x06, 0x12, 97}}},
        {"unknown protocol", LAP_DATA_IND, {0x07, 0x01}, {}, {}},
        {"one octet", LAP_DATA_IND, {0x06}, {}, {}},
    };
    static const Case* all = cases;
    static size_t count = std::size(cases);
    RunRr([] {
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(all[i].what);
            // The payload sits at offset 3 here and at 2 in the layer-1 blocks, so RR has to
            // follow the message's own data offset.
            Post(RR_TASK_MBX, all[i].id, 0, Il({0}, all[i].l3, 3));
            Sleep(5);
            EXPECT_EQ(TakeRan(), all[i].ran);
            EXPECT_EQ(StatusesSent(), all[i].status);
            EXPECT_EQ(rr_Data[0].DecOut, nullptr);   // the decoded message goes with its event
        }
        // Every release of the link is one event.
        for (u32 id : {LAP_RELEASE_IND, LAP_NORMAL_RELEASE_CNF, LAP_NORMAL_RELEASE_FAILURE_IND}) {
            // Three different identifiers must all run as the event named LAP_RELEASE_IND, on the
            // SIM of the message.
            Post(RR_TASK_MBX, id, 1, {0, 0});
            Sleep(5);
            EXPECT_EQ(TakeRan(), (std::vector<Ran>{{"rrd_FSM 1", "LAP_RELEASE_IND", 1, 0xFFFF}}));
        }
    });
}

// The message type is octet 2 of the header and selects the event; types 4, 33, 53 and 61 run
// nothing. Types 49 and 60 also report the carrier from the first two header octets, low octet
// first, so 0x40, 0x00 gives 0x40. The other events report 0xFFFF.
TEST(RrTask, RlcMacControlMessagesBecomeTheEventOfTheirMessageType)
{
    struct Case {
        u8 type;
        std::vector<Ran> ran;
    } cases[] = {
        {1, {{"rrd_FSM 0", "RRP_PCCO", 0, 0xFFFF}}},           {2, {{"rrd_FSM 0", "RRP_PDL_ASS", 0, 0xFFFF}}},
        {3, {{"rri_C 0", "RRI_PMO_IND", 0, 0xFFFF}}},          {5, {{"rrd_FSM 0", "RRP_PPWRCTRL_TA", 0, 0xFFFF}}},
        {7, {{"rrd_FSM 0", "RRP_PTS_RECONF", 0, 0xFFFF}}},     {8, {{"rrd_FSM 0", "RRP_PTBF_REL", 0, 0xFFFF}}},
        {10, {{"rrd_FSM 0", "RRP_PUL_ASS", 0, 0xFFFF}}},       {35, {{"rrd_FSM 0", "RRP_PPDCH_REL", 0, 0xFFFF}}},
        {49, {{"rri_C 0", "RRI_PSYS_INFO_IND", 0, 0x40}}},     {60, {{"rri_C 0", "RRI_PSYS_INFO_IND", 0, 0x40}}},
        {4, {}}, {33, {}}, {53, {}}, {61, {}},
    };
    static const Case* all = cases;
    static size_t count = std::size(cases);
    RunRr([] {
        // The packet system information rows name carrier 0x40, which gets a cell record here.
        AddCells({0x40});
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(all[i].type);
            Post(RR_TASK_MBX, MAC_CTRLDATA_IND, 0, Il({0x40, 0x00, all[i].type, 7}, {0x00, 0x00, 0x00}));
            Sleep(5);
            EXPECT_EQ(TakeRan(), all[i].ran);
        }
    });
}

// A per-cell timer's identifier is the base of its range plus the ARFCN, and all of a range run as
// one event with the ARFCN as its data. A penalty expiry needs a cell record, so 0x123 runs and
// 0x124 is dropped, while the asleep expiry of 0x3FF runs although that carrier has no record.
TEST(RrTask, TimersRunOnTheirSimAndPerCellTimersFoldIntoOneEvent)
{
    RunRr([] {
        AddCells({0x123, 7});
        struct Case {
            u32 id;
            u32 data;
            std::vector<Ran> ran;
        } cases[] = {
            {(RR_PNLTY_RSL_RANGE + 0x123) | kSim1, 0x123, {{"rri_C 1", "RR_PNLTY_RSL_EXP", 1, 0x123}}},
            {(RR_PNLTY_RSL_RANGE + 0x124) | kSim1, 0x124, {}},   // no cell record
            {RR_ASLEEP_RANGE + 0x3FF, 0x3FF, {{"rri_C 0", "RR_ASLEEP_EXP", 0, 0x3FF}}},
            {RR_T3126_TIM | kSim1, 0, {{"rrd_FSM 1", "RR_T3126_TIM", 1, 0}}},
            {RR_HPLMN_TIM_EXP, 0, {{"rri_P 0", "RR_HPLMN_TIM_EXP", 0, 0}}},
            {0x400380A5, 5, {}},                        // the black list's expiry, handled by RR itself
            {RR_T3126_TIM | 0x80000000u, 0, {}},        // SIM index 2
            {0x40038FFF, 0, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            // The expiry is posted directly, with no timer started, so the row tests only how the
            // identifier is mapped.
            PostTimer(c.id, c.data);
            Sleep(5);
            EXPECT_EQ(TakeRan(), c.ran);
        }

        // The penalty timers of every cell of SIM 1 stop at once; SIM 0's keeps running.
        rr_SelectSim(1);
        // rr_StartTimer works for the SIM selected last, so the same identifier, range plus 7, can
        // run once for each SIM.
        rr_StartTimer(16384, RR_PNLTY_RSL_RANGE + 7, reinterpret_cast<void*>(7), FALSE, RR_TASK_MBX);
        rr_StartTimer(16384, RR_PNLTY_RSL_RANGE + 0x3FF, reinterpret_cast<void*>(0x3FF), FALSE, RR_TASK_MBX);
        rr_SelectSim(0);
        rr_StartTimer(16384, RR_PNLTY_RSL_RANGE + 7, reinterpret_cast<void*>(7), FALSE, RR_TASK_MBX);
        rr_SelectSim(1);
        // Naming the folded event stops both of SIM 1's timers, 7 and 0x3FF. The result is TRUE
        // when something was stopped, so the repeated call returns FALSE.
        EXPECT_EQ(rr_StopAllTimer(RR_PNLTY_RSL_EXP, nullptr, RR_TASK_MBX), TRUE);
        EXPECT_EQ(rr_StopAllTimer(RR_PNLTY_RSL_EXP, nullptr, RR_TASK_MBX), FALSE);
        // 0xFFFFFFFF is the answer for a timer that is not running.
        EXPECT_EQ(rr_ExistTimer(RR_PNLTY_RSL_RANGE + 7), 0xFFFFFFFFu);
        rr_SelectSim(0);
        EXPECT_NE(rr_ExistTimer(RR_PNLTY_RSL_RANGE + 7), 0xFFFFFFFFu);
        // The wait outlasts the timers' duration, so either of SIM 1's would show up in the list
        // if it had survived the stop.
        Sleep(1100);
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{{"rri_C 0", "RR_PNLTY_RSL_EXP", 0, 7}}));

        // A deferred timer of SIM 1 comes back as SIM 1's.
        g_saveOnce = RR_GUARD_RSL_EXP;
        // The recording transition saves the guard event the first time without recording it, and
        // the non-DRX event then changes state and takes it back. The guard event is therefore
        // listed second, still with SIM 1 and its data 0x55.
        g_retrieveOn = RR_NONDRX_EXP;
        PostTimer(RR_GUARD_RSL_EXP | kSim1, 0x55);
        Sleep(5);
        EXPECT_TRUE(TakeRan().empty());
        PostTimer(RR_NONDRX_EXP | kSim1, 0);
        Sleep(5);
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{{"rri_C 1", "RR_NONDRX_EXP", 1, 0}, {"rri_C 1", "RR_GUARD_RSL_EXP", 1, 0x55}}));
    });
}

// The lists are compared in order: both machines take the first message before the second is
// begun, and rri_C comes first for each.
TEST(RrTask, ACellResponseAndALayerOneConnectionFeedTwoMachinesInTurn)
{
    RunRr([] {
        Post(RR_TASK_MBX, RR_CELL_RSP, 1, {0, 0, 0, 0});
        Post(RR_TASK_MBX, RR_L1CON_IND, 0, {0});
        Sleep(5);
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{{"rri_C 1", "RR_CELL_RSP", 1, 0xFFFF},
                                               {"rrd_FSM 1", "RR_CELL_RSP", 1, 0xFFFF},
                                               {"rri_C 0", "RR_L1CON_IND", 0, 0xFFFF},
                                               {"rri_P 0", "RR_L1CON_IND", 0, 0xFFFF}}));
    });
}

TEST(RrTask, EventsNothingTakesAreFreedAndUnexpectedAirMessagesInCondAreAnswered)
{
    RunRr([] {
        g_unhandled = {RR_CONNECT_REQ, RRD_CMK_ENQ};
        // The lists installed at start take every event, so a change of g_unhandled has no effect
        // until they are rebuilt.
        InstallMachines();
        // Kept messages that nothing took: freed (the harness counts the blocks).
        Post(RR_TASK_MBX, RR_CONNECT_REQ, 0, {0, 0, 0, 0});
        // These two MAC requests run no event either, although they are not in g_unhandled.
        Post(RR_TASK_MBX, MAC_ULDATA_REQ, 0, Bytes(24, 0));
        Post(RR_TASK_MBX, MAC_PURGE_DATAQ_REQ, 1, {0, 0, 0, 0});
        Sleep(5);
        EXPECT_TRUE(TakeRan().empty());
        EXPECT_TRUE(StatusesSent().empty());

        // An air message the connection machine does not expect: RR STATUS 98 in COND only.
        Post(RR_TASK_MBX, LAP_DATA_IND, 0, Il({0}, {0x06, 0x13}, 3));
        Sleep(5);
        EXPECT_TRUE(StatusesSent().empty());
        // The state is written directly so that the same classmark enquiry can be repeated with
        // nothing else changed. Cause 98 means a message type not compatible with the protocol
        // state.
        rrd_Fsm[0].CurState = RRD_STATE_COND;
        Post(RR_TASK_MBX, LAP_DATA_IND, 0, Il({0}, {0x06, 0x13}, 3));
        Sleep(5);
        EXPECT_EQ(StatusesSent(), (std::vector<Bytes>{{0x06, 0x12, 98}}));
        rrd_Fsm[0].CurState = RRD_STATE_VOID;
    });
}

// The request that waits for its channel on a SIM: an RRP_CONNECT_REQ of that cause.
Msg_t* PendingPacketRequest(u8 cause)
{
    // The block comes from the kernel's pool, which the leak check counts, so the scenario has to
    // free it itself.
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + sizeof(rrp_ConnectReq_t), SXR_POOL_IDX);
    std::memset(msg, 0, sizeof(MsgHead_t) + sizeof(rrp_ConnectReq_t));
    il_Head(msg)->Id = RRP_CONNECT_REQ;
    reinterpret_cast<rrp_ConnectReq_t*>(static_cast<u8*>(msg) + sizeof(MsgHead_t))->Cause = cause;
    return static_cast<Msg_t*>(msg);
}

// The cause is octet 5 of the body, the one field the cases vary.
Bytes PacketRequest(u8 cause) { return {0x78, 0x00, 0x00, 0, 0, cause, 0, 0}; }

// Sets the other SIM's state and pending request by hand, then posts a connection request and
// checks who is told. The request goes on, preempts the other SIM's waiting one or is refused,
// depending on what that SIM holds. The steps build on each other, so each clears what the next
// must not find.
TEST(RrTask, ConnectionRequestsOfOneSimAreWeighedAgainstTheOtherSim)
{
    RunRr([] {
        // The other SIM idle: the request goes on.
        Post(RR_TASK_MBX, RRP_CONNECT_REQ, 1, PacketRequest(2));
        Sleep(5);
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{{"rrd_FSM 1", "RRP_CONNECT_REQ", 1, 0xFFFF}}));

        // SIM 1 holds a dedicated channel: SIM 0's call is released at once, SIM 1 untouched.
        rrd_L1Con_t dedicated{};
        dedicated.CxType = RRD_CX_CS;
        rrd_Fsm[1].CurState = 0x85;
        rr_Data[1].Rrd.L1ConI = &dedicated;
        Post(RR_TASK_MBX, RR_CONNECT_REQ, 0, {0, 0, 0, 0});
        Sleep(5);
        EXPECT_TRUE(TakeRan().empty());
        std::vector<Got> mm = Take(RR_MM_MBX);
        ASSERT_EQ(mm.size(), 1u);
        EXPECT_EQ(mm[0].id, RR_RELEASE_IND);
        EXPECT_EQ(mm[0].sim, 0u);
        EXPECT_EQ(mm[0].At(0), 4);
        // Without this the next step would still see a dedicated channel on SIM 1 and refuse the
        // call.
        rr_Data[1].Rrd.L1ConI = nullptr;

        // SIM 1 waits with a packet request: SIM 0's call takes the radio from it first.
        rr_Data[1].Rrd.L3InitMsg = PendingPacketRequest(1);
        Post(RR_TASK_MBX, RR_CONNECT_REQ, 0, {0, 0, 0, 0});
        Sleep(5);
        // The order matters: SIM 1 is told of the conflict before SIM 0's request reaches its
        // machine.
        EXPECT_EQ(TakeRan(), (std::vector<Ran>{{"rrd_FSM 1", "RR_CONFLICONNECT_REQ", 1, 0xFFFF},
                                               {"rrd_FSM 0", "RR_CONNECT_REQ", 0, 0xFFFF}}));
        // The recording machine leaves the pending request in place, so the test frees it. The
        // free takes the address of a pointer, here a local copy, and the field is cleared
        // separately.
        void* pending = rr_Data[1].Rrd.L3InitMsg;
        _sxr_HFree(&pending);
        rr_Data[1].Rrd.L3InitMsg = nullptr;
        rrd_Fsm[1].CurState = RRD_STATE_VOID;

        // SIM 0 waits with a packet request of cause 1.
        rrd_Fsm[0].CurState = 0x82;
        rr_Data[0].Rrd.L3InitMsg = PendingPacketRequest(1);
        // Each cause is weighed against SIM 0's pending cause 1: 2 is higher and preempts, 1 is
        // refused with word to both RLU and MM, and 0 is refused with word to RLU alone. The
        // pending request stays in place from row to row.
        struct Case {
            const char* what;
            u8 cause;
            std::vector<Ran> ran;
            std::vector<u32> mm;      // what MM of SIM 1 hears
            bool rluRefused;
        } cases[] = {
            {"a more urgent cause preempts", 2, {{"rrd_FSM 0", "RR_CONFLICONNECT_REQ", 0, 0xFFFF}, {"rrd_FSM 1", "RRP_CONNECT_REQ", 1, 0xFFFF}}, {}, false},
            {"an equal cause is refused", 1, {}, {RR_PRELEASE_IND}, true},
            {"uplink data is refused, MM not told", 0, {}, {}, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Post(RR_TASK_MBX, RRP_CONNECT_REQ, 1, PacketRequest(c.cause));
            Sleep(5);
            EXPECT_EQ(TakeRan(), c.ran);
            std::vector<u32> mmIds;
            for (const Got& g : Take(RR_MM_MBX)) {
                mmIds.push_back(g.id);
                EXPECT_EQ(g.sim, 1u);
                // The first octet is 3 for this refusal, against 4 when SIM 0's call met a
                // dedicated channel.
                EXPECT_EQ(g.At(0), 3);
            }
            EXPECT_EQ(mmIds, c.mm);
            const std::vector<Got> rlu = Take(RR_RLU_MBX);
            EXPECT_EQ(rlu.size(), c.rluRefused ? 1u : 0u);
            if (!rlu.empty()) {
                EXPECT_EQ(rlu[0].id, RRP_ULREL_IND);
                EXPECT_EQ(rlu[0].sim, 1u);
                EXPECT_EQ(rlu[0].At(0), 11);
            }
        }
        // SIM 0 connected, nothing pending: refused.
        void* own = rr_Data[0].Rrd.L3InitMsg;
        // Freed before the last case, which needs SIM 0 in its connected state with no request to
        // compare causes with. Cause 3, higher than the one that preempted, is then refused all
        // the same, and both RLU and MM are told.
        _sxr_HFree(&own);
        rr_Data[0].Rrd.L3InitMsg = nullptr;
        Post(RR_TASK_MBX, RRP_CONNECT_REQ, 1, PacketRequest(3));
        Sleep(5);
        EXPECT_TRUE(TakeRan().empty());
        EXPECT_EQ(Take(RR_RLU_MBX).size(), 1u);
        EXPECT_EQ(Take(RR_MM_MBX).size(), 1u);
        rrd_Fsm[0].CurState = RRD_STATE_VOID;
    });
}

}  // namespace
