// The production-station flags the tool records and reads through the switch records.
#include "calib_test_support.h"

namespace {

// An empty list in `recorded` means the request must be cleared without any station being
// recorded.
struct StationCase {
    UINT32 request;                 // bits 18-23 of the host switch record's word 14
    std::vector<std::string> recorded;
};

TEST_F(CalibTest, TheToolsStationRequestIsRecordedOnceAndCleared)
{
    // 0x0A combines 0x08 and 0x02, which each record a station on their own, yet together they
    // must record nothing.
    const StationCase cases[] = {
        {0x0C, {"ANNTEST 1 1"}}, {0x08, {"ANNTEST 1 0"}}, {0x31, {"NSTEST 1 1"}}, {0x03, {"CALIB 1 1"}},
        {0x02, {"CALIB 1 0"}},   {0x0A, {}},              {0x00, {}},            {0x2A, {}},
    };
    ASSERT_EQ(RunOpened([&] {
        calib_DaemonInit();
        for (const StationCase& c : cases) {
            calib_doubles::g.stations.clear();
            INT32& word = g_calibCalibration.hstSw->param[14];
            // Bit 31 and bits 0-17 are set around the request so that clearing too much would
            // show: 0x0C gives 0x8033FFFF, which must end as 0x8003FFFF.
            word = static_cast<INT32>(0x80000000u | c.request << 18 | 0x3FFFFu);
            calib_SetStationFlag();
            EXPECT_EQ(calib_doubles::g.stations, c.recorded) << std::hex << c.request;
            EXPECT_EQ(static_cast<UINT32>(word), 0x80000000u | 0x3FFFFu) << "the request's bits 18-30 are cleared";
        }
    }).reason, sim::StopReason::Returned);
}

TEST_F(CalibTest, TheStationRecordIsLeftWhereTheToolReadsIt)
{
    ASSERT_EQ(RunOpened([] {
        calib_DaemonInit();
        calib_GetStationPassFlag();
        calib_GetStationPassFlag();   // asked again: the same record, rewritten
    }).reason, sim::StopReason::Returned);
    // The word holds the record's address as a number, so it is turned back into a pointer before
    // reading.
    const UINT8* record = reinterpret_cast<const UINT8*>(static_cast<uintptr_t>(g_calibCalibration.sw->param[13]));
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(record), "ST0");
    // Entries lie 12 bytes apart: ST14 starts at byte 168 and its entry ends at 180, where the
    // four bytes compared next begin.
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 14 * 12), "ST14");
    EXPECT_EQ(std::vector<UINT8>(record + 180, record + 184), (std::vector<UINT8> {0x12, 0x34, 0x00, 0xF0}));
    EXPECT_EQ(os_doubles::g.cswBlocks, 0);
}

}  // namespace
