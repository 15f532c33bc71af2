// The core-message layer: every core operation, received packet and deferred callback becomes a
// framework message 0xF0000006 to mailbox 11, and the framework task runs it with tcpip_thread.
// There is no thread of the core's own. A message that cannot be posted is reported to its
// poster, which keeps what it gave; a waiting form called in "CFW" itself runs its function in
// place, since the message it would wait for could only run in the task that waits.
#include <cstdint>

#include "altcp_tls_config3.h"
#include "cfw_task.h"
#include "lwip/init.h"
#include "lwip/ip.h"
#include "lwip/memp.h"
#include "lwip/netif.h"
#include "lwip/raw.h"
#include "lwip/pbuf.h"
extern "C" {
#include "lwip/priv/sockets_priv.h"   // declares its functions without C linkage
}
#include "lwip/priv/tcp_priv.h"
#include "lwip/priv/tcpip_priv.h"
#include "lwip/tcpip.h"
#include "lwip/timeouts.h"
#include "lwip/udp.h"
#include "net_core.h"
#include "net_cyclic_timers.h"
#include "net_select_waiters.h"
#include "net_trace.h"
#include "netif/ethernet.h"
#include "sxr_tksd.h"

namespace {

constexpr u8 kNoTask = 0xFF;
u8 g_coreTask = kNoTask;

tcpip_msg* NewMessage(memp_t pool, tcpip_msg_type type)
{
    auto* msg = static_cast<tcpip_msg*>(memp_malloc(pool));
    if (msg != nullptr) { msg->type = type; }
    return msg;
}

err_t Post(tcpip_msg* msg, memp_t pool)
{
    const err_t err = sys_post_event_to_APS(msg, 0);
    if (err != ERR_OK) { memp_free(pool, msg); }
    return err;
}

// A waiting form run in the core's own task: the function runs now and has normally signalled
// its semaphore before it returns, which the wait then takes at once.
err_t RunInPlace(tcpip_callback_fn fn, void* apimsg, sys_sem_t* sem)
{
    const u8 before = sem->wait_count;
    fn(apimsg);
    if (sem->wait_count == before) {
        sys_arch_printf("tcpip: %p did not complete in the core task\n", reinterpret_cast<void*>(fn));
        return ERR_INPROGRESS;
    }
    (void)sys_arch_sem_wait(sem, 0);
    sys_timeouts_arm_idle();
    return ERR_OK;
}

// The core's lists and tables as the previous start left them, forgotten before the power-on's
// lwip_init makes its pools afresh: kept, they would name blocks the new start hands out again
// (a listener's block reused for a new connection links the list into a loop), the sockets
// of the previous start would hold their numbers for ever, and a select would link its record to
// one on a stack that start abandoned.
void ForgetPreviousStart()
{
    tcp_bound_pcbs = nullptr;
    tcp_listen_pcbs.pcbs = nullptr;
    tcp_active_pcbs = nullptr;
    tcp_tw_pcbs = nullptr;
    udp_pcbs = nullptr;
    // The raw list's head is lwIP's own: a new block goes first, cut from the rest, then goes too.
    if (raw_pcb* first = raw_new(0); first != nullptr) {
        first->next = nullptr;
        raw_remove(first);
    }
    for (int fd = LWIP_SOCKET_OFFSET; fd < LWIP_SOCKET_OFFSET + NUM_SOCKETS; ++fd) {
        if (lwip_sock* sock = lwip_socket_dbg_get_socket(fd); sock != nullptr) { *sock = lwip_sock{}; }
    }
    netif_list = nullptr;
    netif_default = nullptr;
    net_ForgetSelectWaiters();
}

}  // namespace

extern "C" {

int tcpip_in_core_task(void)
{
    return g_coreTask != kNoTask && sxr_SchedulingStarted() && sxr_GetCurrentTaskId() == g_coreTask;
}

void tcpip_forget(void)
{
    g_coreTask = kNoTask;
    net_ForgetTimeouts();
    ForgetPreviousStart();
    altcp_tls_forget_config3();
}

// Once, at the framework's power-on, in "CFW".
void tcpip_init(tcpip_init_done_fn initfunc, void* arg)
{
    (void)initfunc;
    (void)arg;
    if (g_coreTask != kNoTask) { return; }
    g_coreTask = sxr_GetCurrentTaskId();
    lwip_init();
    sys_timeouts_init();
}

err_t sys_post_event_to_APS(struct tcpip_msg* msg, unsigned type)
{
    (void)type;
    UINT32 body = reinterpret_cast<uintptr_t>(msg);
    if (CFW_BalSendMessage(CFW_MBX, CFW_TCPIP_MSG, &body, sizeof body, 0xFF) != 0) {
        sxs_fprintf(net::kCoreErrorTrace, "tcpip: core message %p lost, no framework message", static_cast<void*>(msg));
        return ERR_MEM;
    }
    return ERR_OK;
}

err_t tcpip_inpkt(struct pbuf* p, struct netif* inp, netif_input_fn input_fn)
{
    tcpip_msg* msg = NewMessage(MEMP_TCPIP_MSG_INPKT, TCPIP_MSG_INPKT);
    if (msg == nullptr) { return ERR_MEM; }
    msg->msg.inp.p = p;
    msg->msg.inp.netif = inp;
    msg->msg.inp.input_fn = input_fn;
    return Post(msg, MEMP_TCPIP_MSG_INPKT);
}

err_t tcpip_input(struct pbuf* p, struct netif* inp)
{
    if ((inp->flags & (NETIF_FLAG_ETHARP | NETIF_FLAG_ETHERNET)) != 0) { return tcpip_inpkt(p, inp, ethernet_input); }
    return tcpip_inpkt(p, inp, ip_input);
}

err_t tcpip_callback(tcpip_callback_fn function, void* ctx)
{
    tcpip_msg* msg = NewMessage(MEMP_TCPIP_MSG_API, TCPIP_MSG_CALLBACK);
    if (msg == nullptr) { return ERR_MEM; }
    msg->msg.cb.function = function;
    msg->msg.cb.ctx = ctx;
    return Post(msg, MEMP_TCPIP_MSG_API);
}

err_t tcpip_try_callback(tcpip_callback_fn function, void* ctx)
{
    return tcpip_callback(function, ctx);
}

err_t tcpip_send_msg_wait_sem(tcpip_callback_fn fn, void* apimsg, sys_sem_t* sem)
{
    LWIP_ASSERT("semaphore not initialized", sys_sem_valid(sem));
    if (tcpip_in_core_task()) { return RunInPlace(fn, apimsg, sem); }
    tcpip_msg* msg = NewMessage(MEMP_TCPIP_MSG_API, TCPIP_MSG_API);
    if (msg == nullptr) { return ERR_MEM; }
    msg->msg.api_msg.function = fn;
    msg->msg.api_msg.msg = apimsg;
    if (Post(msg, MEMP_TCPIP_MSG_API) != ERR_OK) { return ERR_MEM; }
    (void)sys_arch_sem_wait(sem, 0);
    memp_free(MEMP_TCPIP_MSG_API, msg);
    return ERR_OK;
}

err_t tcpip_api_call(tcpip_api_call_fn fn, struct tcpip_api_call_data* call)
{
    if (tcpip_in_core_task()) {
        call->err = fn(call);
        sys_timeouts_arm_idle();
        return call->err;
    }
    err_t err = sys_sem_new(&call->sem, 0);
    if (err != ERR_OK) { return err; }
    tcpip_msg* msg = NewMessage(MEMP_TCPIP_MSG_API, TCPIP_MSG_API_CALL);
    if (msg == nullptr) {
        sys_sem_free(&call->sem);
        return ERR_MEM;
    }
    msg->msg.api_call.function = fn;
    msg->msg.api_call.arg = call;
    msg->msg.api_call.sem = &call->sem;
    if (Post(msg, MEMP_TCPIP_MSG_API) != ERR_OK) {
        sys_sem_free(&call->sem);
        return ERR_MEM;
    }
    (void)sys_arch_sem_wait(&call->sem, 0);
    sys_sem_free(&call->sem);
    memp_free(MEMP_TCPIP_MSG_API, msg);
    return call->err;
}

struct tcpip_callback_msg* tcpip_callbackmsg_new(tcpip_callback_fn function, void* ctx)
{
    tcpip_msg* msg = NewMessage(MEMP_TCPIP_MSG_API, TCPIP_MSG_CALLBACK_STATIC);
    if (msg == nullptr) { return nullptr; }
    msg->msg.cb.function = function;
    msg->msg.cb.ctx = ctx;
    return reinterpret_cast<tcpip_callback_msg*>(msg);
}

void tcpip_callbackmsg_delete(struct tcpip_callback_msg* msg)
{
    memp_free(MEMP_TCPIP_MSG_API, msg);
}

err_t tcpip_callbackmsg_trycallback(struct tcpip_callback_msg* msg)
{
    return sys_post_event_to_APS(reinterpret_cast<tcpip_msg*>(msg), 0);
}

err_t tcpip_callbackmsg_trycallback_fromisr(struct tcpip_callback_msg* msg)
{
    return tcpip_callbackmsg_trycallback(msg);
}

static void FreePbuf(void* p)
{
    (void)pbuf_free(static_cast<pbuf*>(p));
}

err_t pbuf_free_callback(struct pbuf* p)
{
    return tcpip_callback(FreePbuf, p);
}

err_t mem_free_callback(void* m)
{
    return tcpip_callback(mem_free, m);
}

void tcpip_thread(struct tcpip_msg* msg)
{
    if (msg == nullptr) {
        sys_arch_printf("tcpip_thread: invalid message: NULL\n");
        sys_arch_assert("tcpip_thread: invalid message");
    }
    switch (msg->type) {
    case TCPIP_MSG_API:
        sys_arch_printf("tcpip_thread: API message %p\n", static_cast<void*>(msg));
        msg->msg.api_msg.function(msg->msg.api_msg.msg);
        break;
    case TCPIP_MSG_API_CALL:
        msg->msg.api_call.arg->err = msg->msg.api_call.function(msg->msg.api_call.arg);
        sys_sem_signal(msg->msg.api_call.sem);
        break;
    case TCPIP_MSG_INPKT:
        sys_arch_printf("tcpip_thread: PACKET %p\n", static_cast<void*>(msg));
        if (msg->msg.inp.input_fn(msg->msg.inp.p, msg->msg.inp.netif) != ERR_OK) { pbuf_free(msg->msg.inp.p); }
        memp_free(MEMP_TCPIP_MSG_INPKT, msg);
        break;
    case TCPIP_MSG_CALLBACK:
        sys_arch_printf("tcpip_thread: CALLBACK %p\n", static_cast<void*>(msg));
        msg->msg.cb.function(msg->msg.cb.ctx);
        memp_free(MEMP_TCPIP_MSG_API, msg);
        break;
    case TCPIP_MSG_CALLBACK_STATIC:
        msg->msg.cb.function(msg->msg.cb.ctx);
        break;
    default:
        sys_arch_printf("tcpip_thread: invalid message: %d\n", static_cast<int>(msg->type));
        sys_arch_assert("tcpip_thread: invalid message");
    }
    sys_timeouts_arm_idle();
}

}  // extern "C"
