// The TCP/IP core's operating-system port on the kernel: counting semaphores and mailboxes with
// optional time limits (a function timer ends a limited wait), time in milliseconds, the heap,
// the lightweight protection (the chip's critical section), diagnostics and assertions.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cos.h"
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "lwip/err.h"
#include "lwip/priv/api_msg.h"
#include "lwip/sys.h"
#include "net_trace.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"
#include "sxr_tls.h"
#include "sxs_io.h"

extern "C" {
int hx_net_errno = 0;
}

namespace {

constexpr UINT32 kNoLimit = 0xFFFFFFFFu;
constexpr u8 kRandomUser = 3;
// Items a mailbox of the core takes before a post is refused: received data waits in the
// connection's mailbox until the application reads it, and the kernel's envelopes are shared by
// the whole system, so a peer that floods a socket nobody reads must meet a limit. A refused
// TCP segment stays with TCP (offered again later); a refused datagram is dropped. The marks
// of a connection's end (the peer's FIN, a reset, an abort) pass the limit: TCP never offers
// them again, and each connection posts at most one of each.
constexpr u8 kMboxCapacity = 32;   // the kernel's fourth generator; the others belong to the stack

// What a kernel mailbox of the port carries: the pointer, or the end of a limited fetch.
enum : u32 { kItemMessage = 1, kItemTimeLimit = 2 };

bool HasLimit(u32_t timeout) { return timeout != 0 && timeout != kNoLimit; }

void SemTimeout(void* param)
{
    auto* sem = static_cast<sys_sem_t*>(param);
    sem->is_timeout = 1;
    --sem->wait_count;
    sxr_ReleaseSemaphore(sem->sem_id);
}

void MboxFetchTimeout(void* param)
{
    auto* mbox = static_cast<sys_mbox_t*>(param);
    u32 item[SXR_EVT_MBX_SIZE] = {0, kItemTimeLimit, mbox->fetch_gen, 0};
    sxr_Send(item, mbox->id, SXR_SEND_EVT);
}

u32_t Elapsed(u32_t start)
{
    return sys_now() - start;
}

}  // namespace

extern "C" {

void* hx_net_Malloc(size_t size)
{
    return COS_Malloc(static_cast<UINT32>(size), 0);
}

void* hx_net_Calloc(size_t count, size_t size)
{
    if (size != 0 && count > 0xFFFFFFFFu / size) { return nullptr; }
    void* block = COS_Malloc(static_cast<UINT32>(count * size), 0);
    if (block != nullptr) { std::memset(block, 0, count * size); }
    return block;
}

void hx_net_Free(void* block)
{
    (void)COS_Free(block);
}

void sys_init(void) {}

err_t sys_sem_new(sys_sem_t* sem, u8_t count)
{
    if (sem == nullptr) { return ERR_ARG; }
    sem->sem_id = sxr_NewSemaphore(count);
    sem->is_vail = 1;
    sem->is_timeout = 0;
    sem->wait_count = 0;
    return ERR_OK;
}

void sys_sem_free(sys_sem_t* sem)
{
    if (sem == nullptr) { return; }
    (void)_sxr_StopFunctionTimer2(SemTimeout, sem, SXR_REGULAR_TIMER);
    if (sem->wait_count != 0) {
        --sem->wait_count;
        sxr_ReleaseSemaphore(sem->sem_id);
    }
    sxr_FreeSemaphore(sem->sem_id);
    sem->is_vail = 0;
}

void sys_sem_signal(sys_sem_t* sem)
{
    if (sem == nullptr) { return; }
    (void)_sxr_StopFunctionTimer2(SemTimeout, sem, SXR_REGULAR_TIMER);
    --sem->wait_count;
    sxr_ReleaseSemaphore(sem->sem_id);
}

u32_t sys_arch_sem_wait(sys_sem_t* sem, u32_t timeout)
{
    (void)_sxr_StopFunctionTimer2(SemTimeout, sem, SXR_REGULAR_TIMER);
    const u32_t start = sys_now();
    sem->is_timeout = 0;
    if (HasLimit(timeout)) {
        _sxr_StartFunctionTimer(COS_Msec2Tick(timeout), SemTimeout, sem, 0, SXR_REGULAR_TIMER);
    }
    ++sem->wait_count;
    sxr_TakeSemaphore(sem->sem_id);
    (void)_sxr_StopFunctionTimer2(SemTimeout, sem, SXR_REGULAR_TIMER);
    return sem->is_timeout != 0 ? SYS_ARCH_TIMEOUT : Elapsed(start);
}

int sys_sem_valid(sys_sem_t* sem)
{
    return sem != nullptr ? sem->is_vail : 0;
}

void sys_sem_set_invalid(sys_sem_t* sem)
{
    if (sem != nullptr) { sem->is_vail = 0; }
}

err_t sys_mbox_new(sys_mbox_t* mbox, int size)
{
    if (size != 0) { sys_arch_assert("sys_mbox_new size != 0"); }
    mbox->id = sxr_NewMailBox();
    mbox->is_vail = 1;
    mbox->fetch_gen = 0;
    return ERR_OK;
}

void sys_mbox_free(sys_mbox_t* mbox)
{
    if (mbox == nullptr) { return; }
    (void)_sxr_StopFunctionTimer2(MboxFetchTimeout, mbox, SXR_REGULAR_TIMER);
    sxr_RmvAllMsgFromMbx(mbox->id);
    sxr_FreeMailBox(mbox->id);
    mbox->is_vail = 0;
}

void sys_mbox_post(sys_mbox_t* mbox, void* msg)
{
    u32 item[SXR_EVT_MBX_SIZE] = {reinterpret_cast<u32>(msg), kItemMessage, 0, 0};
    sxr_Send(item, mbox->id, SXR_SEND_EVT);
}

err_t sys_mbox_trypost(sys_mbox_t* mbox, void* msg)
{
    sxr_SbxInfo_t info{};
    sxr_GetSbxInfo(mbox->id, &info);
    err_t end = ERR_OK;
    if (info.NbAvailMsg >= kMboxCapacity && !lwip_netconn_is_err_msg(msg, &end)) { return ERR_MEM; }
    sys_mbox_post(mbox, msg);
    return ERR_OK;
}

err_t sys_mbox_trypost_fromisr(sys_mbox_t* mbox, void* msg)
{
    return sys_mbox_trypost(mbox, msg);
}

u32_t sys_arch_mbox_tryfetch(sys_mbox_t* mbox, void** msg)
{
    for (;;) {
        sxr_SbxInfo_t info{};
        sxr_GetSbxInfo(mbox->id, &info);
        if (info.NbAvailMsg == 0) { return SYS_MBOX_EMPTY; }
        u32 item[SXR_EVT_MBX_SIZE] = {};
        (void)sxr_Wait(item, mbox->id);
        if (item[1] == kItemMessage) {
            if (msg != nullptr) { *msg = reinterpret_cast<void*>(item[0]); }
            return 0;
        }
        // A time limit of an earlier fetch that ended otherwise: stale.
    }
}

u32_t sys_arch_mbox_fetch(sys_mbox_t* mbox, void** msg, u32_t timeout)
{
    if (mbox == nullptr) { return 0; }
    (void)_sxr_StopFunctionTimer2(MboxFetchTimeout, mbox, SXR_REGULAR_TIMER);
    const u32_t start = sys_now();
    ++mbox->fetch_gen;
    if (HasLimit(timeout)) {
        _sxr_StartFunctionTimer(COS_Msec2Tick(timeout), MboxFetchTimeout, mbox, 0, SXR_REGULAR_TIMER);
    }
    for (;;) {
        u32 item[SXR_EVT_MBX_SIZE] = {};
        (void)sxr_Wait(item, mbox->id);
        if (item[1] == kItemMessage) {
            (void)_sxr_StopFunctionTimer2(MboxFetchTimeout, mbox, SXR_REGULAR_TIMER);
            if (msg != nullptr) { *msg = reinterpret_cast<void*>(item[0]); }
            return Elapsed(start);
        }
        if (item[2] == mbox->fetch_gen) {
            if (msg != nullptr) { *msg = nullptr; }
            return SYS_ARCH_TIMEOUT;
        }
    }
}

int sys_mbox_valid(sys_mbox_t* mbox)
{
    return mbox != nullptr ? mbox->is_vail : 0;
}

void sys_mbox_set_invalid(sys_mbox_t* mbox)
{
    if (mbox != nullptr) { mbox->is_vail = 0; }
}

u32_t sys_now(void)
{
    return COS_Tick2Msec(COS_GetTickCount());
}

u32_t sys_jiffies(void)
{
    return COS_GetTickCount();
}

sys_prot_t sys_arch_protect(void)
{
    return hal_SysEnterCriticalSection();
}

void sys_arch_unprotect(sys_prot_t pval)
{
    hal_SysExitCriticalSection(pval);
}

uint32_t sys_arch_random(void)
{
    return (static_cast<uint32_t>(_sxr_Random(0xFFFF, kRandomUser)) << 16) | _sxr_Random(0xFFFF, kRandomUser);
}

void sys_arch_printf(const char* fmt, ...)
{
    // Formatting costs more than the core's step it describes: only when the trace is let through.
    if (g_sxTraceEnabled == 0 || (sxs_IoCtx.TraceBitMap[0] & (1u << 9)) == 0) { return; }
    char text[256];
    va_list args;
    va_start(args, fmt);
    (void)std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    const char* task = sxr_SchedulingStarted() ? sxr_GetTaskName() : nullptr;
    char line[256];
    (void)std::snprintf(line, sizeof line, "TaskName: %.16s -- %.200s\n", task != nullptr ? task : "-", text);
    sxs_fprintf(net::kCoreTrace, "%s", line);
}

void sys_arch_assert(const char* msg)
{
    hal_DbgAssert("%s", msg);
}

}  // extern "C"
