// The TCP/IP core in the framework task "CFW": what the framework task calls for its two core
// messages and its power-on, and what the core's own modules share.
#pragma once

#include "lwip/err.h"

#ifdef __cplusplus
extern "C" {
#endif

struct tcpip_msg;
struct timer_data_t;

// Posts the framework message 0xF0000006 carrying the core message to mailbox 11. ERR_MEM when
// the framework message cannot be allocated: nothing was posted, the caller still owns msg.
err_t sys_post_event_to_APS(struct tcpip_msg* msg, unsigned type);
// Forgets the core's own state, empties its lists of connections, endpoints and interfaces and
// forgets the clients' TLS configuration: the framework task's start on a chip that ran before
// (the host keeps its data across a simulated restart).
void tcpip_forget(void);
// Runs one core message (framework message 0xF0000006), in "CFW".
void tcpip_thread(struct tcpip_msg* msg);
// Runs one expired timeout (framework message 1031), in "CFW".
void sys_dotimeout(struct timer_data_t* entry);
// True in the task that runs the core, once tcpip_init has run there.
int tcpip_in_core_task(void);

// The cyclic timers whose modules have timed work again are armed; the core calls this at the
// end of each step it runs, so a timer's first run comes one interval after its work appeared.
void sys_timeouts_arm_idle(void);
// Timeouts armed and not yet run (pending or expired with their message on its way).
unsigned sys_timeouts_pending(void);
// Whether (handler, arg) is pending.
int sys_timeout_is_pending(void (*handler)(void*), void* arg);

#ifdef __cplusplus
}
#endif
