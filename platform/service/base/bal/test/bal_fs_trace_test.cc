// The trace-to-file pump run by a stand-in for "BAL_DevMonitorTask" on the kernel: the host-trace
// stream and the trace file are doubles, so each test says what the stream holds and how the
// medium answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "bal.h"
#include "cfw_events.h"
#include "fs_api.h"
#include "fstraces.h"
#include "os_layer_start.h"
#include "sim_kernel.h"
#include "sxr_sbx.h"

namespace {

constexpr INT32 kFd = 7;

// The host-trace stream: bytes pending on the link.
std::deque<UINT8> g_stream;
int g_streamCloses;

// The trace file on a medium that holds `room` bytes; a write may be made to fail.
struct TraceFile {
    std::vector<UINT8> bytes;
    std::size_t room = SIZE_MAX;
    INT32 failWith = 0;                 // the next write's error, 0: none
    std::vector<UINT32> writes;         // the sizes asked for
    int truncations = 0;
    std::vector<INT32> closed;          // the handles closed
};
TraceFile g_file;

std::vector<UINT32> g_rounds;          // the tick of each pump round
void (*g_scenario)();

std::vector<UINT8> Pattern(std::size_t n, UINT8 seed)
{
    std::vector<UINT8> v(n);
    for (std::size_t i = 0; i < n; ++i) { v[i] = UINT8(seed + i * 7 + i / 512); }
    return v;
}

void Trace(const std::vector<UINT8>& bytes) { g_stream.insert(g_stream.end(), bytes.begin(), bytes.end()); }

// "BAL_DevMonitorTask" as far as the pump goes: its timer's events.
void Monitor(void*)
{
    for (;;) {
        COS_EVENT ev{};
        if (!COS_WaitEvent(g_BalTasks[2], &ev, COS_WAIT_FOREVER)) { continue; }
        if (ev.nEventId == EV_TIMER && ev.nParam1 == BAL_FS_TRACE_TIMER_ID) {
            g_rounds.push_back(COS_GetTickCount());
            bal_fsTraceProcess();
        }
    }
}

// Runs the scenario as a task beside the monitor for `seconds` of simulated time; the pump is
// stopped at its end, so that no test leaves one running for the next.
void RunPump(void (*scenario)(), int seconds)
{
    g_stream.clear();
    g_streamCloses = 0;
    g_file = TraceFile{};
    g_rounds.clear();
    g_scenario = scenario;
    sim::Board board;
    sim::Chip chip(board);
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        os_layer::Start();
        g_BalTasks[2] = COS_CreateTask(Monitor, nullptr, nullptr, 1024, BAL_DEV_MONITOR_TASK_PRIORITY, 0, 0, "monitor");
        (void)COS_CreateTask([](void*) {
            g_scenario();
            bal_fstraceStop();
        }, nullptr, nullptr, 1024, 220, 0, 0, "scenario");
    }, sim::Seconds(seconds));
    EXPECT_TRUE(r.reason == sim::StopReason::Deadlock || r.reason == sim::StopReason::TimeLimit) << r.message;
}

}  // namespace

extern "C" {
UINT16 fstraces_Read(UINT8* data, UINT16 data_len)
{
    const UINT16 n = UINT16(std::min<std::size_t>(data_len, g_stream.size()));
    std::copy_n(g_stream.begin(), n, data);
    g_stream.erase(g_stream.begin(), g_stream.begin() + n);
    return n;
}
void fstraces_Close(void) { ++g_streamCloses; }

INT32 FS_Write(INT32 fd, UINT8* buf, UINT32 len)
{
    EXPECT_EQ(fd, kFd);
    g_file.writes.push_back(len);
    if (const INT32 e = g_file.failWith; e != 0) {
        g_file.failWith = 0;
        return e;
    }
    if (g_file.bytes.size() + len > g_file.room) { return ERR_FS_DISK_FULL; }   // refused whole
    g_file.bytes.insert(g_file.bytes.end(), buf, buf + len);
    return INT32(len);
}
INT32 FS_Truncate(INT32 fd, UINT64 size)
{
    EXPECT_EQ(fd, kFd);
    ++g_file.truncations;
    g_file.bytes.resize(std::min<std::size_t>(g_file.bytes.size(), size));
    return 0;
}
INT32 FS_Close(INT32 fd)
{
    g_file.closed.push_back(fd);
    return 0;
}
}

// The stream goes into the file in blocks of 512 bytes, a round a second, the first a second
// after the start.
TEST(BalFsTrace, EachRoundAppendsTheStreamInBlocksAndTheNextComesASecondLater)
{
    static UINT32 started;
    RunPump([] {
        Trace(Pattern(1300, 1));
        started = COS_GetTickCount();
        ASSERT_TRUE(bal_fsTraceStart(kFd));
        EXPECT_FALSE(bal_fsTraceStart(kFd)) << "a second pump";
        (void)COS_Sleep(1500);
        Trace(Pattern(100, 2));
        (void)COS_Sleep(1000);
    }, 4);
    ASSERT_GE(g_rounds.size(), 2u);
    EXPECT_EQ(g_rounds[0] - started, BAL_FS_TRACE_PERIOD);
    EXPECT_EQ(g_rounds[1] - g_rounds[0], BAL_FS_TRACE_PERIOD);
    EXPECT_EQ(g_file.writes, (std::vector<UINT32>{512, 512, 276, 100}));
    std::vector<UINT8> expected = Pattern(1300, 1);
    const std::vector<UINT8> later = Pattern(100, 2);
    expected.insert(expected.end(), later.begin(), later.end());
    EXPECT_EQ(g_file.bytes, expected);
    EXPECT_EQ(g_file.closed, (std::vector<INT32>{kFd})) << "closed by the stop only";
}

// A full medium empties the file and the trace starts over in it; the block that found it full
// is lost, the pump goes on.
TEST(BalFsTrace, AFullMediumEmptiesTheFileAndTheTraceStartsOver)
{
    RunPump([] {
        g_file.room = 1024;
        Trace(Pattern(1536 + 200, 3));
        ASSERT_TRUE(bal_fsTraceStart(kFd));
        (void)COS_Sleep(1500);
        Trace(Pattern(300, 4));
        (void)COS_Sleep(1000);
    }, 4);
    EXPECT_EQ(g_file.truncations, 1);
    std::vector<UINT8> expected = Pattern(1536 + 200, 3);
    expected.erase(expected.begin(), expected.begin() + 1536);   // the third block found the medium full
    const std::vector<UINT8> later = Pattern(300, 4);
    expected.insert(expected.end(), later.begin(), later.end());
    EXPECT_EQ(g_file.bytes, expected);
    EXPECT_EQ(g_file.closed, (std::vector<INT32>{kFd})) << "closed by the stop only";
}

// Any other write error stops the pump: the stream closed, the file closed, the buffer freed and
// no round after it; a new pump can start.
TEST(BalFsTrace, AnotherWriteErrorStopsThePumpAndReleasesWhatItHeld)
{
    static UINT32 heldBefore, heldAfter;
    static BOOL restarted;
    RunPump([] {
        heldBefore = g_CosMallocNum;
        Trace(Pattern(700, 5));
        g_file.failWith = ERR_FS_WRITE_SECTOR_FAILED;
        ASSERT_TRUE(bal_fsTraceStart(kFd));
        (void)COS_Sleep(1500);
        heldAfter = g_CosMallocNum;
        Trace(Pattern(50, 6));
        (void)COS_Sleep(2000);
        restarted = bal_fsTraceStart(kFd);
    }, 5);
    EXPECT_EQ(g_rounds.size(), 1u);
    EXPECT_EQ(g_file.writes, (std::vector<UINT32>{512}));
    EXPECT_TRUE(g_file.bytes.empty());
    EXPECT_EQ(g_file.closed, (std::vector<INT32>{kFd, kFd}));
    EXPECT_EQ(g_streamCloses, 2);
    EXPECT_EQ(heldAfter, heldBefore);
    EXPECT_TRUE(restarted);
}

TEST(BalFsTrace, ANegativeHandleStartsNothing)
{
    RunPump([] {
        Trace(Pattern(10, 7));
        EXPECT_FALSE(bal_fsTraceStart(-1));
        (void)COS_Sleep(1500);
    }, 2);
    EXPECT_TRUE(g_rounds.empty());
    EXPECT_TRUE(g_file.writes.empty());
}
