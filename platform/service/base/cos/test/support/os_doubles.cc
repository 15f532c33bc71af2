/*
 * Replaces the OS layer's and the kernel's calls with doubles that run on the host without a
 * scheduler and write what they are asked to do into the record g. Callbacks posted to a task
 * queue up in g and run later, in order, when code under test waits for events or for them to be
 * handled. No double blocks: taking an empty semaphore is reported as a test failure instead.
 * Reset has to run between tests, as the record and the heaps are shared.
 */
#include "os_doubles.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "cos.h"
#include "hal_cpu.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"

namespace os_doubles {
Record g;
namespace {
// The live blocks of each heap, kept apart so that a release can tell whether an address belongs
// to the heap it is meant for.
std::set<void*> g_cosHeap;
std::set<void*> g_cswHeap;
UINT8 g_kernelSemaphores[256];
UINT8 g_nextSemaphore = 1;
}

// Also frees the blocks a test left behind, so pointers from before the call are dead. Semaphore
// counts need no clearing, because each is set when its number is handed out again.
void Reset()
{
    for (void* p : g_cosHeap) { std::free(p); }
    for (void* p : g_cswHeap) { std::free(p); }
    g_cosHeap.clear();
    g_cswHeap.clear();
    g_nextSemaphore = 1;
    g = Record {};
}

bool Traced(const std::string& text)
{
    for (const std::string& t : g.traces) {
        if (t.find(text) != std::string::npos) { return true; }
    }
    return false;
}

int RunPosted()
{
    int n = 0;
    while (!g.posted.empty()) {
        const Callback c = g.posted.front();
        // Removed before the call, so a callback may post itself again without being taken for a
        // duplicate. What it posts runs in this same loop and is counted.
        g.posted.pop_front();
        c.fn(c.param);
        ++n;
    }
    return n;
}

namespace {
// left scripts failures: 0 refuses, a positive number is used up, a negative one means no limit.
// With 2, two requests succeed and the third returns null.
void* Allocate(std::set<void*>& heap, int& left, int& blocks, UINT32 size)
{
    if (left == 0) { return nullptr; }
    if (left > 0) { --left; }
    // At least one byte, so that a request for 0 bytes also yields an address of its own.
    void* p = std::malloc(size == 0 ? 1 : size);
    heap.insert(p);
    ++blocks;
    return p;
}

BOOL Release(std::set<void*>& heap, int& blocks, void* p)
{
    // An address that is unknown or already released is not in the set, so a second free returns
    // FALSE and never reaches std::free.
    if (p == nullptr || heap.erase(p) == 0) { return FALSE; }
    std::free(p);
    --blocks;
    return TRUE;
}
}  // namespace
}  // namespace os_doubles

using os_doubles::g;

extern "C" {

PVOID COS_Malloc(UINT32 nSize, COS_HEAP_ID) { return os_doubles::Allocate(os_doubles::g_cosHeap, g.cosMallocsLeft, g.cosBlocks, nSize); }
BOOL COS_Free(PVOID p) { return os_doubles::Release(os_doubles::g_cosHeap, g.cosBlocks, p); }
PVOID CSW_Malloc(UINT32 nSize) { return os_doubles::Allocate(os_doubles::g_cswHeap, g.cswMallocsLeft, g.cswBlocks, nSize); }
BOOL CSW_Free(PVOID p)
{
    // Tries the framework's heap first and then the OS layer's; the block count that drops is that
    // of the heap which held it.
    return os_doubles::Release(os_doubles::g_cswHeap, g.cswBlocks, p) || os_doubles::Release(os_doubles::g_cosHeap, g.cosBlocks, p);
}

void COS_MutexInit(COS_MUTEX* m) { *m = {0, 255, 1}; }
// Differs from the initialised state only in the last value, the mbx that a lock checks.
void COS_MutexDestroy(COS_MUTEX* m) { *m = {0, 255, 0}; }
void COS_MutexLock(COS_MUTEX* m)
{
    EXPECT_NE(m->mbx, 0) << "lock of an uninitialised mutex";
    ++m->count;
    m->task = 1;
    // Depth is the sum over all mutexes and returns to 0 when everything is unlocked, while
    // mutexLocks only grows.
    ++g.mutexDepth;
    ++g.mutexLocks;
}
void COS_MutexUnlock(COS_MUTEX* m)
{
    if (m->count == 0) {
        ADD_FAILURE() << "unlock of a mutex nobody holds";
        return;
    }
    // The owner is cleared by the last unlock only: after two locks the first unlock leaves count
    // 1 and the task in place.
    if (--m->count == 0) { m->task = 255; }
    --g.mutexDepth;
}

void COS_SemaInit(COS_SEMA* s, UINT32 init) { *s = {static_cast<UINT8>(init), 1}; }
void COS_SemaTake(COS_SEMA* s)
{
    // Counted before the check, so a take that fails is included.
    ++g.semaTakes;
    if (s->count == 0) {
        ADD_FAILURE() << "semaphore taken twice: the only task would wait forever";
        return;
    }
    --s->count;
}
void COS_SemaRelease(COS_SEMA* s) { ++s->count; }

u8 sxr_NewSemaphore(u8 init)
{
    // Numbers start at 1 after a Reset, so 0 is not handed out first.
    const u8 id = os_doubles::g_nextSemaphore++;
    os_doubles::g_kernelSemaphores[id] = init;
    return id;
}
void sxr_TakeSemaphore(u8 id)
{
    if (os_doubles::g_kernelSemaphores[id] == 0) {
        ADD_FAILURE() << "kernel semaphore " << int(id) << " taken twice";
        return;
    }
    --os_doubles::g_kernelSemaphores[id];
}
void sxr_ReleaseSemaphore(u8 id) { ++os_doubles::g_kernelSemaphores[id]; }

void COS_Trace(UINT32 tag, UINT8, const CHAR* fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    char line[300];
    // The tag becomes part of the searchable line: tag 0x25 gives "0x00000025 " and then the text.
    // That prefix is 11 characters and the text at most 255, so the line fits.
    std::snprintf(line, sizeof line, "0x%08X %s", static_cast<unsigned>(tag), text);
    g.traces.emplace_back(line);
}

HANDLE COS_CreateTask(PTASK_ENTRY entry, PVOID param, PVOID, UINT16 stackWords, UINT8 priority, UINT16 flags, UINT16,
                      const CHAR* name)
{
    g.tasks.push_back({entry, param, stackWords, priority, flags, name != nullptr ? name : "noname"});
    // The task is recorded but never run. The size is read after the insertion, so the first
    // handle is 0x1001 and none is 0.
    return static_cast<HANDLE>(0x1000 + g.tasks.size());
}

HANDLE COS_GetCurrentTaskHandle(void) { return g.currentTask; }

BOOL COS_TaskCallbackNotif(HANDLE task, COS_CALLBACK_FUNC_T fn, void* param)
{
    if (task == 0 || fn == nullptr) { return FALSE; }
    for (const os_doubles::Callback& c : g.posted) {
        // A pair of function and parameter that is already waiting is accepted but not queued
        // again, so it runs once.
        if (c.fn == fn && c.param == param) { return TRUE; }
    }
    g.posted.push_back({fn, param});
    return TRUE;
}

BOOL COS_SendEvent(HANDLE task, COS_EVENT* event, UINT32, UINT16)
{
    if (task == 0 || event == nullptr) { return FALSE; }
    // Keeps the receiver and the event's number only; the parameters are not recorded.
    g.sent.push_back({task, event->nEventId});
    return TRUE;
}

// Returns at once: a test sees the requested period, but no time passes.
void sxr_Sleep(u32 period) { g.sleeps.push_back(period); }

// The task runs what was posted before the call returns.
BOOL COS_TaskWaitEventHandled(HANDLE task)
{
    if (task == 0) { return FALSE; }
    (void)os_doubles::RunPosted();
    return TRUE;
}

// Runs the callbacks posted so far, as the OS layer does inside the wait; the call after
// `waitsBeforeStop` returns stops the run, for the task would wait for good.
BOOL COS_WaitEvent(HANDLE task, COS_EVENT* event, UINT32 timeout)
{
    ++g.waits;
    g.lastWaitTask = task;
    g.lastWaitTimeout = timeout;
    (void)os_doubles::RunPosted();
    // With waitsBeforeStop at 2, two waits return and the third stops here. The callbacks have
    // been run by then, so those posted before the last wait are not lost.
    if (g.waits > g.waitsBeforeStop) { hal_CpuBreakpoint("the task waits for events"); }
    *event = {1, 0, 0, 0};
    return TRUE;
}

}  // extern "C"
