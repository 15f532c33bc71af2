// The timeout layer: each pending timeout is one kernel function timer; its expiry is posted to
// the framework task as message 1031 and the handler runs there. A timeout cancelled after its
// expiry but before its message ran is marked and only freed, since its argument may be gone by
// then; arming a pending pair again restarts its one kernel timer.
#include <cstdint>

#include "cfw_task.h"
#include "cos.h"
#include "hal_critical_section.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "lwip/timeouts.h"
#include "net_core.h"
#include "net_cyclic_timers.h"
#include "net_trace.h"
#include "sxr_tim.h"

struct timer_data_t {
    sys_timeout_handler handler;
    void* args;
    timer_data_t* next;
    bool cancelled;      // cancelled after its expiry: sys_dotimeout only frees it
};

namespace {

constexpr u32 kResendTicks = 16;   // an expiry whose message could not be had tries again ~1 ms later

// Pending timeouts in the order they were armed, and those whose message 1031 is on its way.
timer_data_t* g_timer_list;
timer_data_t* g_expired_list;
bool g_timeouts_started;

}  // namespace

extern "C" {
int tcpip_tcp_timer_active = 0;
}

namespace {

timer_data_t* Find(timer_data_t* list, sys_timeout_handler handler, void* arg)
{
    for (timer_data_t* t = list; t != nullptr; t = t->next) {
        if (t->handler == handler && t->args == arg) { return t; }
    }
    return nullptr;
}

bool Unlink(timer_data_t** list, timer_data_t* entry)
{
    for (timer_data_t** link = list; *link != nullptr; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            entry->next = nullptr;
            return true;
        }
    }
    return false;
}

void Append(timer_data_t** list, timer_data_t* entry)
{
    timer_data_t** link = list;
    while (*link != nullptr) { link = &(*link)->next; }
    entry->next = nullptr;
    *link = entry;
}

unsigned Count(const timer_data_t* list)
{
    unsigned n = 0;
    for (; list != nullptr; list = list->next) { ++n; }
    return n;
}

void timer_sender(void* param);

void StartKernelTimer(timer_data_t* entry, u32 ticks)
{
    _sxr_StartFunctionTimer(ticks == 0 ? 1 : ticks, timer_sender, entry, 0, SXR_REGULAR_TIMER);
}

// Kernel function-timer context.
void timer_sender(void* param)
{
    auto* entry = static_cast<timer_data_t*>(param);
    {
        CriticalSection cs;
        if (!Unlink(&g_timer_list, entry)) { return; }   // cancelled meanwhile
        Append(&g_expired_list, entry);
    }
    UINT32 body = reinterpret_cast<uintptr_t>(entry);
    if (CFW_BalSendMessage(CFW_MBX, CFW_TCPIP_TIMEOUT_MSG, &body, sizeof body, 0xFF) == 0) { return; }
    // No message: the timeout stays pending and its expiry is tried again shortly.
    bool again = false;
    {
        CriticalSection cs;
        (void)Unlink(&g_expired_list, entry);
        if (!entry->cancelled && Find(g_timer_list, entry->handler, entry->args) == nullptr) {
            Append(&g_timer_list, entry);
            again = true;
        }
    }
    if (again) {
        StartKernelTimer(entry, kResendTicks);
    } else {
        (void)COS_Free(entry);
    }
}

}  // namespace

extern "C" {

// Arms (handler, arg); false when no entry could be had (the timeout is not armed).
bool net_ArmTimeout(u32_t msecs, sys_timeout_handler handler, void* arg)
{
    sys_arch_printf("sys_timeout msecs=%d,handler=0x%x,arg=0x%x", static_cast<int>(msecs),
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(handler)),
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg)));
    timer_data_t* entry;
    {
        CriticalSection cs;
        entry = Find(g_timer_list, handler, arg);
        if (entry != nullptr) { (void)_sxr_StopFunctionTimer2(timer_sender, entry, SXR_REGULAR_TIMER); }
    }
    if (entry == nullptr) {
        entry = static_cast<timer_data_t*>(COS_Malloc(sizeof(timer_data_t), 0));
        if (entry == nullptr) {
            sxs_fprintf(net::kCoreErrorTrace, "sys_timeout: no memory, timeout 0x%x not armed",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(handler)));
            return false;
        }
        *entry = timer_data_t{handler, arg, nullptr, false};
        CriticalSection cs;
        Append(&g_timer_list, entry);
    }
    StartKernelTimer(entry, COS_Msec2Tick(msecs));
    return true;
}

void sys_timeout(u32_t msecs, sys_timeout_handler handler, void* arg)
{
    (void)net_ArmTimeout(msecs, handler, arg);
}

timer_data_t* findAndDelTimer(sys_timeout_handler handler, void* arg)
{
    CriticalSection cs;
    timer_data_t* entry = Find(g_timer_list, handler, arg);
    if (entry != nullptr) { (void)Unlink(&g_timer_list, entry); }
    return entry;
}

void sys_untimeout(sys_timeout_handler handler, void* arg)
{
    bool expired = false;
    {
        CriticalSection cs;
        for (timer_data_t* t = g_expired_list; t != nullptr; t = t->next) {
            if (t->handler == handler && t->args == arg && !t->cancelled) {
                t->cancelled = true;
                expired = true;
            }
        }
    }
    timer_data_t* entry = findAndDelTimer(handler, arg);
    if (entry != nullptr) {
        const u32 stopped = _sxr_StopFunctionTimer2(timer_sender, entry, SXR_REGULAR_TIMER);
        sys_arch_printf("sys_untimeout ret=%d", static_cast<int>(stopped));
        (void)COS_Free(entry);
    } else if (!expired) {
        sys_arch_printf("sys_untimeout NOT FOUND");
    }
}

void sys_dotimeout(struct timer_data_t* entry)
{
    {
        CriticalSection cs;
        (void)Unlink(&g_expired_list, entry);
    }
    sys_arch_printf("sys_dotimeout handler=0x%x,args=0x%x",
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry->handler)),
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry->args)));
    if (!entry->cancelled) { entry->handler(entry->args); }
    (void)COS_Free(entry);
    sys_timeouts_arm_idle();
}

unsigned sys_timeouts_pending(void)
{
    CriticalSection cs;
    unsigned n = Count(g_timer_list);
    for (const timer_data_t* t = g_expired_list; t != nullptr; t = t->next) {
        if (!t->cancelled) { ++n; }
    }
    return n;
}

int sys_timeout_is_pending(void (*handler)(void*), void* arg)
{
    CriticalSection cs;
    return Find(g_timer_list, handler, arg) != nullptr ? 1 : 0;
}

void net_ForgetTimeouts(void)
{
    g_timer_list = nullptr;
    g_expired_list = nullptr;
    g_timeouts_started = false;
    tcpip_tcp_timer_active = 0;
    net_ForgetCyclicTimers();
}

// lwip_init arms the cyclic timers and tcpip_init asks again: the second call finds them armed.
void sys_timeouts_init(void)
{
    if (g_timeouts_started) { return; }
    g_timeouts_started = true;
    net_StartCyclicTimers();
}


static void tcpip_tcp_timer(void* arg)
{
    (void)arg;
    tcp_tmr();
    if (tcp_active_pcbs != nullptr || tcp_tw_pcbs != nullptr) {
        if (net_ArmTimeout(TCP_TMR_INTERVAL, tcpip_tcp_timer, nullptr)) { return; }
    }
    tcpip_tcp_timer_active = 0;
}

void tcp_timer_needed(void)
{
    if (tcpip_tcp_timer_active == 0 && (tcp_active_pcbs != nullptr || tcp_tw_pcbs != nullptr)) {
        tcpip_tcp_timer_active = net_ArmTimeout(TCP_TMR_INTERVAL, tcpip_tcp_timer, nullptr) ? 1 : 0;
    }
}

// Unused by this system (nothing sleeps on the core's timers), kept for lwIP's callers.
void sys_check_timeouts(void) {}
u32_t sys_timeouts_sleeptime(void) { return SYS_TIMEOUTS_SLEEPTIME_INFINITE; }
void sys_restart_timeouts(void) {}

}  // extern "C"
