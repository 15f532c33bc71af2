// Doubles of the OS layer (COS_, CSW_) and of the kernel's semaphores for the storage tests, with
// what the tests observe: heap blocks still allocated, locks still held, traces, the tasks
// created and the callbacks posted. One task runs at a time in these tests, so a lock that is
// taken while held by nobody else never waits; a take that would block is a test failure.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "cs_types.h"

namespace os_doubles {

struct CreatedTask {
    void (*entry)(void*);
    void* param;
    UINT16 stackWords;
    UINT8 priority;
    UINT16 flags;
    std::string name;
};

struct Callback {
    void (*fn)(void*);
    void* param;
};

struct SentEvent {
    HANDLE task;
    UINT32 id;
};

struct Record {
    int cosMallocsLeft = -1;              // successful COS_Malloc calls before they fail (-1: never)
    int cswMallocsLeft = -1;
    int cosBlocks = 0;                    // allocated and not freed
    int cswBlocks = 0;
    int mutexDepth = 0;                   // COS_MUTEX locks held, summed over all mutexes
    int mutexLocks = 0;
    int semaTakes = 0;                    // COS_SemaTake calls
    std::vector<std::string> traces;      // COS_Trace: "0x<tag> <text>"
    std::vector<CreatedTask> tasks;
    HANDLE currentTask = 0;
    std::deque<Callback> posted;          // COS_TaskCallbackNotif, not yet run
    int waits = 0;                        // COS_WaitEvent calls
    UINT32 lastWaitTimeout = 0;
    HANDLE lastWaitTask = 0;
    int waitsBeforeStop = 1;              // COS_WaitEvent stops the run at the call after this many
    std::vector<SentEvent> sent;          // COS_SendEvent
    std::vector<UINT32> sleeps;           // sxr_Sleep periods, in ticks
};

extern Record g;
void Reset();
bool Traced(const std::string& text);   // some trace contains text
// Runs the callbacks posted so far, oldest first, and those they post; how many ran.
int RunPosted();

}  // namespace os_doubles
