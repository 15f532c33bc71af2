// The network and GPRS handlers, fed the framework's events as the "API Main Task" hands them
// on: which SDK event and status each gives, the network time, the operator list, and the cell
// records.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "cfw_events.h"
#include "cfw_fixture.h"
#include "cfw_nw.h"
#include "sdk_core.h"
#include "sdk_network_app.h"
#include "sdk_network_internal.h"
#include "tm.h"

namespace {

using namespace net_test;
using NetworkEventsTest = cfw_test::CfwTest;

// One input event with the complete lists it must produce. An empty list is an expectation too:
// the handler must then send no event or call no callback.
struct EventCase {
    CFW_EVENT in;
    std::vector<Heard> events;
    std::vector<Network_Status_t> statuses;
};

// Each case alone: what the application heard and what its callback was told.
void ExpectCases(const std::vector<EventCase>& cases, void (*handler)(CFW_EVENT*))
{
    for (const EventCase& c : cases) {
        // Without this, a case would also see what the cases before it left in the shared lists.
        Clear();
        // The handler takes a pointer to a mutable event, so it gets a copy and the table's entry
        // stays intact for the failure messages.
        CFW_EVENT ev = c.in;
        handler(&ev);
        // The lists can be read as soon as the handler returns, because the application's more
        // urgent task has already taken its events by then.
        EXPECT_EQ(Events(), c.events) << "event " << c.in.nEventId << " type " << int{c.in.nType} << " p1 " << c.in.nParam1;
        EXPECT_EQ(Statuses(), c.statuses) << "event " << c.in.nEventId << " p1 " << c.in.nParam1;
    }
}

// For a registration report of type 2, param 1 selects the outcome. Param 2 reaches the
// application only with state 3, where 11 becomes the event's param 1; the 2 and 4 given with
// states 1 and 5 are dropped. States 4 and 6 give neither event nor status, and the signal report
// gives an event without a status.
TEST_F(NetworkEventsTest, RegistrationDeregistrationAndSignalReportsGiveTheirEventAndStatus)
{
    Run([] {
        StartApplication();
        ExpectCases({
            {Event(EV_CFW_NW_REG_STATUS_IND, 0, 0, 2), {{API_EVENT_ID_NETWORK_REGISTER_NO, 0, 0}}, {NETWORK_STATUS_OFFLINE}},
            {Event(EV_CFW_NW_REG_STATUS_IND, 1, 2, 2), {{API_EVENT_ID_NETWORK_REGISTERED_HOME, 0, 0}},
             {NETWORK_STATUS_REGISTERED}},
            {Event(EV_CFW_NW_REG_STATUS_IND, 2, 0, 2), {{API_EVENT_ID_NETWORK_REGISTER_SEARCHING, 0, 0}},
             {NETWORK_STATUS_REGISTERING}},
            {Event(EV_CFW_NW_REG_STATUS_IND, 3, 11, 2), {{API_EVENT_ID_NETWORK_REGISTER_DENIED, 11, 0}},
             {NETWORK_STATUS_OFFLINE}},   // the reject cause: PLMN not allowed
            {Event(EV_CFW_NW_REG_STATUS_IND, 4, 0, 2), {}, {}},   // unknown
            {Event(EV_CFW_NW_REG_STATUS_IND, 5, 4, 2), {{API_EVENT_ID_NETWORK_REGISTERED_ROAMING, 0, 0}},
             {NETWORK_STATUS_REGISTERED}},
            {Event(EV_CFW_NW_REG_STATUS_IND, 6, 0, 2), {}, {}},
            {Event(EV_CFW_NW_REG_STATUS_IND, 1, 0, 1), {}, {}},   // not the circuit side's report
            {Event(EV_CFW_NW_DEREGISTER_RSP, 0), {{API_EVENT_ID_NETWORK_DEREGISTER, 0, 0}}, {NETWORK_STATUS_OFFLINE}},
            {Event(EV_CFW_NW_DEREGISTER_RSP, 1), {}, {}},
            {Event(EV_CFW_NW_SIGNAL_QUALITY_IND, 21, 99, 0), {{API_EVENT_ID_SIGNAL_QUALITY, 21, 99}}, {}},
            {Event(EV_CFW_NW_SIGNAL_QUALITY_IND, 21, 99, 1), {}, {}},
            {Event(EV_CFW_NW_SET_REGISTRATION_RSP, 0), {}, {}},
            {Event(EV_CFW_NW_NETWORKINFO_IND, 0), {}, {}},          // no record
        }, Network_AsyncEventProcess);
    });
}

// The type byte separates the outcomes, and its meaning depends on the event: type 0 is a
// deactivation in EV_CFW_GPRS_ACT_RSP but a success in EV_CFW_GPRS_CXT_ACTIVE_IND. An attach
// answer needs param 1 to be 0 as well, so type 1 with param 1 at 3 is a failed attach. The
// failure events carry no code: the 0x10080100 given here arrives as 0.
TEST_F(NetworkEventsTest, AttachAndActivationAnswersGiveTheirEventAndStatus)
{
    Run([] {
        cfw_test::PowerOn();
        StartApplication();
        ExpectCases({
            {Event(EV_CFW_GPRS_ATT_RSP, 0, 0, 1), {{API_EVENT_ID_NETWORK_ATTACHED, 0, 0}}, {NETWORK_STATUS_ATTACHED}},
            {Event(EV_CFW_GPRS_ATT_RSP, 0, 0, 0), {{API_EVENT_ID_NETWORK_DETACHED, 0, 0}}, {NETWORK_STATUS_DETACHED}},
            {Event(EV_CFW_GPRS_ATT_RSP, 0x10080100, 0, 0xF0), {{API_EVENT_ID_NETWORK_ATTACH_FAILED, 0, 0}},
             {NETWORK_STATUS_ATTACH_FAILED}},
            {Event(EV_CFW_GPRS_ATT_RSP, 3, 0, 1), {{API_EVENT_ID_NETWORK_ATTACH_FAILED, 0, 0}},
             {NETWORK_STATUS_ATTACH_FAILED}},
            {Event(EV_CFW_GPRS_ACT_RSP, 1, 0, 1), {{API_EVENT_ID_NETWORK_ACTIVATED, 0, 0}}, {NETWORK_STATUS_ACTIVATED}},
            {Event(EV_CFW_GPRS_ACT_RSP, 1, 0, 0), {{API_EVENT_ID_NETWORK_DEACTIVED, 0, 0}}, {NETWORK_STATUS_DEACTIVED}},
            {Event(EV_CFW_GPRS_ACT_RSP, 1, 0, 0xF0), {{API_EVENT_ID_NETWORK_ACTIVATE_FAILED, 0, 0}},
             {NETWORK_STATUS_ACTIVATE_FAILED}},
            {Event(EV_CFW_GPRS_CXT_ACTIVE_IND, 1, 0, 0xF0), {{API_EVENT_ID_NETWORK_ACTIVATE_FAILED, 0, 0}},
             {NETWORK_STATUS_ACTIVATE_FAILED}},
            {Event(EV_CFW_GPRS_CXT_ACTIVE_IND, 1, 0, 0), {{API_EVENT_ID_NETWORK_ACTIVATED, 0, 0}},
             {NETWORK_STATUS_ACTIVATED}},
            {Event(EV_CFW_GPRS_CXT_DEACTIVE_IND, 1), {{API_EVENT_ID_NETWORK_DEACTIVED, 0, 0}}, {NETWORK_STATUS_DEACTIVED}},
            {Event(EV_CFW_GPRS_STATUS_IND, 2), {}, {}},
            {Event(EV_CFW_GPRS_CTX_MODIFY_ACC_RSP), {}, {}},
        }, GPRS_AsyncEventProcess);
    });
}

// The network's time as the framework hands it on: its own block, universal time in BCD with
// the tens digit high, the zone octet as received.
CFW_NW_NETWORK_INFO* NetworkInfo(UINT8 month, UINT8 zone)
{
    // Taken from the framework's heap because the handler frees the record; the tests check this
    // with the framework's block count.
    auto* info = static_cast<CFW_NW_NETWORK_INFO*>(CSW_Malloc(sizeof(CFW_NW_NETWORK_INFO)));
    *info = CFW_NW_NETWORK_INFO{};
    // Each octet reads as its two hex digits: 0x24 is the year 24, given out as 2024, and 0x15,
    // 0x10, 0x20, 0x30 are day 15 and 10:20:30. The caller chooses the month, so it can also pass
    // one that is no month.
    const UINT8 time[7] = {0x24, month, 0x15, 0x10, 0x20, 0x30, zone};
    std::memcpy(info->nUniversalTimeZone, time, sizeof time);
    std::memcpy(info->nNwkNames, "Osmo", 4);
    return info;
}

// Passes the record's ownership to the handler, so a caller must not use or free it afterwards.
// The address travels in a 32-bit parameter and therefore has to fit in 32 bits.
void HandNetworkInfo(CFW_NW_NETWORK_INFO* info)
{
    CFW_EVENT ev = Event(EV_CFW_NW_NETWORKINFO_IND, static_cast<UINT32>(reinterpret_cast<uintptr_t>(info)));
    Network_AsyncEventProcess(&ev);
}

struct ZoneCase {
    UINT8 octet;
    int8_t hours, minutes;
};
// The zone counts quarter hours with the tens digit in the low half, whose bit 3 is the sign. 0x23
// is 32 quarters, +8 hours. 0x0A has the sign bit and tens 2, so 20 quarters, -5 hours. 0x3A is 23
// quarters with the sign, -5 hours and -45 minutes: both parts carry the sign.
constexpr ZoneCase kZones[] = {{0x23, 8, 0}, {0x0A, -5, 0}, {0x3A, -5, -45}};

TEST_F(NetworkEventsTest, TheNetworkTimeCarriesItsZoneInHoursAndMinutesAndSetsTheClockWhenAsked)
{
    Run([] {
        StartApplication();
        TIME_SetIsAutoUpdateRtcTime(true);
        // Counted before any record is made, so an equal count after the loop means that all three
        // were freed.
        const UINT32 blocks = cfw_test::FrameworkBlocks();
        for (const ZoneCase& z : kZones) { HandNetworkInfo(NetworkInfo(0x03, z.octet)); }
        EXPECT_EQ(cfw_test::FrameworkBlocks(), blocks) << "the framework's records are freed";
        TM_SYSTEMTIME clock{};
        ASSERT_TRUE(TM_GetSystemTime(&clock));
        // The clock holds the digits as received, 10:20, not shifted by the last record's zone of
        // -5:45. Seconds are left out, as a running clock may have moved on since it was set.
        EXPECT_EQ((std::vector<int>{clock.uYear, clock.uMonth, clock.uDay, clock.uHour, clock.uMinute}),
                  (std::vector<int>{2024, 3, 15, 10, 20}));
    });
    // One time per record, and a guard for the indexing below: a missing one ends the test here
    // instead of reading past the list.
    ASSERT_EQ(Times().size(), std::size(kZones));
    for (size_t i = 0; i < std::size(kZones); ++i) {
        const RTC_Time_t& t = Times()[i];
        // The zone changes only the two zone fields; the date and time stay the same for all three
        // records.
        EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
                  (std::vector<int>{2024, 3, 15, 10, 20, 30}));
        EXPECT_EQ(t.timeZone, kZones[i].hours) << std::hex << int{kZones[i].octet};
        EXPECT_EQ(t.timeZoneMinutes, kZones[i].minutes) << std::hex << int{kZones[i].octet};
    }
}

TEST_F(NetworkEventsTest, ATimeThatIsNoDateGivesNothing)
{
    Run([] {
        StartApplication();
        const UINT32 blocks = cfw_test::FrameworkBlocks();
        // 0x13 is month 13 in BCD while every other field is valid, so the month alone makes the
        // time unusable. The record must still be freed, as the block count shows.
        HandNetworkInfo(NetworkInfo(0x13, 0x23));
        EXPECT_EQ(cfw_test::FrameworkBlocks(), blocks);
    });
    EXPECT_TRUE(Events().empty());
}

// With the application's heap used up, the time's record cannot be made: the system runs on, the
// framework's record is freed and no time is sent (the heap also has no room for the
// out-of-memory event's own copy, which the SDK tries to send).
TEST_F(NetworkEventsTest, NoMemoryForTheTimesRecordDoesNotStopTheSystem)
{
    Run([] {
        StartApplication();
        std::vector<void*> held;
        // Takes blocks of each size until none is left, then halves the size, from 65536 down to
        // 4. Large blocks go first and the smaller sizes fill the gaps, so at the end not even 4
        // bytes can be had.
        for (UINT32 size = 65536; size >= 4; size /= 2) {
            while (void* p = OS_Malloc(size)) { held.push_back(p); }
        }
        const UINT32 blocks = cfw_test::FrameworkBlocks();
        HandNetworkInfo(NetworkInfo(0x03, 0x23));
        EXPECT_EQ(cfw_test::FrameworkBlocks(), blocks);
        // With the heap given back, the same record is handed over again. Its success shows that
        // the failure before came from the lack of memory and left nothing behind that blocks a
        // later time.
        for (void* p : held) { (void)OS_Free(p); }
        HandNetworkInfo(NetworkInfo(0x03, 0x23));
    });
    EXPECT_EQ(Ids(), std::vector<API_Event_ID_t>{API_EVENT_ID_NETWORK_GOT_TIME}) << "only the one with memory";
}

TEST_F(NetworkEventsTest, TheOperatorListIsCopiedForTheApplicationAndAnErrorAnswerEndsItEmpty)
{
    Run([] {
        StartApplication();
        auto* list = static_cast<CFW_NW_OPERATOR_INFO*>(CSW_Malloc(2 * sizeof(CFW_NW_OPERATOR_INFO)));
        // The identity is three MCC digits followed by three MNC digits, one to a byte: 001-01
        // here and 262-01 below, each with 0x0F in place of a third MNC digit.
        list[0] = CFW_NW_OPERATOR_INFO{{0, 0, 1, 0, 1, 0x0F}, 2, 1};
        list[1] = CFW_NW_OPERATOR_INFO{{2, 6, 2, 0, 1, 0x0F}, 3, 0};
        // Counted with the list already allocated, so the handler's free must leave one block
        // fewer.
        const UINT32 blocks = cfw_test::FrameworkBlocks();
        CFW_EVENT ev = Event(EV_CFW_NW_GET_AVAIL_OPERATOR_RSP, static_cast<UINT32>(reinterpret_cast<uintptr_t>(list)), 2);
        Network_AsyncEventProcess(&ev);
        EXPECT_EQ(cfw_test::FrameworkBlocks(), blocks - 1);
        // The framework's refusal carries a code, not a list.
        ev = Event(EV_CFW_NW_GET_AVAIL_OPERATOR_RSP, 0x10080100, 0, 0xF0);
        // Param 1 now holds 0x10080100, which must not be followed as an address. Type 0xF0 tells
        // the two answers apart, and the application still gets its event, with a count of 0, so
        // its wait for the list ends.
        Network_AsyncEventProcess(&ev);
    });
    EXPECT_EQ(Events(), (std::vector<Heard>{{API_EVENT_ID_NETWORK_AVAILABEL_OPERATOR, 2, 0},
                                            {API_EVENT_ID_NETWORK_AVAILABEL_OPERATOR, 0, 0}}));
}

// Serving cells from their report: level in dBm, the MNC's third digit the filler 0x0F where
// the MNC has two digits (01 and 010 are two networks), as the operator identity has it.
TEST(NetworkCellRecords, LevelsAndIdentitiesOfTheServingCell)
{
    struct Case {
        UINT8 level;
        UINT8 lai[5];
        int8_t dBm;
        std::array<UINT8, 6> mccMnc;
    };
    // The identity's digits are packed low half first: 0x62, 0xF2, 0x10 gives 2 6 2, then F as the
    // third MNC digit, then 0 1. A third digit that is no decimal, such as the A in 0xA0, also
    // becomes 0x0F. A level gives its negative plus one, so 70 is -69 dBm, held between -113 and
    // -51: 40 would be -39 and becomes -51, 120 would be -119 and becomes -113. As a signed byte
    // 200 is negative, and it ends at -51.
    const Case kCases[] = {
        {70, {0x62, 0xF2, 0x10, 0x12, 0x34}, -69, {2, 6, 2, 0, 1, 0x0F}},  // 262-01
        {40, {0x13, 0x00, 0x62, 0x12, 0x34}, -51, {3, 1, 0, 2, 6, 0}},     // 310-260
        {120, {0x00, 0xF1, 0x10, 0x12, 0x34}, -113, {0, 0, 1, 0, 1, 0x0F}},   // 001-01
        {112, {0x13, 0x50, 0x62, 0x12, 0x34}, -111, {3, 1, 0, 2, 6, 5}},   // 310-265
        {200, {0x13, 0xA0, 0x62, 0x12, 0x34}, -51, {3, 1, 0, 2, 6, 0x0F}},   // a negative level
    };
    for (const Case& c : kCases) {
        CFW_TSM_CURR_CELL_INFO cell{};
        cell.nTSM_AvRxLevel = c.level;
        std::memcpy(cell.nTSM_LAI, c.lai, sizeof c.lai);
        // The cell id is sent high byte first, so 0x0A and 0x0B must come out as 0x0A0B; the area
        // code's 0x12, 0x34 follow the same order.
        cell.nTSM_CellID[0] = 0x0A;
        cell.nTSM_CellID[1] = 0x0B;
        cell.nTSM_RxQualSub = 3;
        const Network_Location_t loc = sdk::network::ServingRecord(cell);
        EXPECT_EQ(loc.iRxLev, c.dBm) << int{c.level};
        EXPECT_EQ((std::array<UINT8, 6>{loc.sMcc[0], loc.sMcc[1], loc.sMcc[2], loc.sMnc[0], loc.sMnc[1], loc.sMnc[2]}),
                  c.mccMnc) << int{c.level};
        EXPECT_EQ(loc.sLac, 0x1234);
        EXPECT_EQ(loc.sCellID, 0x0A0B);
        EXPECT_EQ(loc.iRxLevSub, 3);
    }
}

// A count past the framework's array reads no further than it; entries without a cell id are
// skipped.
TEST(NetworkCellRecords, NeighboursAreBoundedByTheFrameworksArrayAndSkipEmptyCells)
{
    CFW_TSM_ALL_NEBCELL_INFO all{};
    // More than the array holds, so a loop that trusted this count would read past its end.
    all.nTSM_NebCellNUM = 9;
    for (UINT8 i = 0; i < CFW_TSM_NEIGHBOR_MAX; ++i) {
        all.nTSM_NebCell[i].nTSM_Arfcn = static_cast<UINT16>(100 + i);
        // Entry 2 alone keeps a zero cell id. Of the channels 100 to 105, 102 must be missing, and
        // the entries after it move up to close the gap.
        all.nTSM_NebCell[i].nTSM_CellID[1] = i == 2 ? 0 : static_cast<UINT8>(i + 1);
    }
    std::array<Network_Location_t, CFW_TSM_NEIGHBOR_MAX> out{};
    // The result is the number of records written, which bounds the reads of `out` below.
    ASSERT_EQ(sdk::network::NeighbourRecords(all, out), 5);
    std::vector<int> arfcns;
    for (int i = 0; i < 5; ++i) { arfcns.push_back(out[i].nArfcn); }
    EXPECT_EQ(arfcns, (std::vector<int>{100, 101, 103, 104, 105}));
    EXPECT_EQ(out[0].iRxLevSub, 0) << "the quality is the serving cell's only";
}

}  // namespace
