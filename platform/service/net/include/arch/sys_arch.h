// The kernel objects behind the TCP/IP core's semaphores and mailboxes.
#ifndef HX_ARCH_SYS_ARCH_H
#define HX_ARCH_SYS_ARCH_H

#include <stdint.h>

typedef struct {
    uint8_t sem_id;       // kernel semaphore
    uint8_t is_vail;      // 1 valid, 0 invalid
    uint8_t is_timeout;   // 1 when the last wait ended by its time limit
    uint8_t wait_count;   // waits minus signals, modulo 256
} sys_sem_t;

typedef struct {
    uint8_t id;           // kernel mailbox
    uint8_t is_vail;      // 1 valid, 0 invalid
    uint8_t fetch_gen;    // the fetch a time-limit item belongs to: older ones are stale
    uint8_t pad;
} sys_mbox_t;

typedef uint32_t sys_thread_t;
typedef uint32_t sys_prot_t;

#endif
